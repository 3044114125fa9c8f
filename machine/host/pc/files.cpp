// DOS file services over POSIX, in the PC's current directory
// (pc.config.directory_fd). Handles count from 5 as on DOS, where 0 to 4 are
// the standard devices; each maps to a host descriptor. A call that fails or
// moves fewer bytes than asked leaves the reason in words.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "machine/host/pc/pc.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t kOk = 0;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kWriteProtected = 150;  // device error 0
constexpr uint16_t kDriveNotReady = 152;   // device error 2
constexpr uint16_t kGeneralFailure = 162;  // device error 12

constexpr uint16_t kFirstHandle = 5;
constexpr uint16_t kHandleLimit = 20;  // a process's handle table under DOS

// Host errors as DOS reports them:
//   ENOENT                                        2  file not found
//   ENOTDIR ENAMETOOLONG                          3  path not found
//   EMFILE ENFILE                                 4  too many open files
//   EACCES EPERM EISDIR ELOOP ETXTBSY EEXIST      5  access denied
//   EBADF                                         6  invalid handle
//   EROFS                                       150  write-protected disk
//   ENXIO ENODEV ENOMEDIUM                      152  drive not ready
//   EIO and every other error                   162  general failure
uint16_t DosError(int error) {
  struct Mapping {
    int error;
    uint16_t dos;
  };
  static constexpr Mapping kTable[] = {
      {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},
      {ENAMETOOLONG, kPathNotFound}, {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
      {ELOOP, kAccessDenied},      {ETXTBSY, kAccessDenied},
      {EEXIST, kAccessDenied},     {EBADF, kInvalidHandle},
      {EROFS, kWriteProtected},    {ENXIO, kDriveNotReady},
      {ENODEV, kDriveNotReady},    {ENOMEDIUM, kDriveNotReady},
  };
  for (const Mapping& m : kTable)
    if (m.error == error) return m.dos;
  return kGeneralFailure;
}

// A full disk is a short write, not an error: the caller sees fewer bytes.
bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A file grown past the size limit must give a short write, not a signal.
// Set before every file that may be written, unless a frontend answers the
// signal itself (it tells the kernel's from one sent with kill).
void IgnoreFileSizeSignal() {
  struct sigaction old {};
  sigaction(SIGXFSZ, nullptr, &old);
  if (old.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
}

// The DOS read-only attribute is a file with no write permission for anyone;
// decided from the mode so that it holds for a privileged user too.
bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

host::Pc& pc() { return *host::the_pc; }

// Each file service starts with no failure of its own.
void Forget() { pc().failure = {}; }

// Notes why a call failed or fell short, in words: the host's call and its
// errno, or our own reason when the refusal is ours (host_error 0).
void Note(const char* call, const char* name, int host_error, const char* reason) {
  host::Pc::FileFailure& f = pc().failure;
  f.name = name ? name : "";
  if (host_error != 0) {
    f.reason = call;
    f.reason += ": ";
    f.reason += strerror(host_error);
  } else {
    f.reason = reason;
  }
}

// Notes a failure and passes its number on.
uint16_t Failed(uint16_t dos_error, const char* call, const char* name, int host_error,
                const char* reason = "") {
  Note(call, name, host_error, reason);
  return dos_error;
}

uint16_t FailedCall(const char* call, const char* name, int host_error) {
  return Failed(DosError(host_error), call, name, host_error);
}

// What a name that is no plain file is, in words.
const char* Kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISLNK(st.st_mode)) return "a symbolic link, which is not followed";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a file";
  return "not a plain file";
}

const char* HandleName(uint16_t handle) {
  auto at = pc().handle_names.find(handle);
  return at == pc().handle_names.end() ? "" : at->second.c_str();
}

// The lowest free handle, as DOS gives them.
uint16_t FreeHandle(const host::Pc& p) {
  uint16_t handle = kFirstHandle;
  while (p.handles.count(handle)) ++handle;
  return handle;
}

uint16_t AddHandle(int fd, const char* name, uint16_t& handle) {
  host::Pc& p = pc();
  uint16_t free_handle = FreeHandle(p);
  if (free_handle >= kHandleLimit) {
    ::close(fd);
    return Failed(kTooManyOpenFiles, "open", name, 0, "all 15 of the program's handles are in use");
  }
  // Opened non-blocking so that a FIFO cannot stall the open; files block.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  p.handles[free_handle] = fd;
  p.handle_names[free_handle] = name;
  handle = free_handle;
  return kOk;
}

int Descriptor(uint16_t handle) {
  auto at = pc().handles.find(handle);
  return at == pc().handles.end() ? -1 : at->second;
}

// Refuses (5) an existing name that is not a plain writable file.
uint16_t CheckCreateTarget(const struct stat& st, const char* name) {
  if (!S_ISREG(st.st_mode)) return Failed(kAccessDenied, "open", name, 0, Kind(st));
  if (ReadOnly(st)) return Failed(kAccessDenied, "open", name, 0, "the file is read-only");
  return kOk;
}

}  // namespace

namespace machine {

// Create or truncate. An existing name is taken over only when it is a plain
// file with a write bit; a symbolic link is never followed, so nothing is
// written through one.
uint16_t dos_create(const char* name, uint16_t& handle) {
  Forget();
  if (!name || !name[0]) return Failed(kFileNotFound, "open", "", 0, "the name is empty");
  IgnoreFileSizeSignal();
  int dir = pc().config.directory_fd;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A name that vanishes or appears between the steps is tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = openat(dir, name, kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return AddHandle(fd, name, handle);
    if (errno != EEXIST) return FailedCall("open", name, errno);

    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return FailedCall("stat", name, errno);
    }
    if (uint16_t refused = CheckCreateTarget(st, name)) return refused;
    fd = openat(dir, name, kFlags);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return FailedCall("open", name, errno);
    }
    if (fstat(fd, &st) != 0) {
      int error = errno;
      ::close(fd);
      return Failed(kAccessDenied, "stat", name, error);
    }
    if (uint16_t refused = CheckCreateTarget(st, name)) {
      ::close(fd);
      return refused;
    }
    if (ftruncate(fd, 0) != 0) {
      int error = errno;
      ::close(fd);
      return FailedCall("truncate", name, error);
    }
    return AddHandle(fd, name, handle);
  }
  return Failed(kAccessDenied, "open", name, 0, "the name kept changing while it was opened");
}

// Open an existing file: access 0 read, 1 write, 2 read and write (the upper
// bits of the access byte, sharing modes, are not modelled).
uint16_t dos_open(const char* name, uint8_t access, uint16_t& handle) {
  Forget();
  if (!name || !name[0]) return Failed(kFileNotFound, "open", "", 0, "the name is empty");
  int mode;
  switch (access & 7) {
    case 0: mode = O_RDONLY; break;
    case 1: mode = O_WRONLY; break;
    case 2: mode = O_RDWR; break;
    default: return Failed(kInvalidAccessCode, "open", name, 0, "no such access mode");
  }
  if (mode != O_RDONLY) IgnoreFileSizeSignal();
  // The files opened here are data files, and data files are plain files:
  // a FIFO, a terminal or another device counts as not there. Looked at
  // before it is opened, so that opening one has no effect on it; and the
  // open itself cannot block.
  struct stat st;
  if (fstatat(pc().config.directory_fd, name, &st, 0) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    return Failed(kFileNotFound, "open", name, 0, Kind(st));
  int fd = openat(pc().config.directory_fd, name, mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FailedCall("open", name, errno);
  if (fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return FailedCall("stat", name, error);
  }
  if (S_ISDIR(st.st_mode) || (mode != O_RDONLY && ReadOnly(st))) {
    ::close(fd);
    return Failed(kAccessDenied, "open", name, 0,
                  S_ISDIR(st.st_mode) ? "a directory" : "the file is read-only");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failed(kFileNotFound, "open", name, 0, Kind(st));
  }
  return AddHandle(fd, name, handle);
}

uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  Forget();
  done = 0;
  int fd = Descriptor(handle);
  if (fd < 0) return Failed(kInvalidHandle, "read", "", 0, "no file has this handle");
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY)
    return Failed(kAccessDenied, "read", HandleName(handle), 0, "the file is open for writing only");
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd, bytes + done, count - done);
    if (n > 0) {
      done = uint16_t(done + n);
    } else if (n == 0) {
      break;  // end of file: a short count, no error
    } else if (errno != EINTR) {
      return FailedCall("read", HandleName(handle), errno);
    }
  }
  if (done < count) {
    // No error of DOS's, but what the caller may stop for.
    std::string reason = "read ";
    reason += std::to_string(done) + " of " + std::to_string(count) + " bytes";
    Note("read", HandleName(handle), 0, reason.c_str());
  }
  return kOk;
}

// A write of 0 bytes sets the file's size to the current position, as on DOS.
// pc.disk_left models a nearly full disk: only the bytes that fit are written.
uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
  Forget();
  done = 0;
  host::Pc& p = pc();
  int fd = Descriptor(handle);
  if (fd < 0) return Failed(kInvalidHandle, "write", "", 0, "no file has this handle");
  const char* name = HandleName(handle);
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
    return Failed(kAccessDenied, "write", name, 0, "the file is open for reading only");

  off_t position = lseek(fd, 0, SEEK_CUR);
  if (count == 0) {
    if (position >= 0 && ftruncate(fd, position) != 0 && !DiskFull(errno))
      return FailedCall("truncate", name, errno);
    return kOk;
  }

  // Bytes over existing ones take no new space; only growth counts.
  uint16_t allowed = count;
  int64_t old_size = 0;
  if (p.disk_left >= 0) {
    struct stat st;
    if (position < 0 || fstat(fd, &st) != 0) return FailedCall("stat", name, errno);
    old_size = st.st_size;
    int64_t overwrite = std::clamp<int64_t>(old_size - position, 0, count);
    allowed = uint16_t(std::min<int64_t>(count, overwrite + p.disk_left));
  }

  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int full_error = 0;
  while (done < allowed) {
    ssize_t n = ::write(fd, bytes + done, allowed - done);
    if (n > 0) {
      done = uint16_t(done + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || DiskFull(errno)) {
      full_error = n < 0 ? errno : 0;
      break;  // the disk is full: a short count, no error
    } else {
      return FailedCall("write", name, errno);
    }
  }
  if (done < count) Note("write", name, full_error, "no space is left on the disk");

  if (p.disk_left >= 0) {
    int64_t grown = std::max<int64_t>(0, position + done - old_size);
    p.disk_left = std::max<int64_t>(0, p.disk_left - grown);
  }
  return kOk;
}

uint16_t dos_close(uint16_t handle) {
  Forget();
  host::Pc& p = pc();
  auto at = p.handles.find(handle);
  if (at == p.handles.end()) return Failed(kInvalidHandle, "close", "", 0, "no file has this handle");
  int fd = at->second;
  std::string name = HandleName(handle);
  p.handles.erase(at);
  p.handle_names.erase(handle);
  // The descriptor is gone even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) return FailedCall("close", name.c_str(), errno);
  return kOk;
}

const char* failed_file_name() { return pc().failure.name.c_str(); }
const char* failure_reason() { return pc().failure.reason.c_str(); }

}  // namespace machine

