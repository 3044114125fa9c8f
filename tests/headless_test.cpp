// The headless PC starts every run from a fresh image of the program, as DOS
// loads it anew: nothing a run leaves in the program's memory reaches the
// next one in the same process.
#include "machine/host/headless/headless.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "runtime/runtime.h"
#include "tests/support/scratch_dir.h"

namespace {

using test::ScratchDir;

using host::Headless;
namespace key = host::key;

String answer;

struct Case {
  const char* name;
  // The first run leaves something in the program's memory...
  void (*first)(Headless& h);
  // ...that the second, on a new PC in the same process, must not find:
  // its exit status and output say what it found.
  int (*second)(Headless& h);
  int status;
  const char* output;  // the start of its standard output
};

const Case kCases[] = {
    {"the line input's template (Ctrl-F re-types it)",
     [](Headless& h) {
       h.Type("abc\r");
       h.Run([] {
         StartConsole();
         ReadLine(answer);
       });
     },
     [](Headless& h) {
       h.Key(key::Ctrl('f'));
       h.Key(key::kEnter);
       return h.Run([] {
         StartConsole();
         ReadLine(answer);
         Terminate(answer.length);
       });
     },
     0, ""},
    {"the second half of an extended key",
     [](Headless& h) {
       h.Key(key::kF1);
       h.Run([] {
         StartConsole();
         GetKey();  // 0; the scan code waits for the next call
       });
     },
     [](Headless& h) {
       h.Type("x");
       return h.Run([] {
         StartConsole();
         Terminate(GetKey());
       });
     },
     'x', ""},
    {"the guard of the run-time error report",
     [](Headless& h) { h.Run([] { RunError(5, nullptr); }); },
     [](Headless& h) { return h.Run([] { RunError(2, nullptr); }); },
     2, "Runtime error 002"},
};

TEST(FreshImage, NothingOfOneRunReachesTheNext) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    {
      Headless first(dir.str());
      c.first(first);
    }
    Headless second(dir.str());
    EXPECT_EQ(c.second(second), c.status);
    EXPECT_EQ(second.Output().substr(0, std::string(c.output).size()), c.output);
  }
}

// The same PC twice: its second run starts from the program as built too.
TEST(FreshImage, ASecondRunOnTheSamePcStartsAfresh) {
  ScratchDir dir;
  Headless h(dir.str());
  h.Type("abc\r");
  h.Run([] {
    StartConsole();
    ReadLine(answer);
  });
  h.Key(key::Ctrl('f'));
  h.Key(key::kEnter);
  EXPECT_EQ(h.Run([] {
    StartConsole();
    ReadLine(answer);
    Terminate(answer.length);
  }), 0);
}

}  // namespace
