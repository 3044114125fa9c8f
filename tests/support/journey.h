// The journeys: key scripts (<name>.keys) and the application file each
// must give (<name>.app), in tests/journeys/ and tests/dos/journeys/. The
// key format (tests/journeys/README.md): bytes; a line break (CR or LF) is
// no key; escapes \r Enter, \b Backspace, \xHH the key of byte HH, \\ a
// backslash; any other backslash sequence is an error. The DOS harness reads
// the same files with its own reader; tests/journeys/format_cases.txt holds
// the cases both are tested against.
#pragma once

#include <ctype.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/journey_keys.h"

namespace test {

// As a terminal sends the keys: Backspace is DEL there.
inline std::string AsTerminalBytes(std::string keys) {
  std::replace(keys.begin(), keys.end(), '\b', '\x7f');
  return keys;
}

inline std::filesystem::path SourceDir() { return NALVI_SOURCE_DIR; }

// The folders that hold journeys: the shared ones and the DOS tests' own.
inline std::vector<std::filesystem::path> JourneyDirectories() {
  return {SourceDir() / "tests" / "journeys", SourceDir() / "tests" / "dos" / "journeys"};
}

struct Journey {
  std::string name;
  std::string keys;      // as ParseJourneyKeys gives them
  std::string expected;  // the bytes nalvi.app must hold
  std::string error;     // what was wrong with the files; empty when nothing
};

// The journey `name`. A name in more than one folder is an error: the
// runners would not agree on which they play.
inline Journey LoadJourney(const std::string& name) {
  Journey j;
  j.name = name;
  bool found = false;
  for (const auto& directory : JourneyDirectories()) {
    std::filesystem::path keys = directory / (name + ".keys");
    if (!std::filesystem::exists(keys)) continue;
    if (found) {
      j.error = "journey " + name + " is in more than one folder";
      return j;
    }
    found = true;
    std::filesystem::path app = directory / (name + ".app");
    std::string error;
    if (!std::filesystem::exists(app))
      j.error = "no expected file " + app.string();
    else if (!ParseJourneyKeys(ReadFile(keys), j.keys, error))
      j.error = keys.string() + ": " + error;
    j.expected = ReadFile(app);
  }
  if (!found) j.error = "no journey " + name;
  return j;
}

// Every journey's name, sorted, once, from all the folders.
inline std::vector<std::string> JourneyNames() {
  std::vector<std::string> names;
  for (const auto& directory : JourneyDirectories())
    if (std::filesystem::is_directory(directory))
      for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".keys") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace test
