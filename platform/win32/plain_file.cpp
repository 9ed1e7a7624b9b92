#include "plain_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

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
  const bool truncate = (flags & O_TRUNC) != 0;
  // Not blocking and not taking a terminal: the open of a FIFO or a tty
  // returns at once, and the descriptor says what it is.
  const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // Only what is no plain file refuses the open itself this way: a
    // socket, a FIFO without a reader, a device without its driver.
    if (errno == ENXIO || errno == ENODEV) errno = EACCES;
    return -1;
  }
  int error = NotPlain(fd, noKernelFiles);
  if (error == 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) error = errno;
  }
  if (error != 0) {
    ::close(fd);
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
