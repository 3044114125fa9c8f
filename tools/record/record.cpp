// nalvi_record: pictures of the program, made on the headless PC.
//
// Runs the program with the keys of a journey file (typed one at a time on
// the virtual clock, then one key for the wait after the form) and writes
// PNG pictures of the screen at chosen moments and animated PNGs of the
// finale at its true speed. With --check it writes nothing and tells
// whether existing files show what the run shows now.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/host/pixels/png.h"
#include "machine/host/pixels/screen.h"
#include "tools/png_reader/png_reader.h"
#include "session.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: nalvi_record [--data DIR] [--check] KEYS-FILE PICTURE...\n"
    "Runs nalvi on the headless PC with the keys of KEYS-FILE (the journeys' format),\n"
    "then Enter for the wait after the form, and makes each PICTURE:\n"
    "  keys:N=FILE       the screen when the program waits with N keys given\n"
    "  finale:K=FILE     the finale after K frames\n"
    "  finale:A-B=FILE   the finale's frames A to B-1, animated at their true speed\n"
    "  end=FILE          the last screen\n"
    "A key ends the finale at its last frame asked for.\n"
    "  --data DIR   copy softrock.fnt and pallette.col from DIR for the run\n"
    "  --check      write nothing; fail if a FILE does not show what the run shows\n"
    "  --cursor-off stills in the half of the blink period without the cursor\n";

// One picture asked for on the command line. An empty `made` means its moment has not come: the
// callbacks fill it only while it is empty, so the first match wins, and after the run an empty
// one is reported as a failure.
struct Picture {
  enum Kind { kKeys, kFinale, kAnimation, kEnd } kind;
  // The number of keys or the finale step in a; for an animation, the steps from a up to but not
  // including b.
  int64_t a = 0, b = 0;
  std::string file;
  std::string made;  // the PNG file's bytes, once made
  std::unique_ptr<host::pixels::ApngWriter> animation;
};

// Digits only, so signs and spaces are refused. At most nine of them, so stoll cannot throw for a
// number out of range.
bool ParseNumber(const std::string& s, int64_t& v) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  v = std::stoll(s);
  return true;
}

bool ParsePicture(const std::string& arg, Picture& p) {
  // Split at the first '=', so the file name may hold more: keys:3=a=b.png writes to a=b.png.
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq + 1 == arg.size()) return false;
  std::string moment = arg.substr(0, eq);
  p.file = arg.substr(eq + 1);
  if (moment == "end") {
    p.kind = Picture::kEnd;
    return true;
  }
  if (moment.rfind("keys:", 0) == 0) {
    p.kind = Picture::kKeys;
    return ParseNumber(moment.substr(5), p.a);
  }
  if (moment.rfind("finale:", 0) == 0) {
    std::string range = moment.substr(7);
    size_t dash = range.find('-');
    if (dash == std::string::npos) {
      p.kind = Picture::kFinale;
      return ParseNumber(range, p.a);
    }
    p.kind = Picture::kAnimation;
    // An empty range is refused, so finale:10-11 is the shortest form and gives one frame.
    return ParseNumber(range.substr(0, dash), p.a) && ParseNumber(range.substr(dash + 1), p.b) &&
           p.b > p.a;
  }
  return false;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closed before the test, so that an error in flushing the last bytes counts as a failure as
  // well.
  out.close();
  return bool(out);
}

std::string Still(const host::Pc& pc, int64_t frame) {
  // Sized for the largest screen, because the real size is known only once RenderScreen returns
  // it.
  std::vector<uint8_t> rgba(size_t(host::pixels::kMaxWidth) * host::pixels::kMaxHeight * 4);
  host::pixels::ScreenSize size = host::pixels::RenderScreen(pc, frame, rgba.data());
  return host::pixels::EncodePng(rgba.data(), size.width, size.height);
}

// "" when both files show the same frames for the same times.
std::string Differs(const std::string& want_file, const std::string& got_file) {
  // Compares decoded pixels and not file bytes, so a file compressed in another way still counts
  // as the same. The reasons returned are worded to follow the file's name in the message.
  png_reader::DecodedPng want = png_reader::DecodePng(want_file);
  png_reader::DecodedPng got = png_reader::DecodePng(got_file);
  if (!want.error.empty()) return "cannot be read: " + want.error;
  if (!got.error.empty()) return "the run's picture cannot be read: " + got.error;
  std::ostringstream why;
  if (want.width != got.width || want.height != got.height) {
    why << "is " << want.width << "x" << want.height << ", the run's " << got.width << "x"
        << got.height;
    return why.str();
  }
  if (want.frames.size() != got.frames.size()) {
    why << "has " << want.frames.size() << " frames, the run's " << got.frames.size();
    return why.str();
  }
  for (size_t i = 0; i < want.frames.size(); ++i) {
    const auto& w = want.frames[i];
    const auto& g = got.frames[i];
    if (w.rgba != g.rgba) {
      why << "frame " << i << ": other pixels";
      return why.str();
    }
    // Cross-multiplied in 64 bits, so equal times match in different terms: 1/10 and 10/100 both
    // give 100. Two stills have 0/0 each and compare equal.
    if (uint64_t(w.delay_num) * g.delay_den != uint64_t(g.delay_num) * w.delay_den) {
      why << "frame " << i << ": shown " << w.delay_num << "/" << w.delay_den << " s, the run's "
          << g.delay_num << "/" << g.delay_den;
      return why.str();
    }
  }
  return "";
}

// Removes the directory on every return from main, early ones included. An empty path means that
// none was made. The error_code form keeps a failed removal from throwing out of the destructor.
struct ScratchDirectory {
  fs::path path;
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

}  // namespace

// Returns 2 for a bad command line, 1 when the run or a picture fails, and 0 otherwise.
int main(int argc, char** argv) {
  std::string data, keys_file;
  bool check = false;
  int64_t blink_offset = 0;  // frames added to the still pictures' blink phase
  std::vector<Picture> pictures;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--cursor-off") {
      // Applied to stills only; animation frames are rendered at the session's own frame number.
      blink_offset = host::pixels::kCursorBlinkFrames;
    } else if (arg == "--data" && i + 1 < argc) {
      // Taken only with an argument after it; a --data in last place reaches the final branch and
      // is refused.
      data = argv[++i];
    } else if (keys_file.empty() && arg.rfind("-", 0) != 0) {
      // The first argument without a dash is the keys file, so it has to come before the pictures.
      keys_file = arg;
    } else {
      Picture p{};
      if (arg.rfind("-", 0) == 0 || !ParsePicture(arg, p)) {
        fprintf(stderr, "nalvi_record: not a picture: %s\n%s", arg.c_str(), kUsage);
        return 2;
      }
      pictures.push_back(std::move(p));
    }
  }
  if (keys_file.empty() || pictures.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }

  std::string text, error;
  std::vector<uint16_t> keys;
  if (!ReadFile(keys_file, text)) {
    fprintf(stderr, "nalvi_record: cannot read %s: %s\n", keys_file.c_str(), strerror(errno));
    return 1;
  }
  if (!record::ParseKeys(text, keys, error)) {
    fprintf(stderr, "nalvi_record: %s: %s\n", keys_file.c_str(), error.c_str());
    return 1;
  }
  // It counts among the keys given: with 5 keys in the file, keys:5 shows the wait that this Enter
  // answers.
  keys.push_back(host::key::kEnter);  // the key wait after the form

  // A directory of its own for the run: its nalvi.app and the data files.
  ScratchDirectory scratch;
  {
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a modifiable
    // string.
    std::string pattern = (fs::temp_directory_path() / "nalvi_record.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      fprintf(stderr, "nalvi_record: cannot make a directory in %s: %s\n",
              fs::temp_directory_path().c_str(), strerror(errno));
      return 1;
    }
    // Set only once the directory exists, so a failed mkdtemp leaves nothing to remove.
    scratch.path = pattern;
  }
  if (!data.empty()) {
    for (const char* name : {"softrock.fnt", "pallette.col"}) {
      std::error_code ec;
      fs::path from = fs::path(data) / name;
      // A file that DIR lacks is skipped without an error.
      if (!fs::exists(from)) continue;
      fs::copy_file(from, scratch.path / name, ec);
      if (ec) {
        fprintf(stderr, "nalvi_record: cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
        return 1;
      }
    }
  }

  record::Session session(scratch.path.string(), keys);
  // The last step any picture needs. An animation needs step B too, as its last frame ends when B
  // appears: finale:0-3 with finale:2 gives 3. Without finale pictures it stays 0, and the finale
  // is ended at its first step.
  int64_t last_step = 0;
  for (Picture& p : pictures) {
    if (p.kind == Picture::kFinale) last_step = std::max(last_step, p.a);
    if (p.kind == Picture::kAnimation) last_step = std::max(last_step, p.b);
  }
  session.stop_finale_at = last_step;
  std::vector<uint8_t> rgba(size_t(host::pixels::kMaxWidth) * host::pixels::kMaxHeight * 4);
  // The session can wait again with the same count once the keys have run out; the test of `made`
  // keeps the picture of the first such wait.
  session.at_key_wait = [&](int taken) {
    for (Picture& p : pictures)
      if (p.kind == Picture::kKeys && p.a == taken && p.made.empty())
        p.made = Still(session.pc, session.Frame() + blink_offset);
  };
  session.at_finale_frame = [&](int64_t step, int64_t shown_from) {
    for (Picture& p : pictures) {
      if (p.kind == Picture::kFinale && p.a == step && p.made.empty())
        p.made = Still(session.pc, session.Frame() + blink_offset);
      if (p.kind != Picture::kAnimation || !p.made.empty()) continue;
      // For finale:2-5, steps 2, 3 and 4 each add a frame with the time it appeared, and step 5
      // adds none but gives the time at which frame 4 ends.
      if (step >= p.a && step < p.b) {
        host::pixels::ScreenSize size =
            host::pixels::RenderScreen(session.pc, session.Frame(), rgba.data());
        // Made at the first frame, when the screen's size is known.
        if (!p.animation)
          p.animation = std::make_unique<host::pixels::ApngWriter>(size.width, size.height);
        p.animation->AddFrame(rgba.data(), shown_from);
      } else if (step == p.b && p.animation) {
        p.made = p.animation->Finish(shown_from);
      }
    }
  };
  session.at_close = [&] {
    for (Picture& p : pictures)
      if (p.kind == Picture::kEnd && p.made.empty()) p.made = Still(session.pc, session.Frame() + blink_offset);
  };
  session.end_as_break = true;
  // The callbacks make all pictures during this call, and files are written only after it
  // succeeds, so a failed run leaves existing pictures untouched.
  int status = session.Run();
  if (status != 0) {
    fprintf(stderr, "nalvi_record: the program ended with status %d:\n%s", status,
            session.Output().c_str());
    return 1;
  }

  // Failures are counted and the loop goes on, so one run reports every bad picture.
  int failed = 0;
  for (const Picture& p : pictures) {
    // For example keys:40 when the run takes only 12 keys.
    if (p.made.empty()) {
      fprintf(stderr, "nalvi_record: %s: the run never came to that moment\n", p.file.c_str());
      ++failed;
      continue;
    }
    if (check) {
      std::string existing;
      std::string why = ReadFile(p.file, existing) ? Differs(existing, p.made) : "is missing";
      if (!why.empty()) {
        fprintf(stderr, "nalvi_record: %s %s\n", p.file.c_str(), why.c_str());
        ++failed;
      } else {
        printf("%s: current\n", p.file.c_str());
      }
    } else if (!WriteFile(p.file, p.made)) {
      fprintf(stderr, "nalvi_record: cannot write %s: %s\n", p.file.c_str(), strerror(errno));
      ++failed;
    } else {
      printf("%s: %zu bytes\n", p.file.c_str(), p.made.size());
    }
  }
  if (failed && check)
    fprintf(stderr, "nalvi_record: remake the pictures with: cmake --build build --target pictures\n");
  return failed ? 1 : 0;
}
