#include "session.h"

#include <algorithm>

#include "tests/support/journey_keys.h"

namespace record {

bool ParseKeys(const std::string& raw, std::vector<uint16_t>& keys, std::string& error) {
  std::string bytes;
  if (!test::ParseJourneyKeys(raw, bytes, error)) return false;
  for (char c : bytes) keys.push_back(host::key::Typed(uint8_t(c)));
  return true;
}

Session::Session(const std::string& directory, std::vector<uint16_t> keys)
    : Headless(directory), keys_(std::move(keys)) {
  on_frame = [this](int64_t frame) { OnFrame(frame); };
}

void Session::wait_input() {
  if (!pc.keys.empty()) return;
  // The next key at the start of the next blink period.
  time = std::max(time, host::FrameStart((Frame() / kFramesPerKey + 1) * kFramesPerKey));
  if (at_key_wait) at_key_wait(given_);
  if (size_t(given_) < keys_.size()) {
    pc.keys.push_back(keys_[size_t(given_++)]);
    return;
  }
  Headless::wait_input();  // the script is over: as at the end of piped input
}

void Session::OnFrame(int64_t frame) {
  if (pc.mode != host::kGraphicsMode) {
    finale_steps_ = -1;
    return;
  }
  ++finale_steps_;
  // The picture in memory now was drawn right after the retrace before this
  // one and shown since then (the first, the blank screen, since the mode
  // switch in that period).
  if (at_finale_frame) at_finale_frame(finale_steps_, host::FrameStart(frame - 1));
  if (finale_steps_ == stop_finale_at) pc.keys.push_back(host::key::Char('x'));
}

void Session::close() {
  if (at_close && !closed_) {
    closed_ = true;
    time = std::max(time, host::FrameStart((Frame() / kFramesPerKey + 1) * kFramesPerKey));
    at_close();
  }
  Headless::close();
}

}  // namespace record
