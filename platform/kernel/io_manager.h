// The I/O manager: driver loading, and the device host that serves the
// adapters of the USB host through the adapter driver. User mode reaches
// its devices through the win32 device namespace ("\\.\Name" paths), which
// the I/O manager installs when the platform library loads; the device host
// starts with the first device open of the process.
#pragma once

#include <string>

#include "platform/kernel/wdm.h"
#include "platform/usb/usb_host.h"

namespace kernel {

// "\Registry\Machine\System\CurrentControlSet\Services\<service>"
std::string ServiceKeyPath(const std::string& serviceName);

// Loads a driver module (dlopen) and runs its exported DriverEntry with the
// service key of serviceName.
NTSTATUS LoadDriver(const std::string& modulePath, const std::string& serviceName, DRIVER_OBJECT** driver);
// Runs the driver's unload routine and frees it; only once its devices are gone.
void UnloadDriver(DRIVER_OBJECT* driver);

namespace device_host {

// The adapter driver's module and service name.
constexpr const char* kDriverModule = "KltUsbDrv.so";
constexpr const char* kServiceName = "KltUsbDrv";

// Loads the adapter driver (from the program folder, else $KLT_BIN_DIR),
// listens to the USB host and adds a device for every adapter present. Runs
// once; later calls return at once.
void Start();
NTSTATUS DriverStatus();  // of the driver's load
DRIVER_OBJECT* AdapterDriver();
// What became of an adapter: the status of its AddDevice and start
// (STATUS_NO_SUCH_DEVICE for a device the host does not know), and the name
// of its device object ("" when it has none).
NTSTATUS StartStatus(const usb::DevicePtr& device);
std::string DeviceName(const usb::DevicePtr& device);

}  // namespace device_host

}  // namespace kernel
