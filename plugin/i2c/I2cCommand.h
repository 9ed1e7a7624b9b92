// The I2C control and address bytes of a transfer, as a pure function of the
// selected device.
#pragma once

#include <cstdint>

#include "plugin/DeviceIni.h"

namespace plugin::i2c {

// Control byte (write direction) and AdrBitLen address bytes, most
// significant first. At most 5 bytes; returns their number.
constexpr int kMaxAddressBytes = 5;
int I2cBuildAddress(const stDeviceParam& d, int deviceAddressByte, int address, std::uint8_t* buffer);

// The flags of the fast-write packet stream: acknowledge poll at the open,
// stop and poll at the close.
constexpr std::uint8_t kFirstFlags = 0x09;
constexpr std::uint8_t kMiddleFlags = 0x00;
constexpr std::uint8_t kCloseFlags = 0x0C;

}  // namespace plugin::i2c
