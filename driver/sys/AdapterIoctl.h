// The adapter control codes: the interface between the driver and every
// program that opens its devices (the plug-ins, the nickname tools). Device
// type 0x22, buffered, any access, functions 0x800 to 0x81F. It needs no
// kernel or user-mode header, so both sides include this one file.
#pragma once

#include <cstdint>

namespace kltusb {

// CTL_CODE(0x22, function, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr std::uint32_t AdapterCode(std::uint32_t function) { return 0x22u << 16 | function << 2; }

constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B0 = AdapterCode(0x800);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B2 = AdapterCode(0x801);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B1 = AdapterCode(0x802);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B3 = AdapterCode(0x803);
constexpr std::uint32_t IOCTL_ADAPTER_SET_BUS_MODE = AdapterCode(0x804);
constexpr std::uint32_t IOCTL_ADAPTER_SET_CLOCK = AdapterCode(0x805);
constexpr std::uint32_t IOCTL_ADAPTER_SET_READ_LENGTH = AdapterCode(0x806);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B7 = AdapterCode(0x807);
constexpr std::uint32_t IOCTL_ADAPTER_I2C_START = AdapterCode(0x808);
constexpr std::uint32_t IOCTL_ADAPTER_I2C_STOP = AdapterCode(0x809);
constexpr std::uint32_t IOCTL_ADAPTER_GET_ACK = AdapterCode(0x80A);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_BB = AdapterCode(0x80B);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_BC = AdapterCode(0x80C);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_B6_INDEX1 = AdapterCode(0x80D);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_BE = AdapterCode(0x80E);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_BF = AdapterCode(0x80F);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_C0 = AdapterCode(0x810);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_C1 = AdapterCode(0x811);
constexpr std::uint32_t IOCTL_ADAPTER_GET_FIRMWARE_VERSION = AdapterCode(0x812);
constexpr std::uint32_t IOCTL_ADAPTER_SET_WRITE_INTERVAL = AdapterCode(0x813);
constexpr std::uint32_t IOCTL_ADAPTER_GET_WRITE_INTERVAL = AdapterCode(0x814);
constexpr std::uint32_t IOCTL_ADAPTER_SET_VOLTAGE = AdapterCode(0x815);
constexpr std::uint32_t IOCTL_ADAPTER_SET_OUTPUT_ENABLE = AdapterCode(0x816);
constexpr std::uint32_t IOCTL_ADAPTER_SET_WRITE_MODE = AdapterCode(0x817);
constexpr std::uint32_t IOCTL_ADAPTER_SET_PORT = AdapterCode(0x818);
constexpr std::uint32_t IOCTL_ADAPTER_GET_STATUS = AdapterCode(0x819);
constexpr std::uint32_t IOCTL_ADAPTER_VENDOR_C7 = AdapterCode(0x81A);
constexpr std::uint32_t IOCTL_ADAPTER_GET_LAST_ERROR = AdapterCode(0x81B);
constexpr std::uint32_t IOCTL_ADAPTER_SET_LED = AdapterCode(0x81C);
constexpr std::uint32_t IOCTL_ADAPTER_SET_NICKNAME = AdapterCode(0x81D);
constexpr std::uint32_t IOCTL_ADAPTER_READ_AUX_PIPE = AdapterCode(0x81E);
constexpr std::uint32_t IOCTL_ADAPTER_GET_NICKNAME = AdapterCode(0x81F);

static_assert(IOCTL_ADAPTER_VENDOR_B0 == 0x222000 && IOCTL_ADAPTER_GET_NICKNAME == 0x22207C);

}  // namespace kltusb
