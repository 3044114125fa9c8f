// The key format of the journeys against the table of cases that the DOS
// harness's reader is held to as well (tests/journeys/format_cases.txt).
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/journey.h"

namespace {

// Reads a text table of cases, one to a line in three fields split by '|', and holds
// ParseJourneyKeys to each of them. ReadCases cuts and trims the fields, FromHex turns them into
// bytes, and the test compares the parsed keys or expects an error. A malformed row fails the test
// but does not stop the reading. A last test checks the bytes AsTerminalBytes makes of parsed
// keys.
struct FormatCase {
  int line = 0;
  std::string file;  // the bytes of a key file
  bool error = false;
  std::string keys;
  std::string what;
};

// "61 0a" -> "a\n"; "-" -> "". False on anything else.
bool FromHex(const std::string& field, std::string& bytes) {
  bytes.clear();
  if (field == "-") return true;
  std::istringstream in(field);
  std::string pair;
  while (in >> pair) {
    // Checked before std::stoi, which would throw on "zz" and accept "+a". The cast keeps bytes
    // above 0x7F from reaching isxdigit as negative values.
    if (pair.size() != 2 || !isxdigit(uint8_t(pair[0])) || !isxdigit(uint8_t(pair[1])))
      return false;
    bytes += char(std::stoi(pair, nullptr, 16));
  }
  // An empty field is refused, since no bytes are written as "-".
  return !bytes.empty();
}

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(' '), end = s.find_last_not_of(' ');
  return begin == std::string::npos ? "" : s.substr(begin, end - begin + 1);
}

std::vector<FormatCase> ReadCases() {
  std::istringstream in(
      test::ReadFile(test::SourceDir() / "tests" / "journeys" / "format_cases.txt"));
  std::vector<FormatCase> cases;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    FormatCase c;
    c.line = line;
    // Without a first bar, bar1 + 1 wraps to 0, so the second search is still valid and the check
    // below catches it.
    size_t bar1 = text.find('|'), bar2 = text.find('|', bar1 + 1);
    if (bar1 == std::string::npos || bar2 == std::string::npos) {
      ADD_FAILURE() << "format_cases.txt:" << line << ": not three fields";
      continue;
    }
    std::string keys = Trim(text.substr(bar1 + 1, bar2 - bar1 - 1));
    c.what = Trim(text.substr(bar2 + 1));
    c.error = keys == "error";
    // The word "error" is not hex, so the keys are decoded only for the other rows.
    if (!FromHex(Trim(text.substr(0, bar1)), c.file) || (!c.error && !FromHex(keys, c.keys))) {
      ADD_FAILURE() << "format_cases.txt:" << line << ": not hex bytes";
      continue;
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(JourneyFormat, EveryCaseOfTheSharedTable) {
  std::vector<FormatCase> cases = ReadCases();
  int errors = 0;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format_cases.txt:" << c.line << ": " << c.what);
    std::string keys, error;
    bool ok = test::ParseJourneyKeys(c.file, keys, error);
    EXPECT_EQ(ok, !c.error) << error;
    if (ok && !c.error) EXPECT_EQ(keys, c.keys);
    if (!ok) EXPECT_NE(error, "") << "an error without a place";
    errors += c.error;
  }
  // Both outcomes are in the table, or it would hold little.
  EXPECT_GT(errors, 0);
  EXPECT_GT(int(cases.size()) - errors, 0);
}

TEST(JourneyFormat, ATerminalSendsBackspaceAsDel) {
  std::string keys, error;
  ASSERT_TRUE(test::ParseJourneyKeys("a\\bb\\r\\x08", keys, error)) << error;
  // The literal is split because "\x7fb" would be read as one longer hex escape.
  EXPECT_EQ(test::AsTerminalBytes(keys), "a\x7f" "b\r\x7f");
}

}  // namespace
