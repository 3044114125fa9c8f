// The real PC's time: nanoseconds since power-on on the monotonic clock, and
// sleeps to absolute deadlines, so waits never drift.
#pragma once

#include <stdint.h>
#include <time.h>

namespace host {

class RealClock {
 public:
  RealClock() { clock_gettime(CLOCK_MONOTONIC, &start_); }

  int64_t Now() const {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec - start_.tv_sec) * kSecond + (t.tv_nsec - start_.tv_nsec);
  }

  // The monotonic clock's reading at PC time `t`.
  timespec At(int64_t t) const {
    timespec at = start_;
    int64_t total = int64_t(at.tv_nsec) + t % kSecond;
    at.tv_sec += time_t(t / kSecond + total / kSecond);
    at.tv_nsec = long(total % kSecond);
    return at;
  }

  void SleepUntil(int64_t t) const {
    timespec at = At(t);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }

  static constexpr int64_t kSecond = 1'000'000'000;

 private:
  timespec start_{};
};

}  // namespace host
