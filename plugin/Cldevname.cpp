#include "plugin/Cldevname.h"

#include <cstring>

#include "platform/win32/win32.h"
#include "plugin/Adapter.h"

namespace plugin {

using namespace win32;

namespace {

// The nickname list opens adapters for the moment, shared for reading,
// synchronously, whatever the library's own open flags are.
HANDLE OpenForName(int n, char (&path)[32]) {
  AdapterPath(n, path);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void clDevName::ClearDevNames() {
  for (int i = 0; i < kEntries; ++i) {
    name_[i].clear();
    path_[i].clear();
    kind_[i] = 0;
  }
  count_ = kAdapters;
}

int clDevName::ScanAdapters() {
  ClearDevNames();
  for (int i = 0; i < kAdapters; ++i) {
    char path[32];
    HANDLE h = OpenForName(i, path);
    if (h == INVALID_HANDLE_VALUE) continue;
    path_[i] = path;
    char buffer[9] = {};
    DWORD returned = 0;
    if (DeviceIoControl(h, IOCTL_ADAPTER_GET_NICKNAME, nullptr, 0, buffer, sizeof(stNickName), &returned, nullptr))
      buffer[8] = '\0';
    else
      buffer[0] = '\0';
    std::string name(buffer, strnlen(buffer, sizeof(stNickName)));
    if (name.empty()) name = "Qel-20-" + std::to_string(i);
    name_[i] = name;
    kind_[i] = 1;
    ++count_;
    CloseHandle(h);
  }
  const int result = count_;
  count_ = kAdapters;
  return result;
}

std::string clDevName::GetDevName(int i) const {
  if (i < 0 || i >= count_ || i >= kEntries) return std::string();
  return name_[i];
}

bool clDevName::WriteDevName(int i, const char* name) {
  if (i < 0 || i >= count_ || i >= kAdapters) return false;
  stNickName record{};
  if (name != nullptr) std::memcpy(record.name, name, strnlen(name, sizeof record.name));
  char path[32];
  HANDLE h = OpenForName(i, path);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, IOCTL_ADAPTER_SET_NICKNAME, &record, sizeof record, nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

}  // namespace plugin
