// What the kernel's own parts share and drivers do not see.
#pragma once

#include <mutex>
#include <string>

#include "platform/kernel/wdm.h"

namespace kernel {

// Guards the object namespace, the drivers' device lists and device stacks.
std::recursive_mutex& ObjectLock();
// The key an object name is kept under: lower case, "\DosDevices\" as "\??\".
std::string ObjectKey(const std::string& name);
// The device a symbolic link names, referenced; null when there is none or
// it is being deleted.
DEVICE_OBJECT* ObReferenceDeviceByLink(const std::string& linkName);

}  // namespace kernel
