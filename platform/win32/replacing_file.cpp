#include "replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "plain_file.h"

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

// errno when what path names now is there but is not a plain file.
int NotPlainName(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? NotPlainMode(st.st_mode) : 0;
}

bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Renames file over target while target is a plain file or not there. The
// look and the replace are one step: the new file takes the target's place
// in one swap, and what the swap took out is checked; a device node, FIFO,
// socket, folder or link that had taken the name meanwhile is swapped back.
// errno, 0 when done. kept is false when file may no longer name the new
// file (a swap back that failed): it must not be removed then.
int RenameOverPlain(const std::string& file, const std::string& target, bool& kept) {
  kept = true;
  for (int tries = 0; tries < 100; ++tries) {
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) {
      if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        const int error = NotPlainName(file);
        if (error == 0) {
          ::unlink(file.c_str());  // the old file
          return 0;
        }
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) kept = false;
        return error;
      }
      if (errno == ENOENT) continue;  // gone meanwhile: the plain rename again
    }
    if (!Unsupported(errno)) return errno;
    // A file system without these renames: the look just before the replace.
    if (const int error = NotPlainName(target); error != 0) return error;
    return ::rename(file.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

}  // namespace

bool ReplacingFile::Open(const std::string& target) {
  Abandon();
  error_ = FinalTarget(target, target_);
  if (error_ != 0) return false;
  // Only a plain file is replaced: a device node, FIFO or socket stays what
  // it is, and nothing is made beside it.
  error_ = NotPlainName(target_);
  if (error_ != 0) return false;
  RemoveStaleTemps(target_);
  // An unnamed file dies with us; it gets a name only when it is complete.
  fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_EX | LOCK_NB);  // held until the file is in place
    return true;
  }
  // A named file is another save's to remove until we hold its lock: one
  // that lost its name in between is made again.
  for (int tries = 0; tries < 100; ++tries) {
    std::string pattern = target_ + std::string(kTempMark) + std::string(kTempLetters, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    struct stat held {}, now {};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &held) == 0 && ::lstat(name.data(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
      temp_ = name.data();
      return true;
    }
    ::close(fd_);
    fd_ = -1;
  }
  error_ = EEXIST;
  return false;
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

int FinalTarget(const std::string& path, std::string& target) {
  target = path;
  // As many links as the system itself follows before it calls it a loop.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= text.size()) continue;  // changed meanwhile: read it again
    const std::string to(text.data(), static_cast<std::size_t>(n));
    if (to.empty()) return ENOENT;
    target = to.front() == '/' || target.find('/') == std::string::npos ? to : FolderOf(target) + "/" + to;
  }
  return ELOOP;
}

int ReplaceLock::Lock(const std::string& target) {
  Unlock();
  for (;;) {
    // Write permission alone is enough to replace a file, so a file we may
    // not read is locked through a descriptor for writing (which never
    // changes it).
    int fd = OpenPlainFile(target, O_RDONLY);
    if (fd < 0 && errno == EACCES) fd = OpenPlainFile(target, O_WRONLY);
    if (fd >= 0) {
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      // A writer that held it before us has put another file in its place:
      // that one is the file to start from.
      struct stat held {}, now {};
      if (::fstat(fd, &held) == 0 && ::stat(target.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
          held.st_ino == now.st_ino) {
        fd_ = fd;
        return 0;
      }
      ::close(fd);
      continue;
    }
    if (errno != ENOENT) return errno;
    // No file yet: the writer that makes it holds its folder meanwhile.
    const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write in but not list cannot be locked; the file is
    // made there unlocked, as it always could be.
    if (dir < 0) return errno == EACCES ? 0 : errno;
    while (::flock(dir, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
      fd_ = dir;
      return 0;
    }
    ::close(dir);  // made meanwhile: lock the file itself
  }
}

void ReplaceLock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int SyncToDisk(const std::string& path) {
  const int fd = OpenPlainFile(path, O_RDONLY);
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
  // Left to the cache, their write-out starts now, as a file system does by
  // itself when a rename replaces a file (ext4) but not for the swap below:
  // a power cut then leaves the old file or the new one, not an empty one.
  if (sync == Sync::Cached) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (temp_.empty() && !LinkIn(fd_, target_, temp_)) return Fail(errno);
  // Renamed while the descriptor still holds its lock: until it is in
  // place, another save takes it for one of a save that was killed.
  bool kept = true;
  if (const int error = RenameOverPlain(temp_, target_, kept); error != 0) {
    if (!kept) temp_.clear();
    return Fail(error);
  }
  temp_.clear();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = errno;
    return false;
  }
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
