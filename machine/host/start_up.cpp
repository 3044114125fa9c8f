/*
 * Readies the process before its main work: fills closed standard descriptors, judges TERM, and
 * either enters a per-user folder or swaps the process for the window's program. The files copied
 * into a new folder and the window's program are both found from the running executable's folder.
 * Failures go back to the caller, and nothing here ends the process.
 */
#include "machine/host/start_up.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef NALVI_DATA_FOLDER
// Appended to ProgramFolder's result, so an override must be relative too: /opt/bin/ gives
// /opt/bin/../share/nalvi.
#define NALVI_DATA_FOLDER "../share/nalvi"
#endif
#ifndef NALVI_WINDOW_PROGRAM
#define NALVI_WINDOW_PROGRAM "../libexec/nalvi/nalvi-window"
#endif

namespace host {

bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    // The lowest free descriptor is this one, as the lower ones are open.
    if (opened != fd) {
      int moved = dup2(opened, fd);
      ::close(opened);
      if (moved != fd) return false;
    }
  }
  return true;
}

bool TerminalAddressesCursor(const char* term) {
  return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

namespace {

// The folder of the running program, with its last "/"; empty when unknown.
std::string ProgramFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string folder(self, size_t(n));
  // For "/usr/bin/nalvi" the last slash is at 8, so erasing from 9 leaves "/usr/bin/". With no
  // slash, npos + 1 wraps to 0 and the result is empty.
  folder.erase(folder.rfind('/') + 1);
  return folder;
}

// Copies `from` to `to` unless `to` exists; a copy cut short goes.
void CopyIfMissing(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  // O_EXCL makes the check and the creation one step. When the file exists, out is negative, so
  // neither the copying nor the unlink below touches it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[16384];
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    for (ssize_t done = 0; ok && n > 0 && done < n;) {
      ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w;
    }
    ok = ok && n > 0;
  }
  ::close(in);
  // A delayed write error can surface at close, so the copy counts as whole only after that
  // succeeds.
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (out >= 0 && !ok) ::unlink(to.c_str());
}

// Makes `path` and the folders above it, as mkdir -p; true when it is a folder.
bool MakeFolders(const std::string& path, mode_t mode) {
  // Starts at 1 to skip the root slash: "/a/b" makes "/a" at 2, then "/a/b" at 4, the end of the
  // string.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    // EEXIST may also mean a plain file of that name; the stat below settles it for the full path.
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool EnterOwnFolder(std::string& error) {
  std::string base;
  const char* data_home = getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = getpwuid(getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') {
      error = "no home folder for nalvi's own folder (HOME is not set)";
      return false;
    }
    base = std::string(home) + "/.local/share";
  }
  // As the desktop's data folders are made: for the user alone.
  if (!MakeFolders(base, 0700)) {
    error = base + ": " + strerror(errno ? errno : ENOTDIR);
    return false;
  }
  const std::string folder = base + "/nalvi";
  bool made = ::mkdir(folder.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) {
    error = folder + ": " + strerror(errno);
    return false;
  }
  // Only the run that creates the folder copies, so a file the user deletes later stays deleted. A
  // failed copy is not reported and does not stop the start.
  if (made) {
    const std::string data = ProgramFolder() + NALVI_DATA_FOLDER + "/";
    for (const char* name : {"softrock.fnt", "pallette.col"})
      CopyIfMissing(data + name, folder + "/" + name);
  }
  if (::chdir(folder.c_str()) != 0) {
    error = folder + ": " + strerror(errno);
    return false;
  }
  return true;
}

std::string WindowProgram(std::string& error) {
  std::string folder = ProgramFolder();
  if (folder.empty()) {
    error = std::string("cannot tell where nalvi is (/proc/self/exe: ") + strerror(errno) + ")";
    return "";
  }
  const std::string installed = folder + NALVI_WINDOW_PROGRAM;
  for (const std::string& path : {installed, folder + "nalvi-window"})
    if (access(path.c_str(), X_OK) == 0) return path;
  error = "the window's program is not installed (no " + installed + ")";
  return "";
}

void StartWindowProgram(char* const* argv, std::string& error) {
  std::string path = WindowProgram(error);
  if (path.empty()) return;
  execv(path.c_str(), argv);
  // Reached only when execv failed, so errno is its reason.
  error = path + ": " + strerror(errno);
}

}  // namespace host
