// The console's line input fed keys decoded from arbitrary terminal bytes,
// the program's own console code on the headless PC. Besides memory errors
// it checks that every line read holds at most 126 characters, all of them
// printable, that the cursor stays on the screen and that the run ends as
// the interrupt key ends it when the keys run out.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "console/console.h"
#include "machine/host/headless/headless.h"
#include "machine/host/text/keys.h"
#include "machine/machine.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "line input: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string directory = std::filesystem::temp_directory_path().string();
  std::vector<host::DecodedKey> keys;
  host::KeyDecoder decoder;
  decoder.Feed(data, size, 0, keys);
  decoder.Finish(keys);

  host::Headless pc(directory);
  int64_t frame = 0;
  for (const host::DecodedKey& k : keys) {
    if (k.ctrl_break)
      pc.CtrlBreak(frame);
    else
      pc.Key(k.word, frame);
    ++frame;
  }
  int status = pc.Run([&] {
    StartConsole();
    ClearScreen();
    for (;;) {
      static String answer;
      ReadLine(answer);
      Check(answer.length <= 126, "a line longer than 126 characters");
      for (uint8_t i = 0; i < answer.length; ++i)
        Check(uint8_t(answer.chars[i]) >= 32, "a control character in the line");
      uint8_t column, row;
      machine::get_cursor(column, row);
      Check(column == 0 && row < 25, "the cursor after Enter");
      WriteText("> ");
    }
  });
  Check(status == 255, "the run did not end as with the interrupt key");
  return 0;
}
