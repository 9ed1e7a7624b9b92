// The seam between the user-mode calls and the I/O manager: a path of the
// form "\\.\Name" opens a device through whatever namespace is installed
// here. Without one, device paths fail to open as a missing device does.
#pragma once

#include <memory>
#include <string>

#include "types.h"

namespace win32 {

// One request in flight. The I/O manager calls Complete exactly once, from
// any thread, when the request ends; the buffers of the request stay valid
// until then.
class IoCompletion {
 public:
  virtual ~IoCompletion() = default;
  virtual void Complete(DWORD error, DWORD bytes) = 0;
};
using IoCompletionPtr = std::shared_ptr<IoCompletion>;

// A device opened through the namespace. Destroying it closes it (cleanup
// and close); requests still pending then complete with an error.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  virtual void Read(void* buffer, DWORD length, IoCompletionPtr done) = 0;
  virtual void Write(const void* buffer, DWORD length, IoCompletionPtr done) = 0;
  virtual void Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                       IoCompletionPtr done) = 0;
  // CancelIo: pending requests of this open should complete soon, with an
  // error. The default does nothing (requests end by themselves).
  virtual void Cancel() {}
};

class DeviceNamespace {
 public:
  virtual ~DeviceNamespace() = default;
  // name is the part after "\\.\". On failure returns null and sets *error.
  virtual std::unique_ptr<DeviceFile> Open(const std::string& name, DWORD access, DWORD flags, DWORD* error) = 0;
};

// Installs the namespace that device paths go to (null removes it). The
// namespace must outlive every device handle opened through it.
void SetDeviceNamespace(DeviceNamespace* ns);
DeviceNamespace* GetDeviceNamespace();

}  // namespace win32
