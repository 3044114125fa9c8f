// What the terminal tests share: the binary under test, scratch directories
// and the journeys' key files.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace run_support {

inline std::string Binary() { return NALVI_BINARY; }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A journey's keys as the bytes a terminal sends for them: a line break in
// the file is no key; \r Enter, \b Backspace, \xHH, \\ (tests/journeys).
inline std::string JourneyKeys(const std::string& name) {
  std::string text = ReadFile(std::filesystem::path(NALVI_SOURCE_DIR) / "tests/journeys" /
                              (name + ".keys"));
  std::string keys;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') continue;
    if (c != '\\') {
      keys += c;
      continue;
    }
    char e = i + 1 < text.size() ? text[++i] : 0;
    if (e == 'r') keys += '\r';
    else if (e == 'b') keys += '\x7f';  // what a terminal's Backspace sends
    else if (e == '\\') keys += '\\';
    else if (e == 'x' && i + 2 < text.size()) {
      keys += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      ADD_FAILURE() << "bad escape in " << name << ".keys";
    }
  }
  return keys;
}

// A fresh directory per test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // Unique: the same test may run at once in another build on this machine.
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / ("nalvi-terminal-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp " << pattern;
    path_ = pattern;
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace run_support
