// The floor of a terminal run: frames captured from nalvi written again to
// standard output at the VGA's pace, nothing computed. Not a test.
//
//   build/bench/frame_replay CAPTURE
//
// CAPTURE holds the frames one after another, each as its length (4 bytes,
// little-endian) and its bytes. Frame i is written whole at i frame periods
// (1/70.0863 s) after the start, to absolute deadlines.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: frame_replay CAPTURE\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<std::string> frames;
  for (;;) {
    uint8_t size[4];
    if (fread(size, 1, 4, f) != 4) break;
    const uint32_t n = uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16 |
                       uint32_t(size[3]) << 24;
    std::string frame(n, '\0');
    if (fread(frame.data(), 1, n, f) != n) break;
    frames.push_back(std::move(frame));
  }
  fclose(f);
  constexpr int64_t kPeriodPicoseconds = 14268123727;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t t0 = int64_t(start.tv_sec) * 1'000'000'000 + start.tv_nsec;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t due = t0 + int64_t(i) * kPeriodPicoseconds / 1000;
    const timespec at{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    const std::string& frame = frames[i];
    for (size_t done = 0; done < frame.size();) {
      const ssize_t w = write(1, frame.data() + done, frame.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += size_t(w);
    }
  }
  return 0;
}
