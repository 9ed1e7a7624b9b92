// The registry stand-in: keys holding DWORD values, under names such as
// "\Registry\Machine\System\CurrentControlSet\Services\KltUsbDrv\Parameters".
// Names match regardless of case. It starts empty; whoever installs a
// driver (or a test) puts its values in.
#pragma once

#include <string>

#include "platform/kernel/wdm.h"

namespace kernel {

namespace registry {
// Creates the key (and its parents) when missing.
void CreateKey(const std::string& keyPath);
void SetDword(const std::string& keyPath, const std::string& valueName, ULONG value);
// Removes the key with its values and subkeys; false when it did not exist.
bool DeleteKey(const std::string& keyPath);
bool KeyExists(const std::string& keyPath);
}  // namespace registry

// A key opened for reading, as a driver sees it.
class RegistryKey {
 public:
  // Opens parent + "\" + subkey (subkey may be empty).
  RegistryKey(const std::string& parentPath, const std::string& subkey);
  // STATUS_SUCCESS when the key exists, else STATUS_OBJECT_NAME_NOT_FOUND.
  NTSTATUS LastError() const { return status_; }
  // STATUS_OBJECT_NAME_NOT_FOUND when the value is missing (value unchanged).
  NTSTATUS QueryValue(const std::string& valueName, ULONG* value) const;
  void Close() { status_ = STATUS_OBJECT_NAME_NOT_FOUND; }

 private:
  std::string path_;
  NTSTATUS status_;
};

}  // namespace kernel
