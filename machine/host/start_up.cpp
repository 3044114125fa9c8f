#include "machine/host/start_up.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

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

std::string WindowProgram(std::string& error) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    error = std::string("cannot tell where nalvi is (/proc/self/exe: ") + strerror(errno) + ")";
    return "";
  }
  std::string folder(self, size_t(n));
  folder.erase(folder.rfind('/') + 1);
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
  error = path + ": " + strerror(errno);
}

}  // namespace host
