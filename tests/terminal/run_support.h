// What the terminal tests share: the binary under test, scratch directories
// and the journeys' keys as a terminal sends them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/journey.h"
#include "tests/support/scratch_dir.h"

namespace run_support {

inline std::string Binary() { return NALVI_BINARY; }

using test::ReadFile;
using Scratch = test::ScratchDir;

// A journey's keys as the bytes a terminal sends for them.
inline std::string JourneyKeys(const std::string& name) {
  test::Journey journey = test::LoadJourney(name);
  if (!journey.error.empty()) ADD_FAILURE() << journey.error;
  return test::AsTerminalBytes(journey.keys);
}

}  // namespace run_support
