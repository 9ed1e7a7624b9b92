#include "replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace win32 {

bool ReplacingFile::Open(const std::string& target) {
  Abandon();
  error_ = 0;
  target_ = target;
  std::vector<char> name(target.begin(), target.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its terminator
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  temp_ = name.data();
  struct stat st {};
  ::fchmod(fd_, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  return true;
}

bool ReplacingFile::Write(const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0 && fd_ >= 0 && error_ == 0) {
    const ssize_t put = ::write(fd_, p, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {  // a write that makes no progress ends the file
      error_ = put < 0 ? errno : ENOSPC;
      break;
    }
    p += put;
    length -= static_cast<std::size_t>(put);
  }
  return fd_ >= 0 && error_ == 0;
}

namespace {

// The folder entry of a rename reaches the disk only with its folder.
int SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

int SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error != 0 ? error : SyncFolderOf(path);
}

bool ReplacingFile::Commit() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && error_ == 0) error_ = errno;
  if (error_ == 0 && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  if (error_ == 0) error_ = errno;
  Abandon();
  return false;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace win32
