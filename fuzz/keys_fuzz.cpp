// The key decoder on arbitrary terminal bytes. Besides memory errors it
// checks what must hold for every input:
// - the same bytes give the same keys whole or one byte per read;
// - a control key after anything is never swallowed;
// - no key is the empty word, and an extended key has a scan code;
// - nothing is left pending after the end of input.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/host/text/keys.h"

namespace {

using host::DecodedKey;
using host::KeyDecoder;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
  }
}

std::vector<DecodedKey> Whole(const uint8_t* data, size_t size, bool alt_prefix) {
  KeyDecoder decoder(alt_prefix);
  std::vector<DecodedKey> keys;
  decoder.Feed(data, size, 0, keys);
  decoder.Finish(keys);
  Check(decoder.deadline() == -1, "pending after Finish");
  return keys;
}

std::vector<DecodedKey> Split(const uint8_t* data, size_t size, bool alt_prefix) {
  KeyDecoder decoder(alt_prefix);
  std::vector<DecodedKey> keys;
  for (size_t i = 0; i < size; ++i) decoder.Feed(data + i, 1, 0, keys);
  decoder.Finish(keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool alt_prefix : {true, false}) {
    std::vector<DecodedKey> whole = Whole(data, size, alt_prefix);
    Check(whole == Split(data, size, alt_prefix), "split reads differ");
    Check(whole.size() <= size, "more keys than bytes");
    for (const DecodedKey& k : whole) {
      if (k.ctrl_break) {
        Check(k.word == 0, "Ctrl-Break with a key word");
        continue;
      }
      Check(k.word != 0, "an empty key word");
      uint8_t scan = uint8_t(k.word >> 8), character = uint8_t(k.word);
      Check(character != 0 || scan != 0, "extended key without a scan code");
      Check(scan != 0 || character >= 0x7F, "a control or ASCII key without a scan code");
    }

    // Ctrl-A after the input is always the last key.
    std::vector<uint8_t> more(data, data + size);
    more.push_back(0x01);
    std::vector<DecodedKey> keys = Whole(more.data(), more.size(), alt_prefix);
    Check(!keys.empty() && keys.back() == DecodedKey{0x1E01, false}, "the key after was swallowed");
  }

  // Timed reads: the first byte of each chunk is the pause before it, in
  // milliseconds; whatever the timing, the end of input leaves nothing.
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  int64_t t = 0;
  size_t at = 0;
  while (at < size) {
    t += int64_t(data[at++]) * 1'000'000;
    decoder.Tick(t, keys);
    size_t chunk = at < size ? 1 + data[at] % 8 : 0;
    if (at + chunk > size) chunk = size - at;
    decoder.Feed(data + at, chunk, t, keys);
    at += chunk;
    int64_t deadline = decoder.deadline();
    Check(deadline == -1 || deadline > t, "a deadline in the past");
  }
  decoder.Finish(keys);
  Check(decoder.deadline() == -1, "pending after Finish");
  return 0;
}
