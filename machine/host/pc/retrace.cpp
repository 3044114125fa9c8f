/*
 * Converts between nanoseconds and frame numbers with 128-bit integer floor division, so the
 * product cannot overflow and rounding errors do not build up over frames.
 */
#include "machine/host/pc/retrace.h"

namespace host {
namespace {

int64_t FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return int64_t(q);
}

}  // namespace

int64_t FrameStart(int64_t frame) {
  return FloorDiv(__int128(frame) * kFramePeriodPicoseconds, 1000);
}

int64_t FrameAt(int64_t t) {
  // Frame 1 starts at 14268123.727 ns, floored to 14268123; for that t the division gives 0 and
  // the second loop moves it to 1.
  int64_t frame = FloorDiv(__int128(t) * 1000, kFramePeriodPicoseconds);
  // The rounding of FrameStart to whole nanoseconds can move a start by one.
  while (FrameStart(frame) > t) --frame;
  while (FrameStart(frame + 1) <= t) ++frame;
  return frame;
}

bool InRetrace(int64_t t) {
  return t - FrameStart(FrameAt(t)) < kRetraceNanoseconds;
}

RetraceEdge NextRetraceEdge(int64_t t) {
  int64_t frame = FrameAt(t);
  int64_t start = FrameStart(frame);
  if (t - start < kRetraceNanoseconds) return {start + kRetraceNanoseconds, false};
  return {FrameStart(frame + 1), true};
}

}  // namespace host
