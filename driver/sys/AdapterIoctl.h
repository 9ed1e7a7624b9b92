// The adapter control codes the driver serves: device type 0x22, buffered,
// any access, functions 0x800 to 0x81F.
#pragma once

#include "platform/kernel/wdm.h"

namespace kltusb {

constexpr kernel::ULONG AdapterCode(kernel::ULONG function) {
  return kernel::CTL_CODE(kernel::FILE_DEVICE_UNKNOWN, function, kernel::METHOD_BUFFERED, kernel::FILE_ANY_ACCESS);
}

constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B0 = AdapterCode(0x800);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B2 = AdapterCode(0x801);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B1 = AdapterCode(0x802);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B3 = AdapterCode(0x803);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_BUS_MODE = AdapterCode(0x804);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_CLOCK = AdapterCode(0x805);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_READ_LENGTH = AdapterCode(0x806);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B7 = AdapterCode(0x807);
constexpr kernel::ULONG IOCTL_ADAPTER_I2C_START = AdapterCode(0x808);
constexpr kernel::ULONG IOCTL_ADAPTER_I2C_STOP = AdapterCode(0x809);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_ACK = AdapterCode(0x80A);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_BB = AdapterCode(0x80B);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_BC = AdapterCode(0x80C);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_B6_INDEX1 = AdapterCode(0x80D);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_BE = AdapterCode(0x80E);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_BF = AdapterCode(0x80F);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_C0 = AdapterCode(0x810);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_C1 = AdapterCode(0x811);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_FIRMWARE_VERSION = AdapterCode(0x812);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_WRITE_INTERVAL = AdapterCode(0x813);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_WRITE_INTERVAL = AdapterCode(0x814);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_VOLTAGE = AdapterCode(0x815);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_OUTPUT_ENABLE = AdapterCode(0x816);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_WRITE_MODE = AdapterCode(0x817);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_PORT = AdapterCode(0x818);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_STATUS = AdapterCode(0x819);
constexpr kernel::ULONG IOCTL_ADAPTER_VENDOR_C7 = AdapterCode(0x81A);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_LAST_ERROR = AdapterCode(0x81B);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_LED = AdapterCode(0x81C);
constexpr kernel::ULONG IOCTL_ADAPTER_SET_NICKNAME = AdapterCode(0x81D);
constexpr kernel::ULONG IOCTL_ADAPTER_READ_AUX_PIPE = AdapterCode(0x81E);
constexpr kernel::ULONG IOCTL_ADAPTER_GET_NICKNAME = AdapterCode(0x81F);

static_assert(IOCTL_ADAPTER_VENDOR_B0 == 0x222000 && IOCTL_ADAPTER_GET_NICKNAME == 0x22207C);

}  // namespace kltusb
