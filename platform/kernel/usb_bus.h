// The USB bus: one physical device object per device of the USB host, which
// carries out the URBs its function driver sends down as calls on the device.
#pragma once

#include "platform/kernel/wdm.h"
#include "platform/usb/usb_host.h"

namespace kernel::bus {

// Creates the physical device object of device (unnamed).
NTSTATUS CreatePdo(const usb::DevicePtr& device, DEVICE_OBJECT** pdo);
// The device went away: queued and later URBs fail as for an unplugged device.
void MarkGone(DEVICE_OBJECT* pdo);
// Ends the PDO's worker and deletes the object (after its stack is removed).
void DeletePdo(DEVICE_OBJECT* pdo);
usb::DevicePtr DeviceOf(DEVICE_OBJECT* pdo);
// Calls into a USB device in progress on this thread (a backend that reports
// a plug event from inside such a call must not be waited for).
int UsbCallDepth();

}  // namespace kernel::bus
