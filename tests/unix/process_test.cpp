// The real nalvi as a process: closed standard descriptors, a standard
// output that cannot be written, run-time errors told on standard error,
// and data files that are not files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run_nalvi.h"

namespace {

using unix_run::Scratch;

std::string Typical() { return unix_run::JourneyKeys("typical"); }

// A closed descriptor 0, 1 or 2 gets /dev/null before anything is opened:
// nalvi.app never lands on standard output.
TEST(Process, ClosedStandardDescriptors) {
  struct Case {
    const char* name;
    bool close_input, close_output, close_error;
    int status;
    bool whole_file;  // nalvi.app holds the journey; else what a run without keys leaves
  };
  const Case cases[] = {
      {"output closed", false, true, false, 255, true},
      {"error closed", false, false, true, 255, true},
      {"output and error closed", false, true, true, 255, true},
      // no keys at all: ends at once, as when piped keys run out
      {"input closed", true, false, false, 255, false},
      {"all three closed", true, true, true, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    unix_run::Options o;
    o.directory = dir.str();
    o.input = Typical();
    o.close_input = c.close_input;
    o.close_output = c.close_output;
    o.close_error = c.close_error;
    o.deadline = std::chrono::milliseconds(5000);
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    std::string app = unix_run::ReadFile(dir / "nalvi.app");
    EXPECT_EQ(app, c.whole_file ? unix_run::Journey("typical") : "General Info\r\nreal name:");
  }
}

// A failed write of the screen's text is said on standard error; the exit
// status stays the program's own, unless the run ended normally.
TEST(Process, StandardOutputThatCannotBeWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string message = "nalvi: standard output: the screen's text could not be written "
                              "(No space left on device)\n";
  struct Case {
    const char* name;
    std::string keys;
    std::function<void(Scratch&)> setup;
    int status;
    std::string err;
    std::string app;
  };
  const std::string typical = unix_run::Journey("typical");
  const Case cases[] = {
      // the finale's key, then the closing key: a normal end
      {"normal end", Typical() + "  ", nullptr, 1, message, typical},
      {"interrupt key", "Jo\r\x03", nullptr, 255, message, "General Info\r\nreal name:Jo\r\nnick:"},
      {"keys run out", Typical(), nullptr, 255, message, typical},
      {"run-time error", "", [](Scratch& d) {
         unix_run::WriteFile(d / "nalvi.app", "kept");
         chmod((d / "nalvi.app").c_str(), 0444);
       }, 5, message + "nalvi: nalvi.app: access denied (the file is read-only)\n", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    if (c.setup) c.setup(dir);
    unix_run::Options o;
    o.directory = dir.str();
    o.input = c.keys;
    o.output_file = "/dev/full";
    o.deadline = std::chrono::milliseconds(40000);  // a normal end plays the finale once
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), c.app)
        << "nalvi.app is the interview's business, not the screen's";
  }
}

// A run-time error: the report on standard output as ever, and one line on
// standard error that names the file and the reason.
TEST(Process, RunTimeErrorsSayWhyOnStandardError) {
  struct Case {
    const char* name;
    std::function<void(Scratch&)> setup;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"read-only nalvi.app", [](Scratch& d) {
         unix_run::WriteFile(d / "nalvi.app", "kept");
         chmod((d / "nalvi.app").c_str(), 0444);
       }, 5, "nalvi: nalvi.app: access denied (the file is read-only)\n"},
      {"directory nalvi.app", [](Scratch& d) { std::filesystem::create_directory(d / "nalvi.app"); },
       5, "nalvi: nalvi.app: access denied (a directory)\n"},
      {"FIFO nalvi.app", [](Scratch& d) { mkfifo((d / "nalvi.app").c_str(), 0644); }, 5,
       "nalvi: nalvi.app: access denied (a FIFO, not a file)\n"},
      {"device link nalvi.app", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/null", d / "nalvi.app");
       }, 5, "nalvi: nalvi.app: access denied (a symbolic link, which is not followed)\n"},
      {"short font", [](Scratch& d) { unix_run::WriteFile(d / "softrock.fnt", "tiny"); }, 100,
       "nalvi: softrock.fnt: the file is too short (read 4 of 15872 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    c.setup(dir);
    unix_run::Options o;
    o.directory = dir.str();
    o.input = Typical();
    o.env.push_back("LC_ALL=C");
    o.deadline = std::chrono::milliseconds(5000);
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out) << "took " << r.took.count() << " ms";
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    char report[] = "Runtime error 000 at ";
    report[14] = char('0' + c.status / 100);
    report[15] = char('0' + c.status / 10 % 10);
    report[16] = char('0' + c.status % 10);
    size_t at = r.out.rfind(report);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string tail = r.out.substr(at + sizeof report - 1);
    ASSERT_EQ(tail.size(), 12u) << tail;  // HHHH:LLLL. CR LF
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
      EXPECT_TRUE(isxdigit(uint8_t(tail[i])) && !islower(uint8_t(tail[i]))) << tail;
    EXPECT_EQ(tail.substr(4, 1) + tail.substr(9), ":.\r\n");
  }
}

// A file grown past the size limit is a full disk, 101, whatever standard
// error is: also a file past the limit itself, where the last lines are
// written short, never death by the signal the kernel sends with them.
TEST(Process, FileSizeLimitGives101WhereverStandardErrorGoes) {
  for (bool error_to_output : {false, true}) {
    SCOPED_TRACE(error_to_output ? "2>&1 to the output file" : "standard error a pipe");
    Scratch dir;
    unix_run::Options o;
    o.directory = dir.str();
    o.input = Typical();
    o.output_file = (dir / "out").string();
    o.error_to_output = error_to_output;
    o.file_size_limit = 128;
    o.deadline = std::chrono::milliseconds(5000);
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), unix_run::Journey("typical").substr(0, 128));
    if (!error_to_output) {
      EXPECT_NE(r.err.find("nalvi: nalvi.app: the disk is full"), std::string::npos) << r.err;
    }
  }
}

// Data files that are no files count as not there, found at once: the
// program runs with the fallback glyphs and default colours, never waits on
// them, and reads nothing from them.
TEST(Process, DataFilesThatAreNotFiles) {
  struct Case {
    const char* name;
    std::function<void(Scratch&)> setup;
  };
  const Case cases[] = {
      {"FIFO font", [](Scratch& d) { mkfifo((d / "softrock.fnt").c_str(), 0644); }},
      {"FIFO palette", [](Scratch& d) { mkfifo((d / "pallette.col").c_str(), 0644); }},
      {"font linked to a terminal", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/tty", d / "softrock.fnt");
       }},
      {"font linked to the zero device", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/zero", d / "softrock.fnt");
       }},
      {"palette linked to the null device", [](Scratch& d) {
         std::filesystem::create_symlink("/dev/null", d / "pallette.col");
       }},
      {"a 1 GB sparse font", [](Scratch& d) {
         unix_run::WriteFile(d / "softrock.fnt", "");
         ASSERT_EQ(truncate((d / "softrock.fnt").c_str(), 1 << 30), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    c.setup(dir);
    unix_run::Options o;
    o.directory = dir.str();
    o.input = Typical();
    o.deadline = std::chrono::milliseconds(5000);
    unix_run::Result r = unix_run::Run(o);
    EXPECT_FALSE(r.timed_out) << "took " << r.took.count() << " ms";
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(unix_run::ReadFile(dir / "nalvi.app"), unix_run::Journey("typical"));
  }
}

}  // namespace
