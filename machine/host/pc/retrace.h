// The VGA's retrace clock: 70.086 frames a second from the PC's power-on.
// Pure arithmetic on nanoseconds; whoever supplies the time (the real clock
// or a test's virtual one) asks here where the retrace edges fall.
#pragma once

#include <stdint.h>

namespace host {

// Vertical retrace: 70.086 Hz; the retrace bit stays set about 62 us.
constexpr int64_t kFramePeriodPicoseconds = 14268123727;  // 1e12 / 70.0863 Hz
constexpr int64_t kRetraceNanoseconds = 62000;

// Nanoseconds from the PC's power-on to the start of retrace `frame`.
int64_t FrameStart(int64_t frame);
// The frame whose period holds time `t` (the last retrace start at or before t).
int64_t FrameAt(int64_t t);

// Whether the retrace bit is set at time `t`.
bool InRetrace(int64_t t);

// A change of the retrace bit.
struct RetraceEdge {
  int64_t at;
  bool retrace_starts;
};

// The first change of the retrace bit strictly after `t`.
RetraceEdge NextRetraceEdge(int64_t t);

}  // namespace host
