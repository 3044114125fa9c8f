// The positions an applicant can choose at the form's choice points, and the
// questions each one asks.
#pragma once

#include <stdint.h>

#include "runtime/text.h"
#include "runtime/runtime.h"

constexpr uint8_t kPositionCount = 11;

// The menu line of the position at `index`, 0 to kPositionCount - 1, in
// menu order.
Text PositionMenuLine(uint8_t index);

// Which of a section's two headings a choice point records.
enum class Heading : uint8_t { kFirstAndThird, kSecond };

// Runs the section whose key equals the whole of `answer` (the choice just
// typed): its heading to `file`, then per question the label to `file`, the
// prompt to the console, a line read into `answer`, and `answer` to `file`.
// Does nothing when no key equals `answer`.
void RunPositionSection(TextFile& file, String& answer, Heading heading);
