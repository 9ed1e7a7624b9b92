// A small file system of its own (a tmpfs mounted on a scratch folder), to
// be filled up: what a save does when the disk is full. Mounting needs the
// right to mount (root); without it Mounted() is false and Why() says why.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"

namespace klt_test {

class SmallDisk {
 public:
  explicit SmallDisk(const char* size = "64k") : dir_("klt-small-disk") {
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (dir_.Path().empty()) {
      why_ = "no scratch folder";
    } else if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::vector<std::string> List() const { return dir_.List(); }

  // Takes every free block with one file under name; true when the disk
  // then said it was full.
  bool Fill(const std::string& name = "filler") {
    const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    int error = 0;
    for (;;) {
      if (::write(fd, block.data(), block.size()) < 0) {
        error = errno;
        break;
      }
    }
    // The last part of a block may still fit.
    while (::write(fd, block.data(), 1) == 1) {
    }
    ::close(fd);
    return error == ENOSPC;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace klt_test
