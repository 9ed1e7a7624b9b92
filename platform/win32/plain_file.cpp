#include "plain_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "types.h"

namespace win32 {
namespace {

// errno of a descriptor that is not a plain file, 0 when it is one.
int NotPlain(int fd, bool noKernelFiles) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (const int error = NotPlainMode(st.st_mode); error != 0) return error;
  if (noKernelFiles) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return errno;
    if (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC) return EACCES;
  }
  return 0;
}

}  // namespace

int NotPlainMode(mode_t mode) { return S_ISREG(mode) ? 0 : S_ISDIR(mode) ? EISDIR : EACCES; }

int OpenPlainFile(const std::string& path, int flags, mode_t mode, bool noKernelFiles) {
  // The name is first held as a path, which opens nothing: only once it is
  // known to be a plain file is the file itself opened, through that hold,
  // so a device driver's open never runs and a FIFO never waits.
  const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
  if (held < 0) {
    if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
    // Not there: made now. Whatever took the name meanwhile is decided on
    // the descriptor, and the open does not wait.
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == ENXIO || errno == ENODEV) errno = EACCES;  // a socket, a FIFO without a reader
      return -1;
    }
    int error = NotPlain(fd, noKernelFiles);
    const int fl = error == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (error == 0 && (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) error = errno;
    if (error != 0) {
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  int error = NotPlain(held, noKernelFiles);
  if (error == 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) error = EEXIST;
  int fd = -1;
  if (error == 0) {
    const int how = (flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW)) | O_NOCTTY | O_CLOEXEC;
    fd = ::open(("/proc/self/fd/" + std::to_string(held)).c_str(), how);
    struct stat was {}, is {};
    if (fd < 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
      // Without /proc, the name once more: what is opened must be what was held.
      fd = ::open(path.c_str(), how | O_NONBLOCK | (flags & O_NOFOLLOW));
      if (fd >= 0 && (::fstat(held, &was) != 0 || ::fstat(fd, &is) != 0 || was.st_dev != is.st_dev ||
                      was.st_ino != is.st_ino || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        fd = -1;
        errno = EACCES;
      }
    }
    if (fd < 0) error = errno;
    else if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) error = errno;
  }
  ::close(held);
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int ReadPlainFile(const std::string& path, std::string& content, std::size_t maxBytes) {
  content.clear();
  const int fd = OpenPlainFile(path, O_RDONLY);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) error = EFBIG;
    else content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[64 * 1024];
  while (error == 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (content.size() + static_cast<std::size_t>(n) > maxBytes) error = EFBIG;  // grown since
      else content.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  ::close(fd);
  if (error != 0) std::string().swap(content);
  return error;
}

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace win32
