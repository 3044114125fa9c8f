// DOS file services of the emulated PC over the host's files: what create and
// open refuse, short reads and writes, handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/headless/headless.h"
#include "machine/machine.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The fixture gives a test an emulated PC whose current directory is a new scratch directory. A
// test lays out host files with Write, runs a body on the PC through Program, where the machine::
// calls act on that PC, and then looks at the host's side with Read or the filesystem library. The
// members are public because the table entries further down get the fixture as an argument and use
// it from outside.
class FilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = scratch_.path();
    ASSERT_FALSE(dir_.empty());
    // The directory must exist before the PC that works in it. A test that needs less disk space
    // or memory replaces pc_ with a PC built on the same directory.
    pc_ = std::make_unique<host::Headless>(dir_.string());
  }
  void TearDown() override { pc_.reset(); }

  // The mode is set after the bytes are written, since a file made with mode 0444 could not be
  // filled by an ordinary user. Setting it explicitly also makes it independent of the umask.
  void Write(const std::string& name, const std::string& bytes, fs::perms perms = fs::perms(0644)) {
    ASSERT_TRUE(test::WriteFile(dir_ / name, bytes)) << name;
    fs::permissions(dir_ / name, perms);
  }
  std::string Read(const std::string& name) const { return test::ReadFile(dir_ / name); }
  // Runs `body` as the program, with this PC as the machine.
  void Program(const std::function<void()>& body) { pc_->Run(body); }

  // Members are destroyed in reverse order, so the directory has to stand before the PC that uses
  // it.
  test::ScratchDir scratch_;
  fs::path dir_;
  std::unique_ptr<host::Headless> pc_;
};

enum class Op { kCreate, kOpenRead, kOpenWrite, kOpenReadWrite };

// One row of the name table: setup prepares the empty directory, op is tried on name, and error is
// the DOS error code expected, 0 for success. An empty setup or check is skipped.
struct NameCase {
  const char* what;
  std::function<void(FilesTest&)> setup;
  Op op;
  const char* name;
  uint16_t error;
  std::function<void(FilesTest&)> check;  // afterwards; may be empty
};

class NameTest : public FilesTest {
 public:
  // Performs one row. A call that succeeds is also used and closed, so that check sees on the
  // host's side what the handle really did.
  void Check(const NameCase& c) {
    SCOPED_TRACE(c.what);
    if (c.setup) c.setup(*this);
    // 0xFFFF is no expected result in the table, so a call that was not made cannot pass as a
    // success.
    uint16_t error = 0xFFFF, handle = 0;
    Program([&] {
      switch (c.op) {
        case Op::kCreate: error = machine::dos_create(c.name, handle); break;
        case Op::kOpenRead: error = machine::dos_open(c.name, 0, handle); break;
        case Op::kOpenWrite: error = machine::dos_open(c.name, 1, handle); break;
        case Op::kOpenReadWrite: error = machine::dos_open(c.name, 2, handle); break;
      }
      if (error == 0) {
        EXPECT_GE(handle, 5);
        uint16_t done = 0;
        // Three bytes at the start of the file tell the two calls apart: after a create the file
        // is just "new", after an open for writing "old contents" becomes "new contents".
        if (c.op != Op::kOpenRead) {
          EXPECT_EQ(machine::dos_write(handle, "new", 3, done), 0);
          EXPECT_EQ(done, 3);
        }
        EXPECT_EQ(machine::dos_close(handle), 0);
      }
    });
    // Compared after the run, when the handle is closed and the file is complete.
    EXPECT_EQ(error, c.error);
    if (c.check) c.check(*this);
  }
};

// Longer than the three bytes Check writes, so a file that was not truncated shows its tail.
const std::string kOld = "old contents";

// Builds a check for a table row. symlink_status does not follow links, so a link that leads to
// the right bytes does not pass as the file itself. The bytes are captured by value because the
// check runs long after this call returns.
auto FileHolds(const char* name, std::string bytes) {
  return [name, bytes](FilesTest& t) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.dir_ / name))) << name;
    EXPECT_EQ(t.Read(name), bytes) << name;
  };
}

TEST_F(NameTest, CreateAndOpenRefuseWhatDosWould) {
  // The tests may run privileged: read-only must refuse all the same.
  auto old_file = [](const char* name, fs::perms perms) {
    // Captured by value: the row calls this after old_file has returned.
    return [name, perms](FilesTest& t) { t.Write(name, kOld, perms); };
  };
  auto directory = [](FilesTest& t) { fs::create_directory(t.dir_ / "sub"); };
  auto link_to_file = [](FilesTest& t) {
    t.Write("target", kOld);
    // The target is relative to the link's own directory, so it names the file just written in the
    // scratch directory.
    fs::create_symlink("target", t.dir_ / "link");
  };
  auto dangling_link = [](FilesTest& t) {
    fs::create_symlink("nowhere", t.dir_ / "link");
  };
  // A refused create must neither replace the link nor make the file it points to.
  auto link_stays = [](FilesTest& t) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.dir_ / "link")));
    EXPECT_FALSE(fs::exists(t.dir_ / "nowhere")) << "created through the link";
  };
  auto fifo = [](FilesTest& t) { ASSERT_EQ(mkfifo((t.dir_ / "fifo").c_str(), 0644), 0); };
  auto device_link = [](const char* device) {
    return [device](FilesTest& t) { fs::create_symlink(device, t.dir_ / "link"); };
  };
  // No write bit for anyone: this is what the PC takes for the DOS read-only attribute.
  const fs::perms kReadOnly = fs::perms(0444);

  // The errors expected here are 2 for a file that is not there, 3 for a path that leads through a
  // plain file, and 5 for access denied. The same object can give different codes: a FIFO is "not
  // there" (2) to an open, but stands in the way (5) of a create.
  const NameCase cases[] = {
      {"create a new file", nullptr, Op::kCreate, "nalvi.app", 0, FileHolds("nalvi.app", "new")},
      {"create truncates", old_file("nalvi.app", fs::perms(0644)), Op::kCreate, "nalvi.app", 0,
       FileHolds("nalvi.app", "new")},
      {"create over a read-only file", old_file("nalvi.app", kReadOnly), Op::kCreate,
       "nalvi.app", 5, FileHolds("nalvi.app", kOld)},
      // A write bit for anyone is no read-only attribute; whether this user may
      // write it is the host's decision.
      {"create over a file only its group may write", old_file("nalvi.app", fs::perms(0464)),
       Op::kCreate, "nalvi.app", uint16_t(geteuid() == 0 ? 0 : 5), nullptr},
      {"create over a directory", directory, Op::kCreate, "sub", 5,
       [](FilesTest& t) { EXPECT_TRUE(fs::is_directory(t.dir_ / "sub")); }},
      {"create over a symbolic link", link_to_file, Op::kCreate, "link", 5,
       [](FilesTest& t) {
         // The file behind the link keeps its contents, and the link itself is still a link.
         FileHolds("target", kOld)(t);
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.dir_ / "link")));
       }},
      {"create over a dangling link", dangling_link, Op::kCreate, "link", 5, link_stays},
      {"create with an empty name", nullptr, Op::kCreate, "", 2, nullptr},
      {"create below a file", old_file("plain", fs::perms(0644)), Op::kCreate, "plain/x", 3,
       nullptr},
      {"create in a missing folder", nullptr, Op::kCreate, "missing/x", 2, nullptr},

      {"open a missing file", nullptr, Op::kOpenReadWrite, "softrock.fnt", 2, nullptr},
      {"open an empty name", nullptr, Op::kOpenReadWrite, "", 2, nullptr},
      {"open a directory for reading and writing", directory, Op::kOpenReadWrite, "sub", 5, nullptr},
      {"open a directory for reading", directory, Op::kOpenRead, "sub", 5, nullptr},
      {"open read-only for reading and writing", old_file("pallette.col", kReadOnly),
       Op::kOpenReadWrite, "pallette.col", 5, FileHolds("pallette.col", kOld)},
      {"open read-only for writing", old_file("pallette.col", kReadOnly), Op::kOpenWrite,
       "pallette.col", 5, FileHolds("pallette.col", kOld)},
      {"open read-only for reading", old_file("pallette.col", kReadOnly), Op::kOpenRead,
       "pallette.col", 0, nullptr},
      {"open for writing leaves the rest", old_file("data", fs::perms(0644)), Op::kOpenWrite,
       "data", 0, FileHolds("data", "new contents")},
      {"open through a link", link_to_file, Op::kOpenReadWrite, "link", 0,
       FileHolds("target", "new contents")},

      // Data files are plain files: anything else is not there, and is
      // found so without blocking; nalvi.app is refused as a directory is.
      {"open a FIFO", fifo, Op::kOpenReadWrite, "fifo", 2, nullptr},
      {"open a FIFO for reading", fifo, Op::kOpenRead, "fifo", 2, nullptr},
      {"open a link to a terminal", device_link("/dev/tty"), Op::kOpenReadWrite, "link", 2, nullptr},
      {"open a link to a null device", device_link("/dev/null"), Op::kOpenReadWrite, "link", 2,
       nullptr},
      {"open a link to a zero device", device_link("/dev/zero"), Op::kOpenRead, "link", 2, nullptr},
      {"open a link to a full device", device_link("/dev/full"), Op::kOpenWrite, "link", 2, nullptr},
      {"create over a FIFO", fifo, Op::kCreate, "fifo", 5,
       [](FilesTest& t) { EXPECT_TRUE(fs::is_fifo(t.dir_ / "fifo")); }},
  };
  // All rows share one PC and one directory, so whatever a row left is removed before the next.
  // remove_all deletes a symbolic link and not its target, which matters for the rows that link to
  // devices.
  for (const NameCase& c : cases) {
    Check(c);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path(), ignored);
  }
}

// The table run by a privileged user cannot show a refusal that comes from the host's permissions,
// so this test gives the privileges up and tries again.
TEST_F(FilesTest, UnprivilegedUserIsRefusedTheSame) {
  if (geteuid() != 0) GTEST_SKIP() << "already unprivileged: covered by the table";
  // Files with a write bit, but not for this user.
  Write("nalvi.app", kOld, fs::perms(0644));
  Write("pallette.col", kOld, fs::perms(0644));
  // Anyone may now create files in the directory, so a refusal can only come from the mode of the
  // file itself.
  fs::permissions(dir_, fs::perms(0777));
  // In a child that gives up its privileges; its exit status says the result.
  auto as_nobody = [this] {
    // The group goes first: once the user id is changed, the process may no longer change its
    // group. Status 90 keeps a failure here apart from a wrong result, which is 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    uint16_t handle = 0, created = 0, opened = 0;
    Program([&] {
      created = machine::dos_create("nalvi.app", handle);
      opened = machine::dos_open("pallette.col", 2, handle);
    });
    _exit(created == 5 && opened == 5 ? 0 : 1);
  };
  // The statement runs in a child process, so the test program itself keeps its privileges for the
  // tests that follow.
  EXPECT_EXIT(as_nobody(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read("nalvi.app"), kOld);
}

// Reads a file of 10 bytes in three steps: 4 of 4, then 6 of the 16 asked for, then 0. None of
// them is an error, so a program finds the end by the count alone.
TEST_F(FilesTest, ReadAtTheEndIsShortWithoutError) {
  Write("softrock.fnt", "0123456789");
  Program([&] {
    uint16_t handle = 0, done = 99;
    char buffer[16] = {};
    ASSERT_EQ(machine::dos_open("softrock.fnt", 2, handle), 0);
    EXPECT_EQ(machine::dos_read(handle, buffer, 4, done), 0);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(machine::dos_read(handle, buffer + 4, 16, done), 0);
    EXPECT_EQ(done, 6);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(machine::dos_read(handle, buffer, 16, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(machine::dos_close(handle), 0);
  });
}

// A FIFO with a writer is not read: it is no data file, and its bytes stay.
TEST_F(FilesTest, AFifoIsNotThereAndKeepsItsBytes) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  // Opened for both reading and writing, the descriptor serves as the writer and holds the bytes
  // in the FIFO. O_NONBLOCK makes the final read return at once, should the bytes be gone, and not
  // hang the test.
  int keep = open((dir_ / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  ASSERT_EQ(write(keep, "abcdef", 6), 6);
  uint16_t error = 0xFFFF;
  Program([&] {
    uint16_t handle = 0;
    error = machine::dos_open("fifo", 2, handle);
  });
  EXPECT_EQ(error, 2);
  char buffer[16] = {};
  // All six bytes are still there, so the refused open took none.
  EXPECT_EQ(read(keep, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  close(keep);
}

// A full disk is reported by a count below what was asked, with error 0, and not by an error code.
TEST_F(FilesTest, ANearlyFullDiskTakesWhatFits) {
  Write("old", "0123456789");
  // The new PC has room for 5 more bytes. The file "old" is already in place and takes none of
  // them.
  pc_ = std::make_unique<host::Headless>(dir_.string(), host::PcConfig{.disk_space = 5});
  Program([&] {
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(machine::dos_create("nalvi.app", handle), 0);
    EXPECT_EQ(machine::dos_write(handle, "abc", 3, done), 0);
    EXPECT_EQ(done, 3);
    // Three of the 5 bytes are used, so of these five only "de" fits.
    EXPECT_EQ(machine::dos_write(handle, "defgh", 5, done), 0);
    EXPECT_EQ(done, 2) << "only what fits";
    EXPECT_EQ(machine::dos_write(handle, "x", 1, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(machine::dos_close(handle), 0);

    // Over existing bytes a write needs no new space.
    ASSERT_EQ(machine::dos_open("old", 2, handle), 0);
    EXPECT_EQ(machine::dos_write(handle, "ABCD", 4, done), 0);
    EXPECT_EQ(done, 4);
    char skip[6];
    // Moves the position from 4 to 10, the end of the file. From there a write would lengthen the
    // file, and with no space left it takes nothing.
    EXPECT_EQ(machine::dos_read(handle, skip, 6, done), 0);
    EXPECT_EQ(machine::dos_write(handle, "EF", 2, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(machine::dos_close(handle), 0);
  });
  EXPECT_EQ(Read("nalvi.app"), "abcde");
  EXPECT_EQ(Read("old"), "ABCD456789");
}

// Writing past RLIMIT_FSIZE makes the host send SIGXFSZ, whose default action ends the process.
// The PC has to turn that into a short write.
TEST_F(FilesTest, TheFileSizeLimitGivesAShortWriteNotASignal) {
  // In a child with a 100-byte limit and the signal's default action.
  auto limited = [this] {
    // Soft and hard limit are both lowered, which an ordinary process cannot undo; hence the
    // child.
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
    uint16_t error = 99, done = 0, second = 99;
    Program([&] {
      uint16_t handle = 0;
      static char block[160];
      if (machine::dos_create("big", handle) != 0) _exit(2);
      // Of 160 bytes 100 fit. The next write starts at the limit and gets a count of 0, again
      // without ending the process.
      error = machine::dos_write(handle, block, 160, done);
      machine::dos_write(handle, block, 10, second);
    });
    // _exit leaves without the test program's exit handlers, which belong to the parent. The
    // status is all the parent learns.
    _exit(error == 0 && done == 100 && second == 0 ? 0 : 1);
  };
  EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
}

// In DOS a write of 0 bytes sets the file's length to the current position. After 4 bytes are read
// that position is 4, so "0123" remains.
TEST_F(FilesTest, AnEmptyWriteCutsTheFileAtThePosition) {
  Write("data", "0123456789");
  Program([&] {
    uint16_t handle = 0, done = 0;
    char buffer[4];
    ASSERT_EQ(machine::dos_open("data", 2, handle), 0);
    EXPECT_EQ(machine::dos_read(handle, buffer, 4, done), 0);
    EXPECT_EQ(machine::dos_write(handle, "", 0, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(machine::dos_close(handle), 0);
  });
  EXPECT_EQ(Read("data"), "0123");
}

TEST_F(FilesTest, HandlesAreTheLowestFreeFromFiveAndChecked) {
  // More files than can be open at once, so that opening f15 fails for want of a handle and not
  // because the file is missing.
  for (int i = 0; i < 20; ++i) Write("f" + std::to_string(i), "x");
  Program([&] {
    std::vector<uint16_t> handles;
    uint16_t handle = 0, done = 0;
    char byte;
    for (int i = 0; i < 15; ++i) {
      ASSERT_EQ(machine::dos_open(("f" + std::to_string(i)).c_str(), 2, handle), 0) << i;
      handles.push_back(handle);
    }
    // The handles run from 5 to 19, fifteen in all; the sixteenth open gives error 4.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(handles[i], 5 + i);
    EXPECT_EQ(machine::dos_open("f15", 2, handle), 4) << "the handle table is full";
    EXPECT_EQ(machine::dos_close(7), 0);
    EXPECT_EQ(machine::dos_close(7), 6) << "closed twice";
    // A create takes its handle from the same table as an open, and gets the one just freed.
    ASSERT_EQ(machine::dos_create("new", handle), 0);
    EXPECT_EQ(handle, 7);

    // The values next to the range on both sides, 4 and 20, and the two extremes. Error 6 stands
    // for an invalid handle.
    struct Bad {
      uint16_t handle;
    } bad[] = {{0}, {4}, {20}, {0xFFFF}};
    for (const Bad& b : bad) {
      SCOPED_TRACE(b.handle);
      EXPECT_EQ(machine::dos_read(b.handle, &byte, 1, done), 6);
      EXPECT_EQ(machine::dos_write(b.handle, &byte, 1, done), 6);
      EXPECT_EQ(machine::dos_close(b.handle), 6);
    }
    // Left open: the run closes them.
  });
  EXPECT_TRUE(pc_->pc.handles.empty());
}

// The same file is open twice, once for reading and once for writing. The wrong operation on
// either is refused with 5, and the file stays as it was.
TEST_F(FilesTest, AHandleOnlyDoesWhatItWasOpenedFor) {
  Write("data", "0123");
  Program([&] {
    uint16_t reader = 0, writer = 0, done = 0, handle = 0;
    char byte;
    ASSERT_EQ(machine::dos_open("data", 0, reader), 0);
    ASSERT_EQ(machine::dos_open("data", 1, writer), 0);
    EXPECT_EQ(machine::dos_write(reader, "x", 1, done), 5);
    EXPECT_EQ(machine::dos_read(writer, &byte, 1, done), 5);
    EXPECT_EQ(machine::dos_open("data", 3, handle), 12) << "invalid access code";
  });
  EXPECT_EQ(Read("data"), "0123");
}

TEST_F(FilesTest, FilesLeftOpenAreClosedAfterTheRun) {
  int descriptor = -1;
  Program([&] {
    uint16_t handle = 0;
    ASSERT_EQ(machine::dos_create("nalvi.app", handle), 0);
    // The table maps the DOS handle to the host's descriptor. It is noted now because the entry is
    // gone after the run.
    descriptor = pc_->pc.handles.at(handle);
    machine::exit_program(0);
  });
  ASSERT_GE(descriptor, 0);
  // fcntl fails on a closed descriptor. Nothing may open a file between the run and this line, as
  // it could be given the same number.
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "descriptor still open";
}

// The whole program on the headless PC: a failure gives, beside the report,
// one line that names the file and the reason in words.
TEST_F(FilesTest, ReasonLinesBesideTheReport) {
  // One run of the whole program: the exit status and the exact text of the error output. The
  // config comes last with a default, so only the rows that limit disk or memory need to name one.
  struct Case {
    const char* what;
    std::function<void(FilesTest&)> setup;
    int status;
    std::string line;
    host::PcConfig config = {};
  };
  const Case cases[] = {
      {"a normal run, no data files", nullptr, 0, ""},
      {"a read-only nalvi.app",
       [](FilesTest& t) { t.Write("nalvi.app", "kept", fs::perms(0444)); }, 5,
       "nalvi: nalvi.app: access denied (the file is read-only)\n"},
      {"a directory named nalvi.app",
       [](FilesTest& t) { fs::create_directory(t.dir_ / "nalvi.app"); }, 5,
       "nalvi: nalvi.app: access denied (a directory)\n"},
      {"a FIFO named nalvi.app",
       [](FilesTest& t) { ASSERT_EQ(mkfifo((t.dir_ / "nalvi.app").c_str(), 0644), 0); }, 5,
       "nalvi: nalvi.app: access denied (a FIFO, not a file)\n"},
      {"a link named nalvi.app",
       [](FilesTest& t) { fs::create_symlink("/dev/null", t.dir_ / "nalvi.app"); }, 5,
       "nalvi: nalvi.app: access denied (a symbolic link, which is not followed)\n"},
      {"a short font", [](FilesTest& t) { t.Write("softrock.fnt", std::string(100, 'x')); }, 100,
       "nalvi: softrock.fnt: the file is too short (read 100 of 15872 bytes)\n"},
      {"a full disk", nullptr, 101,
       "nalvi: nalvi.app: the disk is full (no space is left on the disk)\n", {.disk_space = 0}},
      {"no memory", nullptr, 203, "nalvi: no memory for the glyph store\n", {.memory = 100}},
      {"a FIFO font is not there", [](FilesTest& t) {
         ASSERT_EQ(mkfifo((t.dir_ / "softrock.fnt").c_str(), 0644), 0);
       }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own PC, since disk space and memory are fixed when it is built.
    pc_ = std::make_unique<host::Headless>(dir_.string(), c.config);
    if (c.setup) c.setup(*this);
    // The same keys serve all cases; a run that ends early with an error leaves the rest unread.
    pc_->Type("Jo\rjo\r\r\r\r\r\rn\rn\rn\r  ");
    EXPECT_EQ(pc_->Run(), c.status);
    EXPECT_EQ(pc_->Error(), c.line);
    if (c.status != 0 && c.status != 255) {
      EXPECT_NE(pc_->Output().find("Runtime error"), std::string::npos) << "the report stays";
    }
    pc_.reset();
    std::error_code ignored;
    // The directory is emptied, so that a read-only nalvi.app or a short font does not decide the
    // next case too.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace
