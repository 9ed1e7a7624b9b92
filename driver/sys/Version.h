// The driver's identity, as its version resource gives it.
#pragma once

namespace kltusb {

constexpr const char* kFileVersion = "1.4.0.0";
constexpr const char* kProductVersion = "1.4.0.0";
constexpr const char* kFileDescription = "KLT-USB Dirver";
constexpr const char* kProductName = "KLT-USB Dirver";

}  // namespace kltusb

// Exported under this name, so the identity can be read from the module.
struct KltUsbDrvVersionInfo {
  unsigned short fileVersion[4];
  unsigned short productVersion[4];
  const char* fileVersionText;
  const char* productVersionText;
  const char* fileDescription;
  const char* productName;
};
