#include "replacing_file.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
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
    static std::atomic<unsigned> counter{0};
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < kTempLetters; ++i) random[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string name = target + std::string(kTempMark);
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// A descriptor of a plain file for looking at it and locking it: for
// reading where we may, else for writing (write permission alone is enough
// to replace a file, and such a descriptor changes nothing).
int OpenToLook(const std::string& path, int flags = 0) {
  int fd = OpenPlainFile(path, O_RDONLY | flags);
  if (fd < 0 && errno == EACCES) fd = OpenPlainFile(path, O_WRONLY | flags);
  return fd;
}

// Temporary files of earlier saves of target that were killed before they
// ended, the saver's own or, as a temporary is given the target's owner
// before it is named, the target owner's. A save that is still running
// holds its file locked, so only the files whose save is gone are removed,
// where the folder lets us. A file of anyone else, or one with another
// name too, is no temporary of ours, whatever it is called.
void RemoveStaleTemps(const std::string& target) {
  const std::string name = NameOf(target), folder = FolderOf(target);
  if (name.empty()) return;
  struct stat owner {};
  const bool hasOwner = ::stat(target.c_str(), &owner) == 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTempNameOf(entry->d_name, name)) continue;
    const int fd = OpenToLook(folder + "/" + entry->d_name, O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {}, now {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 1 &&
        (st.st_uid == ::geteuid() || (hasOwner && st.st_uid == owner.st_uid)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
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

// What the final target names now, checked before it is replaced. exists:
// whether there is anything. errno, 0 when it may be replaced.
int CheckFinal(const std::string& target, bool& exists) {
  struct stat st {};
  exists = ::lstat(target.c_str(), &st) == 0;
  if (!exists) return errno == ENOENT ? 0 : errno;
  if (const int error = NotPlainMode(st.st_mode); error != 0) return error;
  // Without write permission for anyone the file is read-only for every
  // saver, root too, as a read-only attribute is; else the saver's own
  // rights decide (its effective ids, the ACL), as opening it would.
  if ((st.st_mode & 0222) == 0) return EACCES;
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Extended attributes that go with the file's contents: all but the ACL
// (copied with the permissions) and what the system keeps for itself; a
// file capability only where set-id bits may stay, as it is one by
// another name.
int CopyAttribute(const char* name, error_context* context) { return ::attr_copy_check_permissions(name, context); }
// libattr reads its rules for that on first use, unlocked: once, before any
// two saves can ask at the same time.
void LoadAttributeRules() {
  static std::once_flag once;
  std::call_once(once, [] { ::attr_copy_check_permissions("user.", nullptr); });
}
int CopyAttributeButCapability(const char* name, error_context* context) {
  return std::strcmp(name, "security.capability") != 0 && ::attr_copy_check_permissions(name, context);
}

// Gives the new file fd what the file that target names has: owner and
// group where the saver may set them, the ACL, the mode and the extended
// attributes. Set-id bits stay only on a file that kept its owner and its
// group: they were the owner's to give, and could be given again. All of it
// happens before the new file has a name (or while its name is a private
// temporary one), so it never shows wider rights than the old file. errno,
// 0 when done or when there is no file.
int TakeOver(int fd, const std::string& target) {
  const int old = OpenToLook(target, O_NOFOLLOW);
  if (old < 0) return errno == ENOENT ? 0 : errno;
  struct stat was {}, is {};
  int error = ::fstat(old, &was) == 0 && ::fstat(fd, &is) == 0 ? 0 : errno;
  bool ownerKept = is.st_uid == was.st_uid, groupKept = is.st_gid == was.st_gid;
  if (error == 0 && !(ownerKept && groupKept)) {
    if (::fchown(fd, was.st_uid, was.st_gid) == 0) {
      ownerKept = groupKept = true;
    } else if (errno != EPERM) {
      error = errno;
    } else if (!groupKept) {
      // Not the owner's: a saver in the file's group still keeps the group.
      if (::fchown(fd, static_cast<uid_t>(-1), was.st_gid) == 0) groupKept = true;
      else if (errno != EPERM) error = errno;
    }
  }
  const bool setIdKept = ownerKept && groupKept;
  // The ACL with the permission bits it implies, then the mode exactly.
  if (error == 0 && ::perm_copy_fd(target.c_str(), old, target.c_str(), fd, nullptr) != 0) error = errno ? errno : EPERM;
  if (error == 0 && ::fchmod(fd, was.st_mode & (setIdKept ? 07777 : 0777)) != 0) error = errno;
  // What the file system or the saver's rights refuse is left off.
  if (error == 0) LoadAttributeRules();
  if (error == 0)
    ::attr_copy_fd(target.c_str(), old, target.c_str(), fd, setIdKept ? CopyAttribute : CopyAttributeButCapability,
                   nullptr);
  ::close(old);
  return error;
}

// Renames file over target while what target names is a plain file or
// nothing, looked at just before. Nothing that stood at the name is moved
// under another name, so a stop at any point leaves the name with what it
// held or with the new file, and the answer is the rename's. (A rename has
// no test of what it replaces: a node made at the name in the instant
// between the look and the rename is replaced as a file would be.) errno,
// 0 when done.
int RenameOverPlain(const std::string& file, const std::string& target) {
  if (const int error = NotPlainName(target); error != 0) return error;
  return ::rename(file.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int CheckReplace(const std::string& path) {
  std::string target;
  bool exists = false;
  const int error = FinalTarget(path, target);
  return error != 0 ? error : CheckFinal(target, exists);
}

DWORD ReplaceErrorCode(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_PATH_NOT_FOUND;  // a replace makes its file: only its folder can be missing
    case EIO: return ERROR_WRITE_FAULT;
    default: return ErrorFromErrno(error);
  }
}

bool ReplacingFile::Open(const std::string& target) {
  Abandon();
  replaced_ = false;
  error_ = FinalTarget(target, target_);
  bool exists = false;
  if (error_ == 0) error_ = CheckFinal(target_, exists);
  if (error_ != 0) return false;
  RemoveStaleTemps(target_);
  // An unnamed file dies with us; it gets a name only when it is complete
  // and has what the file it replaces has. It is made as any new file is
  // (0666 less the umask, or the folder's default ACL), which is what it
  // keeps when there is nothing to replace.
  fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_EX | LOCK_NB);  // held until the file is in place
    return true;
  }
  // A named file is private while it may show what a file of narrower
  // rights will hold. It is another save's to remove until we hold its
  // lock: one that lost its name in between is made again.
  const mode_t mode = exists ? 0600 : 0666;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = TempNameFor(target_);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return false;
    }
    struct stat held {}, now {};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &held) == 0 && ::lstat(name.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
      temp_ = name;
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
    int fd = OpenToLook(target);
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
  // A writer may replace the file while it is synced: then the file that
  // the name holds now is the one to sync, until the name holds the file
  // that was synced. The descriptor is held meanwhile, so its inode number
  // cannot name another file. A round that a writer overtook is followed by
  // one under the file's replace lock, so that writers of this file (and of
  // no other) wait for one sync and a busy writer cannot keep it going.
  ReplaceLock lock;
  for (int round = 0; round < 100; ++round) {
    if (round == 1) {
      if (const int error = lock.Lock(path); error != 0) return error;
    }
    const int fd = OpenToLook(path);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (error == 0) error = SyncFolderOf(path);
    struct stat synced {}, now {};
    if (error == 0 && (::fstat(fd, &synced) != 0 || ::stat(path.c_str(), &now) != 0)) error = errno;
    ::close(fd);
    if (error != 0) return error;
    if (synced.st_dev == now.st_dev && synced.st_ino == now.st_ino) return 0;
  }
  return EAGAIN;
}

bool ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error;
  Abandon();
  return false;
}

bool ReplacingFile::Commit(Sync sync) {
  if (fd_ < 0) return false;
  if (error_ != 0) return Fail(error_);
  if (const int error = TakeOver(fd_, target_); error != 0) return Fail(error);
  // The new contents are on the disk before they replace the old ones.
  if (sync == Sync::ToDisk && ::fsync(fd_) != 0) return Fail(errno);
  // Left to the cache, their write-out starts now, as ext4 does by itself
  // when a rename replaces a file but other file systems do not: a power
  // cut then leaves the old file or the new one, not an empty one.
  if (sync == Sync::Cached) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (temp_.empty() && !LinkIn(fd_, target_, temp_)) return Fail(errno);
  // Renamed while the descriptor still holds its lock: until it is in
  // place, another save takes it for one of a save that was killed.
  if (const int error = RenameOverPlain(temp_, target_); error != 0) return Fail(error);
  replaced_ = true;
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
