// Many writes to one INI file put on the disk in one replace: while a batch
// is open for a file, WritePrivateProfileStringA checks each write as usual
// and keeps it, and the profile reads of this process see the file as the
// kept writes change it; Commit applies them, in order, to the newest file
// under the writers' lock and replaces it once, so what other processes
// wrote meanwhile stays. A language file of hundreds of keys so costs one
// read and one write instead of one each.
#pragma once

#include <string>

#include "win32.h"

namespace win32 {

class ProfileBatch {
 public:
  // fileName as the profile functions take it. A batch already open for the
  // same file takes this one's writes; this one then commits nothing.
  explicit ProfileBatch(LPCSTR fileName);
  ~ProfileBatch();  // commits what was not committed
  ProfileBatch(const ProfileBatch&) = delete;
  ProfileBatch& operator=(const ProfileBatch&) = delete;

  // Replaces the file when anything was written; FALSE (GetLastError) when
  // that failed, the old file then stays whole.
  BOOL Commit();

 private:
  std::string path_;
  bool open_ = false;
};

}  // namespace win32
