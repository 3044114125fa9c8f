#include "session.h"

#include <algorithm>

namespace record {

bool ParseKeys(const std::string& raw, std::vector<uint16_t>& keys, std::string& error) {
  for (size_t i = 0; i < raw.size(); ++i) {
    uint8_t c = uint8_t(raw[i]);
    if (c == '\n' || c == '\r') continue;  // line breaks only lay the file out
    if (c == '\\') {
      char e = i + 1 < raw.size() ? raw[++i] : '\0';
      auto hex = [&](size_t at) { return at < raw.size() && isxdigit(uint8_t(raw[at])); };
      if (e == 'r') {
        c = '\r';
      } else if (e == 'b') {
        c = 8;
      } else if (e == '\\') {
        c = '\\';
      } else if (e == 'x' && hex(i + 1) && hex(i + 2)) {
        c = uint8_t(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        error = "unknown escape at byte " + std::to_string(i - 1);
        return false;
      }
    }
    if (c == '\r')
      keys.push_back(host::key::kEnter);
    else if (c == 8)
      keys.push_back(host::key::kBackspace);
    else if (c == 27)
      keys.push_back(host::key::kEscape);
    else if (c >= 1 && c <= 26)
      keys.push_back(host::key::Ctrl(char('a' + c - 1)));
    else
      keys.push_back(host::key::Char(c));
  }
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
