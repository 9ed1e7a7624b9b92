// A file written beside its target under a temporary name and renamed over
// the target only when every write and the close succeeded, so the target is
// never seen half-written and a failed save leaves the old file whole.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Abandon(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // target is a file-system (UTF-8) path. The new file takes the target's
  // permissions when it exists. False (and Error()) when no temporary file
  // could be made beside it.
  bool Open(const std::string& target);
  // Writes everything or marks the file failed.
  bool Write(const void* data, std::size_t length);
  // Closes and renames over the target; false leaves the target untouched.
  bool Commit();
  // Drops the temporary file.
  void Abandon();
  // errno of the first failure, 0 when none.
  int Error() const { return error_; }

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int error_ = 0;
};

// Puts a file and its folder entry on the disk: after a replace, a power cut
// leaves the new file whole. errno, 0 when done.
int SyncToDisk(const std::string& path);

}  // namespace win32
