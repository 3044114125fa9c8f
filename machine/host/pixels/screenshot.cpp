/*
 * Renders and encodes the screen in memory first, then tries numbered names in turn until one can
 * be created, so a file exists only once its contents are ready.
 */
#include "machine/host/pixels/screenshot.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "machine/host/pixels/png.h"
#include "machine/host/pixels/screen.h"

namespace host::pixels {

std::string SaveScreenshot(const Pc& pc, int64_t frame, const std::string& directory,
                           std::string& error) {
  std::vector<uint8_t> rgba(size_t(kMaxWidth) * kMaxHeight * 4);
  ScreenSize size = RenderScreen(pc, frame, rgba.data());
  std::string png = EncodePng(rgba.data(), size.width, size.height);
  std::string base = directory.empty() ? "." : directory;
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    snprintf(name, sizeof name, "/nalvi_%04d.png", n);
    std::string path = base + name;
    // O_EXCL: a name another program took meanwhile is never overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name moves on to the next number; any other failure, such as a missing
    // directory, would repeat for every name.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = path + ": " + strerror(errno);
      return "";
    }
    size_t done = 0;
    // A write may take only part of the data, so the loop continues from `done`.
    while (done < png.size()) {
      ssize_t n_written = ::write(fd, png.data() + done, png.size() - done);
      if (n_written < 0 && errno == EINTR) continue;
      if (n_written <= 0) break;
      done += size_t(n_written);
    }
    int write_errno = done == png.size() ? 0 : errno ? errno : ENOSPC;
    // Some file systems report a failed write only at close. An earlier error is kept, and either
    // one removes the incomplete file.
    if (::close(fd) != 0 && write_errno == 0) write_errno = errno;
    if (write_errno != 0) {
      ::unlink(path.c_str());
      error = path + ": " + strerror(write_errno);
      return "";
    }
    return path;
  }
  error = base + ": no free name from nalvi_0001.png to nalvi_9999.png";
  return "";
}

}  // namespace host::pixels
