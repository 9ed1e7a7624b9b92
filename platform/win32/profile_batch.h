// Many writes to one INI file put on the disk in one replace: while a batch
// is open for a file, WritePrivateProfileStringA changes a copy in memory
// (each write with its usual rules and checks) and the profile reads of this
// process see that copy; Commit writes the file once. A language file of
// hundreds of keys so costs one read and one write instead of one each.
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
