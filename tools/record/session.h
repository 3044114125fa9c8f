// The program on the headless PC, typed one key at a time on the virtual
// clock, with a look at the screen at each key wait and each frame: what the
// recording tool and the window's tests drive the program with.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/host/headless/headless.h"

namespace record {

// Keys in the journeys' format (tests/journeys/README.md) as BIOS key words.
// False with a reason for a bad escape.
bool ParseKeys(const std::string& text, std::vector<uint16_t>& keys, std::string& error);

// Each key is given when the program waits for one, at the start of the
// next 16-frame period of the VGA's blink counter (about 0.23 s after the
// last), so the cursor is shown whenever the program waits.
class Session : public host::Headless {
 public:
  static constexpr int64_t kFramesPerKey = 16;

  Session(const std::string& directory, std::vector<uint16_t> keys);

  // Called when the program waits for a key, with the number of keys given
  // so far, before the next one is given.
  std::function<void(int taken)> at_key_wait;
  // Called at each retrace start the program waits for in graphics mode:
  // `step` counts them from 0 since the mode was set (the screen then shows
  // `step` steps of drawing), `shown_from` is when that picture appeared.
  std::function<void(int64_t step, int64_t shown_from)> at_finale_frame;
  // Called when the program closes its console (the last screen).
  std::function<void()> at_close;

  // The finale's step at which a key is pressed to end it (-1: never).
  int64_t stop_finale_at = -1;
  int keys_given() const { return given_; }

  void wait_input() override;
  void close() override;

 private:
  void OnFrame(int64_t frame);
  std::vector<uint16_t> keys_;
  int given_ = 0;
  int64_t finale_steps_ = -1;
  bool closed_ = false;
};

}  // namespace record
