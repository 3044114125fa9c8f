// The run-time library on the headless PC: the error report, exit statuses,
// where a failure is located, and the buffered text file and data blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "machine/host/headless/headless.h"
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

using test::ScratchDir;

namespace fs = std::filesystem;
using host::Headless;

using test::ReadFile;

// Must stay a void function because ASSERT_TRUE returns from it on failure. That return leaves
// only this helper: the calling test runs on, with the failure already recorded.
void WriteAll(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(test::WriteFile(path, bytes)) << path;
}

// Packs both halves into one number so that locations can be compared with < and >: high 0x1234
// and low 0x5678 give 0x12345678.
uint32_t Location(const void* address) {
  uint16_t high = 0, low = 0;
  machine::code_location(address, high, low);
  return uint32_t(high) << 16 | low;
}

// "Runtime error NNN at HHHH:LLLL.\r\n" → NNN and the location; false if the
// report is not of that form.
bool ParseReport(const std::string& report, int& number, uint32_t& location) {
  // Compiled once and reused. regex_match wants the whole string to fit, so text before or after
  // the report, or a second report, makes the parse fail.
  static const std::regex form("Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n");
  std::smatch m;
  if (!std::regex_match(report, m, form)) return false;
  number = std::stoi(m[1]);
  location = uint32_t(std::stoul(m[2], nullptr, 16) << 16 | std::stoul(m[3], nullptr, 16));
  return true;
}

std::string Bytes(char c, size_t n) { return std::string(n, c); }
// The length is narrowed to 8 bits: 255 is the longest string that keeps its length, and 256 would
// come out as 0. The longest passed here is 200.
Text AsText(const std::string& s) { return Text(s.data(), uint8_t(s.size())); }

// ---- the report ---------------------------------------------------------------

[[gnu::noinline]] void SomeCodeOfTheProgram() { asm volatile(""); }

// Notes whether the console was already closed when the report went out.
class ReportWatcher : public Headless {
 public:
  using Headless::Headless;
  // Reads the flag before handing the text on, so it shows the console as it was when the text
  // arrived. A later call overwrites it, so the last output decides.
  void standard_output(const char* text, size_t length) override {
    closed_before_report = pc.console_closed;
    Headless::standard_output(text, length);
  }
  bool closed_before_report = false;
};

// The parameter is both the error number raised and the exit status expected from the run.
class ReportTest : public ::testing::TestWithParam<int> {};

TEST_P(ReportTest, FormatStatusAndClosedConsole) {
  ScratchDir dir;
  ReportWatcher h(dir.str());
  // Static, so that the lambda can use it without a capture.
  static uint16_t number;
  number = uint16_t(GetParam());
  int status = h.Run([] {
    StartConsole();
    ClearScreen();
    WriteText("on screen");
    // The address is given explicitly, so the report must name that function and not the place of
    // this call.
    RunError(number, reinterpret_cast<const void*>(&SomeCodeOfTheProgram));
  });
  EXPECT_EQ(status, GetParam());
  // Goes through the same code_location translation the machine offers, so the expected text holds
  // wherever the program is loaded.
  uint32_t where = Location(reinterpret_cast<const void*>(&SomeCodeOfTheProgram));
  char expected[64];
  // The number is padded to three digits, so 2 is expected as 002, and the location is in
  // upper-case hexadecimal, the only form ParseReport accepts.
  std::snprintf(expected, sizeof expected, "Runtime error %03d at %04X:%04X.\r\n", GetParam(),
                unsigned(where >> 16), unsigned(where & 0xFFFF));
  EXPECT_EQ(h.Output(), expected);
  int parsed = -1;
  uint32_t location = 0;
  EXPECT_TRUE(ParseReport(h.Output(), parsed, location)) << h.Output();
  EXPECT_TRUE(h.closed_before_report);
  EXPECT_EQ(h.Error(), "") << "no file failed, and no cause was given";
  // The report goes to standard output, not onto the text screen.
  EXPECT_EQ(h.Row(0).substr(0, 10), "on screen ");
  EXPECT_EQ(h.Row(1).find("Runtime"), std::string::npos);
}

// One, two and three digits, to cover the padding; 255 is the largest status that fits in a byte.
INSTANTIATE_TEST_SUITE_P(Runtime, ReportTest, ::testing::Values(2, 5, 42, 100, 101, 152, 203, 255));

// The line in words beside the report: the cause given, or the PC's reason
// for the last file service, none after a file service that did its work.
TEST(Runtime, TheLineInWordsBesideTheReport) {
  // The body is a plain function pointer, so the lambdas below can't capture; the handle they
  // share is static for that reason.
  struct Case {
    const char* what;
    void (*body)();
    int status;
    const char* line;
  };
  static uint16_t handle;
  const Case cases[] = {
      {"a cause of no file",
       [] { RunError(203, nullptr, "no memory for the glyph store"); }, 203,
       "nalvi: no memory for the glyph store\n"},
      {"a cause over a file's failure",
       [] {
         // Leaves a failed file service behind, so that there are two candidates for the line. The
         // expected text shows that the given cause wins.
         machine::dos_open("missing.dat", 2, handle);
         RunError(203, nullptr, "no memory for the glyph store");
       },
       203, "nalvi: no memory for the glyph store\n"},
      {"the last file service failed",
       [] {
         machine::dos_open("missing.dat", 2, handle);
         RunError(2, nullptr);
       },
       2, "nalvi: missing.dat: file not found (open: No such file or directory)\n"},
      {"a number without a meaning of its own",
       [] {
         machine::dos_open("missing.dat", 2, handle);
         // The reason in brackets still comes from the failed open; only the words for the number
         // change, from "file not found" for 2 to a bare "error" for 42.
         RunError(42, nullptr);
       },
       42, "nalvi: missing.dat: error (open: No such file or directory)\n"},
      {"a failure, then a service that did its work",
       [] {
         machine::dos_open("missing.dat", 2, handle);
         // This create succeeds and so replaces the failure of the open before it; without it the
         // line would be the one of the previous case.
         machine::dos_create("out.txt", handle);
         RunError(42, nullptr);
       },
       42, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory and a machine for each case, so neither out.txt nor the last file failure
    // carries over into the next one.
    ScratchDir dir;
    Headless h(dir.str());
    EXPECT_EQ(h.Run(c.body), c.status);
    EXPECT_EQ(h.Error(), c.line);
    // rfind from position 0 can match only at the start, so this is a prefix test. The location
    // isn't compared, as these bodies pass none.
    EXPECT_EQ(h.Output().rfind("Runtime error ", 0), 0u) << h.Output();
  }
}

// ---- every failing file procedure, located in its caller -------------------------

bool reached = false;  // set after a failing call: the program went on
constexpr Text kOut = "out.txt";
constexpr Text kData = "data.bin";
constexpr Text kMissing = "missing.dat";
// Shared between the set-up in FailureTest and the functions below, which take no parameters and
// so can find their files only here.
TextFile text_file;
DataFile data_file;
uint8_t block[64];
// The bodies end in a jump out of the run: what they use lives here, so
// nothing is left to destroy.
const std::string k100a = Bytes('a', 100), k127l = Bytes('l', 127), k130t = Bytes('t', 130);
const std::string k150p = Bytes('p', 150), k50q = Bytes('q', 50);
const std::string k128a = Bytes('a', 128), k128b = Bytes('b', 128), k50c = Bytes('c', 50);

// Each does one failing call; the flag after it keeps the call out of tail
// position, so its return address lies inside the function.
[[gnu::noinline]] void CreateOverReadOnly() {
  CreateTextFile(text_file, kOut);
  reached = true;
}
[[gnu::noinline]] void WriteTextOnFullDisk() {
  // With the 100 bytes already buffered this makes 230, past the 128 the buffer holds, so a block
  // must go out to a disk with room for 60.
  WriteFileText(text_file, AsText(k130t));
  reached = true;
}
[[gnu::noinline]] void WriteLineOnFullDisk() {
  // 100 buffered bytes and these 127 make 227 even before the line end, so the buffer has to be
  // emptied within this call.
  WriteFileLine(text_file, AsText(k127l));
  reached = true;
}
[[gnu::noinline]] void CloseOnFullDisk() {
  // The 100 bytes from the set-up are still in memory; the close is the first to put them on the
  // disk, where only 60 fit.
  CloseTextFile(text_file);
  reached = true;
}
[[gnu::noinline]] void OpenMissing() {
  OpenDataFile(data_file, kMissing);
  reached = true;
}
// The same call as in OpenMissing but at another address, which gives TwoCallSitesGiveTwoLocations
// its second call site.
[[gnu::noinline]] void OpenMissingElsewhere() {
  OpenDataFile(data_file, kMissing);
  reached = true;
}
[[gnu::noinline]] void ReadShortBlock() {
  ReadDataBlock(data_file, block, sizeof block);
  reached = true;
}
[[gnu::noinline]] void CloseBadHandle() {
  CloseDataFile(data_file);
  reached = true;
}

// The caller pointer does double duty: FailureTest runs it, and also compares it to choose the
// files and the disk space that the case needs.
struct FailureCase {
  const char* name;
  void (*caller)();
  int number;
  const char* line;  // beside the report, in words
};

const FailureCase kFailureCases[] = {
    {"CreateOverAReadOnlyFile", CreateOverReadOnly, 5,
     "nalvi: out.txt: access denied (the file is read-only)\n"},
    {"WriteTextOnAFullDisk", WriteTextOnFullDisk, 101,
     "nalvi: out.txt: the disk is full (no space is left on the disk)\n"},
    {"WriteLineOnAFullDisk", WriteLineOnFullDisk, 101,
     "nalvi: out.txt: the disk is full (no space is left on the disk)\n"},
    {"CloseOnAFullDisk", CloseOnFullDisk, 101,
     "nalvi: out.txt: the disk is full (no space is left on the disk)\n"},
    {"OpenAMissingFile", OpenMissing, 2,
     "nalvi: missing.dat: file not found (open: No such file or directory)\n"},
    {"ReadAShortBlock", ReadShortBlock, 100,
     "nalvi: data.bin: the file is too short (read 10 of 64 bytes)\n"},
    {"CloseABadHandle", CloseBadHandle, 6, "nalvi: invalid handle (no file has this handle)\n"},
};

// GoogleTest finds this by the argument's type and prints the name; otherwise it would show the
// struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, ReportsTheNumberAtTheCaller) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  // The state each failure needs: for the full disk, room for 60 more bytes.
  const bool full_disk = c.caller == WriteTextOnFullDisk || c.caller == WriteLineOnFullDisk ||
                         c.caller == CloseOnFullDisk;
  Headless h(dir.str(), {.disk_space = full_disk ? 60 : -1});
  // Ten bytes against the 64 of the block, which gives the "read 10 of 64 bytes" of the short
  // read.
  WriteAll(dir / "data.bin", Bytes('d', 10));
  if (c.caller == CreateOverReadOnly) {
    WriteAll(dir / "out.txt", "old");
    fs::permissions(dir / "out.txt", fs::perms::owner_read | fs::perms::group_read);
  }
  static void (*caller)();
  caller = c.caller;
  reached = false;
  int status = h.Run([] {
    StartConsole();
    // These 100 bytes stay below the 128 of the buffer, so nothing reaches the disk yet and the
    // set-up itself can't fail.
    if (caller == WriteTextOnFullDisk || caller == WriteLineOnFullDisk ||
        caller == CloseOnFullDisk) {
      CreateTextFile(text_file, kOut);
      WriteFileText(text_file, AsText(k100a));
    }
    if (caller == ReadShortBlock) OpenDataFile(data_file, kData);
    if (caller == CloseBadHandle) data_file.handle = 999;
    caller();
  });
  EXPECT_EQ(status, c.number);
  // Still false only if the failing call never returned to its caller.
  EXPECT_FALSE(reached);
  int number = -1;
  uint32_t location = 0;
  // Fatal, since the checks after it would compare meaningless values if the report couldn't be
  // parsed.
  ASSERT_TRUE(ParseReport(h.Output(), number, location)) << h.Output();
  EXPECT_EQ(number, c.number);
  uint32_t entry = Location(reinterpret_cast<const void*>(c.caller));
  // The return address lies after the call, hence strictly above the entry. With an entry of
  // 0x10000, 0x10001 to 0x100FF pass, so the functions above must stay shorter than 256 bytes.
  EXPECT_GT(location, entry) << "before the caller";
  EXPECT_LT(location, entry + 0x100) << "past the caller";
  EXPECT_EQ(h.Error(), c.line);
  // A refused create must not have emptied the old file on the way.
  if (c.caller == CreateOverReadOnly) EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runtime, FailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Runtime, TwoCallSitesGiveTwoLocations) {
  ScratchDir dir;
  std::vector<std::string> reports;
  // The first caller comes again at the end: equal reports from it show that a difference comes
  // from the call site and not from the run.
  for (void (*caller)() : {OpenMissing, OpenMissingElsewhere, OpenMissing}) {
    Headless h(dir.str());
    static void (*current)();
    current = caller;
    EXPECT_EQ(h.Run([] { current(); }), 2);
    reports.push_back(h.Output());
  }
  EXPECT_NE(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
}

// ---- the 128-byte buffer ----------------------------------------------------------

TEST(Runtime, BytesReachTheFileInFullBlocksUntilTheClose) {
  ScratchDir dir;
  Headless h(dir.str());
  static fs::path path;
  static std::vector<uintmax_t> sizes;
  path = dir / "out.txt";
  sizes.clear();
  static const std::string a = Bytes('a', 100), b = Bytes('b', 27), c = "c",
                           d = Bytes('d', 200), e = "xyz";
  // Run gives -1 when the body returns by itself, without an error or a Terminate.
  EXPECT_EQ(h.Run([] {
              static TextFile file;
              CreateTextFile(file, kOut);
              sizes.push_back(fs::file_size(path));
              WriteFileText(file, AsText(a));
              sizes.push_back(fs::file_size(path));
              WriteFileText(file, AsText(b));
              sizes.push_back(fs::file_size(path));
              WriteFileText(file, AsText(c));  // the 128th byte
              sizes.push_back(fs::file_size(path));
              WriteFileText(file, AsText(d));
              sizes.push_back(fs::file_size(path));
              WriteFileLine(file, AsText(e));
              sizes.push_back(fs::file_size(path));
              CloseTextFile(file);
              sizes.push_back(fs::file_size(path));
            }),
            -1);
  // 100 and 127 bytes stay buffered, the 128th sends the first block. 200 more make 328: 256 on
  // disk, 72 waiting. The line adds 3 and its CR LF, 77 waiting, and the close brings the file to
  // 333.
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{0, 0, 0, 128, 256, 256, 333}));
  EXPECT_EQ(ReadFile(path), a + b + c + d + e + "\r\n");
  EXPECT_EQ(h.Output(), "");
}

TEST(Runtime, CreateReplacesAnExistingFile) {
  ScratchDir dir;
  // Much longer than the new text, so a create that kept the old contents would leave a tail of
  // them behind.
  WriteAll(dir / "out.txt", Bytes('o', 500));
  Headless h(dir.str());
  EXPECT_EQ(h.Run([] {
              static TextFile file;
              CreateTextFile(file, kOut);
              WriteFileLine(file, "new");
              CloseTextFile(file);
            }),
            -1);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "new\r\n");
}

// A full disk shows at the write or the close that empties the buffer.
struct FullDiskCase {
  int64_t disk_space;
  int status;        // -1: no failure
  int failed_step;   // 1 to 3 the writes, 4 the close
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << "disk_space " << c.disk_space << ", status " << c.status << ", step " << c.failed_step;
}

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDiskTest, FailsWhereTheBufferGoesOut) {
  const FullDiskCase& c = GetParam();
  ScratchDir dir;
  Headless h(dir.str(), {.disk_space = c.disk_space});
  static int step;
  step = 0;
  int status = h.Run([] {
    static TextFile file;
    CreateTextFile(file, kOut);
    // Set before each call, so that a call that fails leaves its own number behind; 5 is reached
    // only when the close has returned too.
    step = 1;
    WriteFileText(file, AsText(k128a));
    step = 2;
    WriteFileText(file, AsText(k128b));
    step = 3;
    // Fewer than 128 bytes, so this write succeeds whatever room is left, and a shortage shows
    // only at the close.
    WriteFileText(file, AsText(k50c));
    step = 4;
    CloseTextFile(file);
    step = 5;
  });
  EXPECT_EQ(status, c.status);
  if (c.status < 0) {
    EXPECT_EQ(step, 5);
    EXPECT_EQ(h.Output(), "");
  } else {
    EXPECT_EQ(step, c.failed_step);
    EXPECT_EQ(h.Output().substr(0, 18), "Runtime error 101 ");
  }
  std::string expected = k128a + k128b + k50c;
  // What fitted stays in the file, even part of a block: room for 300 gives both full blocks and
  // 44 of the 50 last bytes. With room for 306 the text is whole.
  expected.resize(size_t(std::min<int64_t>(c.disk_space, int64_t(expected.size()))));
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// Pairs around the block limits: 127 fails at the first write, 128 lets it through and fails at
// the second; 306 is exactly the length of the text.
INSTANTIATE_TEST_SUITE_P(Runtime, FullDiskTest,
                         ::testing::Values(FullDiskCase{0, 101, 1}, FullDiskCase{127, 101, 1},
                                           FullDiskCase{128, 101, 2},
                                           FullDiskCase{255, 101, 2},
                                           FullDiskCase{300, 101, 4},
                                           FullDiskCase{306, -1, 0}));

// A stop before the close still leaves every byte written on the disk.
enum class Stop { kTerminate, kRunError, kCtrlBreak, kTerminateAfterClose };

struct StopCase {
  const char* name;
  Stop stop;
  int status;
  // How many bytes of the 150 and 50 written, taken from the front, the file must hold.
  size_t on_disk;
};

const StopCase kStopCases[] = {
    {"Terminate", Stop::kTerminate, 0, 200},
    {"RunError", Stop::kRunError, 2, 200},
    {"CtrlBreak", Stop::kCtrlBreak, 255, 200},
    {"TerminateAfterTheClose", Stop::kTerminateAfterClose, 0, 150},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, BufferedBytesReachTheDisk) {
  const StopCase& c = GetParam();
  ScratchDir dir;
  Headless h(dir.str());
  static Stop stop;
  stop = c.stop;
  int status = h.Run([] {
    StartConsole();
    static TextFile file;
    CreateTextFile(file, kOut);
    WriteFileText(file, AsText(k150p));
    if (stop == Stop::kTerminateAfterClose) {
      // The first block of 128 is out already and the close writes the other 22. Terminate must
      // not write them again, or the file would be longer than 150.
      CloseTextFile(file);
      Terminate(0);
    }
    // Brings the total to 200: 128 on the disk and 72 still in the buffer when the run is stopped.
    WriteFileText(file, AsText(k50q));
    switch (stop) {
      case Stop::kTerminate:
        // Needs no break because Terminate doesn't come back; if it did, the next case would run
        // and the status would be 2 instead of 0.
        Terminate(0);
      case Stop::kRunError:
        // Fails with error 2 on another file while the text file is still open.
        OpenMissing();
        break;
      case Stop::kCtrlBreak:
        host::PressCtrlBreak(*host::the_pc);
        // Gives the program a console call after the key press, in which the break can take
        // effect.
        WriteText("x");
        break;
      case Stop::kTerminateAfterClose:
        break;
    }
  });
  EXPECT_EQ(status, c.status);
  // Compares the whole file, so bytes written twice or out of order fail as well as lost ones.
  EXPECT_EQ(ReadFile(dir / "out.txt"), (k150p + k50q).substr(0, c.on_disk));
}

INSTANTIATE_TEST_SUITE_P(Runtime, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- data blocks ---------------------------------------------------------------

struct BlockCase {
  size_t file_size;
  uint16_t count;
  int status;  // -1: read whole
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << "file " << c.file_size << ", block " << c.count << ", status " << c.status;
}

class BlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockTest, ReadsOneBlock) {
  const BlockCase& c = GetParam();
  ScratchDir dir;
  std::string bytes;
  // The step of 7 gives different values at all positions up to 255, so a block read from the
  // wrong offset can't match by chance.
  for (size_t i = 0; i < c.file_size; ++i) bytes += char(i * 7 + 1);
  WriteAll(dir / "data.bin", bytes);
  Headless h(dir.str());
  static uint16_t count;
  static uint8_t read[256];
  count = c.count;
  // A filler to show how far the read went. For a count of 10 from the file of 200, one byte too
  // many would put 71 at index 10.
  std::fill(std::begin(read), std::end(read), 0xEE);
  int status = h.Run([] {
    static DataFile file;
    OpenDataFile(file, kData);
    ReadDataBlock(file, read, count);
    CloseDataFile(file);
  });
  EXPECT_EQ(status, c.status);
  if (c.status < 0) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), c.count), bytes.substr(0, c.count));
    // The largest count is 255, which makes this the last element of the array; a larger count
    // needs a larger array.
    EXPECT_EQ(read[c.count], 0xEE) << "read past the block";
  } else {
    EXPECT_EQ(h.Output().substr(0, 18), "Runtime error 100 ");
  }
}

// An exact fit, a file longer than the block, one byte too few, an empty file, and the largest
// count the array allows for.
INSTANTIATE_TEST_SUITE_P(Runtime, BlockTest,
                         ::testing::Values(BlockCase{10, 10, -1}, BlockCase{200, 10, -1},
                                           BlockCase{10, 11, 100}, BlockCase{0, 1, 100},
                                           BlockCase{255, 255, -1}));

// A data file is opened for reading and writing: a read-only one is refused.
TEST(Runtime, OpenDataFileWantsWriteAccess) {
  ScratchDir dir;
  WriteAll(dir / "data.bin", "abc");
  fs::permissions(dir / "data.bin", fs::perms::owner_read | fs::perms::group_read);
  Headless h(dir.str());
  // The body only opens the file and writes nothing, so the status 5 must come from the open
  // itself.
  EXPECT_EQ(h.Run([] {
              static DataFile file;
              OpenDataFile(file, kData);
            }),
            5);
}

}  // namespace
