// The module's entry and identity.
#include "driver/sys/AdapterDriver.h"
#include "driver/sys/Version.h"

KERNEL_DRIVER_ENTRY(AdapterDriver)

extern "C" __attribute__((visibility("default"))) const KltUsbDrvVersionInfo KltUsbDrvVersion = {
    {1, 4, 0, 0}, {1, 4, 0, 0}, kltusb::kFileVersion, kltusb::kProductVersion,
    kltusb::kFileDescription, kltusb::kProductName,
};
