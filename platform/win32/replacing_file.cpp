#include "replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace win32 {
namespace {

// A temporary file is named after its target: the target's name, ".tmp" and
// six letters or digits.
constexpr std::string_view kTempMark = ".tmp";
constexpr std::size_t kTempLetters = 6;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsTempNameOf(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + kTempMark.size() + kTempLetters) return false;
  if (name.substr(0, target.size()) != target || name.substr(target.size(), kTempMark.size()) != kTempMark) return false;
  for (char c : name.substr(target.size() + kTempMark.size()))
    if (!IsLetterOrDigit(c)) return false;
  return true;
}

std::string TempNameFor(const std::string& target) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kTempLetters] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Only a name that is taken is lost: linking retries.
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < kTempLetters; ++i) random[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string name = target + std::string(kTempMark);
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// Temporary files of earlier saves of target that were killed before they
// ended. A save that is still running holds its file locked, so only the
// files whose owner is gone are removed, and only our own.
void RemoveStaleTemps(const std::string& target) {
  const std::string name = NameOf(target);
  if (name.empty()) return;
  DIR* dir = ::opendir(FolderOf(target).c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempNameOf(entry->d_name, name)) continue;
    const int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dirFd, entry->d_name, O_RDONLY | how);
    if (fd < 0 && errno == EACCES) fd = ::openat(dirFd, entry->d_name, O_WRONLY | how);
    if (fd < 0) continue;
    struct stat st {}, now {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// The folder entry of a rename reaches the disk only with its folder.
int SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Gives the unnamed file fd a temporary name beside target.
bool LinkIn(int fd, const std::string& target, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int tries = 0; tries < 100; ++tries) {
    name = TempNameFor(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, the descriptor itself (where the system lets us).
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

}  // namespace

bool ReplacingFile::Open(const std::string& target) {
  Abandon();
  error_ = 0;
  target_ = target;
  RemoveStaleTemps(target);
  // An unnamed file dies with us; it gets a name only when it is complete.
  fd_ = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::string pattern = target + std::string(kTempMark) + std::string(kTempLetters, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    temp_ = name.data();
  }
  ::flock(fd_, LOCK_EX | LOCK_NB);  // held until the file is in place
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

int SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error != 0 ? error : SyncFolderOf(path);
}

bool ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error;
  Abandon();
  return false;
}

bool ReplacingFile::Commit(Sync sync) {
  if (fd_ < 0) return false;
  if (error_ != 0) return Fail(error_);
  struct stat st {};
  ::fchmod(fd_, ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  // The new contents are on the disk before they replace the old ones.
  if (sync == Sync::ToDisk && ::fsync(fd_) != 0) return Fail(errno);
  if (temp_.empty() && !LinkIn(fd_, target_, temp_)) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  if (sync == Sync::ToDisk) {
    if (const int error = SyncFolderOf(target_); error != 0) {
      error_ = error;
      return false;
    }
  }
  return true;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace win32
