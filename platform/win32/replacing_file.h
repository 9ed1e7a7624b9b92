// A file written beside its target and put in the target's place only when
// every write succeeded, so the target is never seen half-written and a
// failed save leaves the old file whole. Where the file system allows, the
// new file has no name until it is complete, so a save that is killed
// leaves nothing behind; otherwise its temporary name is one that the next
// save of the same target recognises and removes once its owner is gone.
// A target that is a symbolic link stays one: the file it leads to is
// replaced, with the new file made in that file's folder. The new file
// keeps what the old one was (owner and group where the saver may set them,
// mode, ACL, extended attributes; set-id bits only on a file that kept its
// owner and group); a new target is made as any new file is.
#pragma once

#include <cstddef>
#include <string>

#include "types.h"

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

  // target is a file-system (UTF-8) path. False (and Error()) when
  // CheckReplace refuses it or no temporary file could be made beside it.
  bool Open(const std::string& target);
  // Writes everything or marks the file failed.
  bool Write(const void* data, std::size_t length);
  // Gives the file what the target has and puts it in the target's place.
  // False leaves the target untouched, also when something other than a
  // plain file has taken its name since Open, unless Replaced(): then the
  // new file is in place but could not be closed or, with Sync::ToDisk, its
  // folder entry not synced.
  bool Commit(Sync sync = Sync::ToDisk);
  // Drops the temporary file.
  void Abandon();
  // errno of the first failure, 0 when none; ReplaceErrorCode says it as a
  // Windows error.
  int Error() const { return error_; }
  // Whether the last Commit put the new file in the target's place.
  bool Replaced() const { return replaced_; }

 private:
  bool Fail(int error);

  std::string target_, temp_;  // temp_: the name while the file has one
  int fd_ = -1;
  int error_ = 0;
  bool replaced_ = false;
};

// Whether the file that path leads to (through symbolic links) may be
// replaced: the one answer for every writer. errno, 0 when it may, also
// when there is none yet: ELOOP for links in a loop; EISDIR for a folder;
// EACCES for a device node, FIFO or socket, for a file without write
// permission for anyone (read-only to root too) and for one that the
// saver may not write.
int CheckReplace(const std::string& path);

// The Windows error for an errno of CheckReplace, the replacing file or the
// replace lock: the one mapping that their callers report.
DWORD ReplaceErrorCode(int error);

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
// leaves the new file whole. Done only when the file that path names on
// return is the one synced: a file replaced meanwhile is synced in its
// turn, then under the file's replace lock (writers of other files never
// wait). path is a final target (FinalTarget). Only a plain file, and nothing else is ever opened (a device
// driver's open never runs, a FIFO never waits). errno (EACCES or EISDIR
// for another kind), 0 when done.
int SyncToDisk(const std::string& path);

}  // namespace win32
