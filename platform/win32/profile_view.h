// One state of an INI file for reading many keys of it. The profile
// functions check the file on every call (its name converted, a stat, a
// lock); a view checks it once, when it is made, and then answers every read
// exactly as GetPrivateProfileStringA would have answered it at that moment,
// the kept writes of an open ProfileBatch included. A change made later, on
// disk or by this process, is seen by the next view. Views may be made and
// read on several threads at once.
#pragma once

#include <memory>

#include "win32.h"

namespace win32 {

class ProfileView {
 public:
  // fileName as the profile functions take it; null makes every read fail
  // as GetPrivateProfileStringA does without a file name.
  explicit ProfileView(LPCSTR fileName);

  // GetPrivateProfileStringA on the file as the view holds it: the same
  // arguments, result, copy and last error.
  DWORD GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size) const;

 private:
  std::shared_ptr<const void> file_;  // the parsed file, shared with the cache
};

}  // namespace win32
