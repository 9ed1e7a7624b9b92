// A file written beside its target and put in the target's place only when
// every write succeeded, so the target is never seen half-written and a
// failed save leaves the old file whole. Where the file system allows, the
// new file has no name until it is complete, so a save that is killed
// leaves nothing behind; otherwise its temporary name is one that the next
// save of the same target recognises and removes once its owner is gone.
// A target that is a symbolic link stays one: the file it leads to is
// replaced, with the new file made in that file's folder.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

class ReplacingFile {
 public:
  // Whether Commit waits until the new file and its folder entry are on the
  // disk (a save the operator made), or leaves them to the system cache
  // (INI writes, flushed by their callers when it matters).
  enum class Sync { ToDisk, Cached };

  ReplacingFile() = default;
  ~ReplacingFile() { Abandon(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // target is a file-system (UTF-8) path. The new file takes the target's
  // permissions when it exists. False (and Error()) when no temporary file
  // could be made beside it, its links lead round in a loop, or what it
  // leads to is there and is not a plain file (EISDIR for a folder, EACCES
  // for a device node, FIFO or socket).
  bool Open(const std::string& target);
  // Writes everything or marks the file failed.
  bool Write(const void* data, std::size_t length);
  // Puts the file in the target's place; false leaves the target untouched,
  // also when something other than a plain file has taken its name since
  // Open.
  bool Commit(Sync sync = Sync::ToDisk);
  // Drops the temporary file.
  void Abandon();
  // errno of the first failure, 0 when none.
  int Error() const { return error_; }

 private:
  bool Fail(int error);

  std::string target_, temp_;  // temp_: the name while the file has one
  int fd_ = -1;
  int error_ = 0;
};

// The file that path leads to through symbolic links (each relative link
// read from its own folder); a dangling link leads to the name it holds.
// errno (ELOOP for a loop), 0 when found.
int FinalTarget(const std::string& path, std::string& target);

// Held by a writer across its read, change and replace of a file (the INI
// writes), so that writers in other processes wait and each starts from the
// file the one before it left. Readers take no lock: the replace keeps what
// they read whole. target is a final target (FinalTarget); the lock is on
// the file that the name holds when it is taken, or on its folder while
// there is no file yet (the writer that creates it holds the folder).
class ReplaceLock {
 public:
  ReplaceLock() = default;
  ~ReplaceLock() { Unlock(); }
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;

  // Waits until the lock is held; errno when it cannot be taken (ENOENT: no
  // such folder), 0 when held.
  int Lock(const std::string& target);
  void Unlock();

 private:
  int fd_ = -1;
};

// Puts a file and its folder entry on the disk: after a replace, a power cut
// leaves the new file whole. Only a plain file, opened without waiting (a
// FIFO has no writer). errno (EACCES or EISDIR for another kind), 0 when
// done.
int SyncToDisk(const std::string& path);

}  // namespace win32
