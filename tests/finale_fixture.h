// Shared by the finale's and the display's tests: a scratch directory that
// serves as the DOS current directory of one headless run.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/headless/headless.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace finale_test {

class ScratchTest : public ::testing::Test {
 protected:
  // A test may call TearDown and SetUp again for a fresh directory and PC.
  void SetUp() override {
    scratch_ = std::make_unique<test::ScratchDir>();
    dir_ = scratch_->path();
    ASSERT_FALSE(dir_.empty());
    pc_ = std::make_unique<host::Headless>(dir_.string());
  }
  void TearDown() override {
    pc_.reset();
    scratch_.reset();
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(test::WriteFile(dir_ / name, std::string(bytes.begin(), bytes.end()))) << name;
  }

  std::unique_ptr<test::ScratchDir> scratch_;
  std::filesystem::path dir_;
  std::unique_ptr<host::Headless> pc_;
};

// Bytes that differ from their neighbours and are never 0, so a byte read
// from the wrong place shows.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(1 + (x >> 24) % 255);
  }
  return bytes;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  return test::ReadBytes(path);
}

}  // namespace finale_test
