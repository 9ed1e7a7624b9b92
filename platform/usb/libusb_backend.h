// Real adapters through libusb-1.0. Only devices whose vendor and product id
// an administrator has allowed count as adapters; none are by default.
//
// The allowed ids are read from KltUsb.ini in the program folder:
//   [libusb]
//   Adapters=1209:0001, 16C0:05DC      ; hexadecimal vendor:product pairs
// The user at the seat also needs access to the device node: see the udev
// rule platform/usb/70-kltusb.rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/usb_host.h"

namespace usb {

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

// Parses "VVVV:PPPP" pairs separated by commas or blanks. Entries that are
// not such a pair are left out and named in *error.
std::vector<UsbId> ParseIdList(const std::string& text, std::string* error = nullptr);
// The ids allowed by KltUsb.ini in the program folder (none when it is missing).
std::vector<UsbId> ConfiguredIds();

// The backend for the given ids; null when libusb cannot start or no id is given.
BackendPtr CreateLibusbBackend(const std::vector<UsbId>& ids);

}  // namespace usb
