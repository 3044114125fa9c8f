// The PC's time, nanoseconds since power-on, as a frontend reads it: the
// real monotonic clock for a person's run.
#pragma once

#include <stdint.h>
#include <time.h>

namespace host {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() const = 0;

  static constexpr int64_t kSecond = 1'000'000'000;
};

// The monotonic clock, from the moment it was made.
class RealClock final : public Clock {
 public:
  RealClock() { clock_gettime(CLOCK_MONOTONIC, &start_); }

  int64_t Now() const override {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec - start_.tv_sec) * kSecond + (t.tv_nsec - start_.tv_nsec);
  }

 private:
  timespec start_{};
};

}  // namespace host
