// Adapter access: the device path of each adapter, its control requests, the
// port word, bulk data and the LED, through the user-mode calls only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace plugin {

using win32::DWORD;

constexpr int kAdapterCount = 10;
inline bool ValidAdapter(int n) { return n >= 0 && n < kAdapterCount; }

constexpr DWORD AdapterCode(DWORD function) { return 0x222000u + 4u * (function - 0x800u); }

constexpr DWORD IOCTL_ADAPTER_VENDOR_B0 = 0x222000;
constexpr DWORD IOCTL_ADAPTER_VENDOR_B2 = 0x222004;
constexpr DWORD IOCTL_ADAPTER_VENDOR_B1 = 0x222008;
constexpr DWORD IOCTL_ADAPTER_VENDOR_B3 = 0x22200C;
constexpr DWORD IOCTL_ADAPTER_SET_BUS_MODE = 0x222010;
constexpr DWORD IOCTL_ADAPTER_SET_CLOCK = 0x222014;
constexpr DWORD IOCTL_ADAPTER_SET_READ_LENGTH = 0x222018;
constexpr DWORD IOCTL_ADAPTER_VENDOR_B7 = 0x22201C;
constexpr DWORD IOCTL_ADAPTER_I2C_START = 0x222020;
constexpr DWORD IOCTL_ADAPTER_I2C_STOP = 0x222024;
constexpr DWORD IOCTL_ADAPTER_GET_ACK = 0x222028;
constexpr DWORD IOCTL_ADAPTER_VENDOR_BB = 0x22202C;
constexpr DWORD IOCTL_ADAPTER_VENDOR_BC = 0x222030;
constexpr DWORD IOCTL_ADAPTER_VENDOR_B6_INDEX1 = 0x222034;
constexpr DWORD IOCTL_ADAPTER_VENDOR_BE = 0x222038;
constexpr DWORD IOCTL_ADAPTER_VENDOR_BF = 0x22203C;
constexpr DWORD IOCTL_ADAPTER_VENDOR_C0 = 0x222040;
constexpr DWORD IOCTL_ADAPTER_VENDOR_C1 = 0x222044;
constexpr DWORD IOCTL_ADAPTER_GET_FIRMWARE_VERSION = 0x222048;
constexpr DWORD IOCTL_ADAPTER_SET_WRITE_INTERVAL = 0x22204C;
constexpr DWORD IOCTL_ADAPTER_GET_WRITE_INTERVAL = 0x222050;
constexpr DWORD IOCTL_ADAPTER_SET_VOLTAGE = 0x222054;
constexpr DWORD IOCTL_ADAPTER_SET_OUTPUT_ENABLE = 0x222058;
constexpr DWORD IOCTL_ADAPTER_SET_WRITE_MODE = 0x22205C;
constexpr DWORD IOCTL_ADAPTER_SET_PORT = 0x222060;
constexpr DWORD IOCTL_ADAPTER_GET_STATUS = 0x222064;
constexpr DWORD IOCTL_ADAPTER_VENDOR_C7 = 0x222068;
constexpr DWORD IOCTL_ADAPTER_GET_LAST_ERROR = 0x22206C;
constexpr DWORD IOCTL_ADAPTER_SET_LED = 0x222070;
constexpr DWORD IOCTL_ADAPTER_SET_NICKNAME = 0x222074;
constexpr DWORD IOCTL_ADAPTER_READ_AUX_PIPE = 0x222078;
constexpr DWORD IOCTL_ADAPTER_GET_NICKNAME = 0x22207C;
static_assert(AdapterCode(0x81F) == IOCTL_ADAPTER_GET_NICKNAME);

// "\\.\KltUsb2Device<n>"
void AdapterPath(int n, char (&path)[32]);

// How a library opens its adapters and moves bulk data.
struct AdapterAccess {
  bool overlapped;       // SPI: shared read/write, overlapped I/O; else shared read, synchronous
  int bulkReadCap;       // largest read length asked of the adapter at once
};

// Per-adapter state of the library. Calls for one adapter never overlap, so
// nothing here is locked; different adapters touch different slots.
bool IsAdapterOpen(int n);
bool OpenAdapter(int n);
void CloseAdapter(int n);
void CloseAllAdapters();
int FirmwareVersion(int n);  // remembered at open, 0 = not yet known
void SetFirmwareVersion(int n, int version);

// Control requests. Query: the answer laid over a zeroed int, -1 on failure.
int AdapterQuery(int n, DWORD code, DWORD outSize);
bool AdapterControl(int n, DWORD code, int word);
bool AdapterCommand(int n, DWORD code);

// The 16-bit port word and its shadow.
std::uint16_t PortShadow(int n);
void SetPortShadow(int n, std::uint16_t word);
bool ResetPortBits(int n);
bool SetPortBits(int n, int word);
bool OrPortBits(int n, int mask);
bool ClearPortBits(int n, int mask);

// Bulk data: bytes moved, 0 on failure.
int BulkWrite(int n, const void* data, int count);
int BulkRead(int n, void* buffer, int count);

// LED modes 0 off, 1 on, 2 identify, 3 error; opens the adapter for the
// moment when it is closed.
void SetLedMode(int n, int mode);

// Bus clock class from MaxClock in kHz: SPI and Microwire, and I2C.
int FastBusClockClass(int maxClockKHz);
int I2cClockClass(int maxClockKHz);
// Supply class from Vcc1 in 10 mV.
int SupplyClass(int vcc1);

}  // namespace plugin
