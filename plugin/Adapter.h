// Adapter access: the device path of each adapter, its control requests, the
// port word, bulk data and the LED, through the user-mode calls only.
#pragma once

#include <cstdint>

#include "driver/sys/AdapterIoctl.h"
#include "platform/win32/types.h"

namespace plugin {

using win32::DWORD;

constexpr int kAdapterCount = 10;
inline bool ValidAdapter(int n) { return n >= 0 && n < kAdapterCount; }

// The control codes are the driver's interface, shared with it.
using namespace kltusb;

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
// ResetPortBits also puts the adapter, and its remembered write mode, in mode 0.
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
