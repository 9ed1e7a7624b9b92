/*
 * Backs simulator state with regular files of a fixed size, mapped read-write and shared. Open
 * stats the path first. Only when the path is missing does CreateWhole build a zero-filled buffer,
 * let init fill it, write and fsync it to a uniquely named temporary, hard-link that into place
 * and remove the temporary. Open then reopens the path, insists on a regular file of exactly the
 * requested size, maps it and closes the descriptor, since the mapping does not need it; the
 * destructor unmaps. MakeFolders creates each slash-separated prefix of a path in turn.
 */
#include "platform/sim/store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {
namespace {

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Loops because write may accept fewer than n bytes; an EINTR retries, while any other error
// returns false with errno left for the caller's message.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Writes the file aside and links it into place; losing the race to another
// process that made it first is fine, its file is as good.
bool CreateWhole(const std::string& path, std::size_t size, const std::function<void(std::uint8_t*)>& init,
                 std::string* error) {
  static std::atomic<unsigned> counter{0};
  // The pid plus a per-process counter keep temporary names apart across processes and across
  // threads of this one, and O_EXCL refuses any name that still exists.
  std::string temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = Errno("cannot create", temp);
    return false;
  }
  std::vector<std::uint8_t> content(size, 0);
  if (init) init(content.data());
  bool ok = WriteAll(fd, content.data(), content.size()) && ::fsync(fd) == 0;
  if (!ok) *error = Errno("cannot write", temp);
  ::close(fd);
  // EEXIST counts as success; the temporary is unlinked below on every path that opened it, so
  // only the linked name remains.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    *error = Errno("cannot create", path);
    ok = false;
  }
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::size_t size,
                                             const std::function<void(std::uint8_t*)>& init, std::string* error) {
  std::string ignored;
  // error may be null; messages then go to a local and are dropped.
  if (!error) error = &ignored;
  if (size == 0) {
    *error = "empty file " + path;
    return nullptr;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = Errno("cannot open", path);
      return nullptr;
    }
    // Only ENOENT leads to creation; the open and checks below then apply equally to a file
    // another process linked first.
    if (!CreateWhole(path, size, init, error)) return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno("cannot open", path);
    return nullptr;
  }
  // A size mismatch fails rather than resizing: for example, an existing 4096-byte file opened
  // with size 8192 is rejected here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != size) {
    ::close(fd);
    *error = path + " is not a file of " + std::to_string(size) + " bytes";
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    *error = Errno("cannot map", path);
    return nullptr;
  }
  std::unique_ptr<MappedFile> file(new MappedFile);
  file->path_ = path;
  file->data_ = static_cast<std::uint8_t*>(p);
  file->size_ = size;
  return file;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

bool MakeFolders(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "no folder given";
    return false;
  }
  std::string part;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 turns "a/b/c" into the parts "a", "a/b", "a/b/c" and keeps a leading
    // slash, so "/x" yields "/x".
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (part.empty()) continue;
    // EEXIST is tolerated for every part, even where that name is not a folder; the stat below
    // catches the final path not being one.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = Errno("cannot make folder", part);
      return false;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace sim
