#include "machine/host/start_up.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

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

}  // namespace host
