#include "plugin/Adapter.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"

namespace plugin {

using namespace win32;

namespace {

struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;  // overlapped requests of this adapter
  int firmware = 0;
  std::uint16_t port = 0;
};

Slot slots[kAdapterCount];

const AdapterAccess& Access() { return ThisBus().Info().access; }

// Runs one request on the adapter's handle. On an overlapped handle it waits
// without time-out for a request that pends.
template <class Start>
bool Run(int n, DWORD* bytes, Start start) {
  Slot& s = slots[n];
  *bytes = 0;
  if (!Access().overlapped) return start(s.handle, bytes, nullptr) != FALSE;
  OVERLAPPED ov{};
  ov.hEvent = s.event;
  if (start(s.handle, bytes, &ov)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  WaitForSingleObject(s.event, INFINITE);
  return GetOverlappedResult(s.handle, &ov, bytes, FALSE) != FALSE;
}

bool IoControl(int n, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  if (!IsAdapterOpen(n)) return false;
  DWORD bytes;
  return Run(n, &bytes, [&](HANDLE h, DWORD* returned, OVERLAPPED* ov) {
    return DeviceIoControl(h, code, in, inSize, out, outSize, returned, ov);
  });
}

bool SendPort(int n) { return AdapterControl(n, IOCTL_ADAPTER_SET_PORT, slots[n].port); }

}  // namespace

void AdapterPath(int n, char (&path)[32]) { std::snprintf(path, sizeof path, "\\\\.\\KltUsb2Device%d", n); }

bool IsAdapterOpen(int n) { return ValidAdapter(n) && slots[n].handle != INVALID_HANDLE_VALUE; }

bool OpenAdapter(int n) {
  if (!ValidAdapter(n)) return false;
  if (IsAdapterOpen(n)) return true;
  char path[32];
  AdapterPath(n, path);
  const bool overlapped = Access().overlapped;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                         overlapped ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (overlapped) {
    slots[n].event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (slots[n].event == nullptr) {
      CloseHandle(h);
      return false;
    }
  }
  slots[n].handle = h;
  slots[n].firmware = AdapterQuery(n, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 2);
  return true;
}

void CloseAdapter(int n) {
  if (!IsAdapterOpen(n)) return;
  CloseHandle(slots[n].handle);
  slots[n].handle = INVALID_HANDLE_VALUE;
  if (slots[n].event) CloseHandle(slots[n].event);
  slots[n].event = nullptr;
}

void CloseAllAdapters() {
  for (int n = 0; n < kAdapterCount; ++n) CloseAdapter(n);
}

int FirmwareVersion(int n) { return ValidAdapter(n) ? slots[n].firmware : 0; }
void SetFirmwareVersion(int n, int version) {
  if (ValidAdapter(n)) slots[n].firmware = version;
}

int AdapterQuery(int n, DWORD code, DWORD outSize) {
  if (outSize > sizeof(int)) return -1;
  unsigned char out[sizeof(int)] = {};
  if (!IoControl(n, code, nullptr, 0, out, outSize)) return -1;
  return static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<unsigned>(out[3]) << 24);
}

bool AdapterControl(int n, DWORD code, int word) {
  unsigned char in[2] = {static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>((word >> 8) & 0xFF)};
  return IoControl(n, code, in, sizeof in, nullptr, 0);
}

bool AdapterCommand(int n, DWORD code) { return IoControl(n, code, nullptr, 0, nullptr, 0); }

std::uint16_t PortShadow(int n) { return ValidAdapter(n) ? slots[n].port : 0; }
void SetPortShadow(int n, std::uint16_t word) {
  if (ValidAdapter(n)) slots[n].port = word;
}

bool ResetPortBits(int n) {
  if (!ValidAdapter(n)) return false;
  slots[n].port = 0xFFFF;
  AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0);
  // The adapter is in mode 0 now (a lost request means it is gone and comes
  // back in mode 0): packets sent on a remembered mode would reach the bus
  // as plain bytes.
  SetWriteModeSlot(n, 0);
  return SendPort(n);
}

bool SetPortBits(int n, int word) {
  if (!ValidAdapter(n)) return false;
  slots[n].port = static_cast<std::uint16_t>(word);
  return SendPort(n);
}

bool OrPortBits(int n, int mask) {
  if (!ValidAdapter(n)) return false;
  slots[n].port = static_cast<std::uint16_t>(slots[n].port | mask);
  return SendPort(n);
}

bool ClearPortBits(int n, int mask) {
  if (!ValidAdapter(n)) return false;
  slots[n].port = static_cast<std::uint16_t>(slots[n].port & ~mask);
  return SendPort(n);
}

int BulkWrite(int n, const void* data, int count) {
  if (!IsAdapterOpen(n) || count <= 0 || data == nullptr) return 0;
  DWORD written;
  const bool ok = Run(n, &written, [&](HANDLE h, DWORD* done, OVERLAPPED* ov) {
    return WriteFile(h, data, static_cast<DWORD>(count), done, ov);
  });
  return ok ? static_cast<int>(written) : 0;
}

int BulkRead(int n, void* buffer, int count) {
  if (!IsAdapterOpen(n) || count <= 0 || buffer == nullptr) return 0;
  count = std::min(count, Access().bulkReadCap);
  AdapterControl(n, IOCTL_ADAPTER_SET_READ_LENGTH, count);
  auto* out = static_cast<unsigned char*>(buffer);
  int received = 0;
  while (received < count) {
    DWORD got;
    const bool ok = Run(n, &got, [&](HANDLE h, DWORD* done, OVERLAPPED* ov) {
      return ReadFile(h, out + received, static_cast<DWORD>(count - received), done, ov);
    });
    if (!ok || got == 0) break;
    received += static_cast<int>(std::min<DWORD>(got, static_cast<DWORD>(count - received)));
  }
  return received;
}

void SetLedMode(int n, int mode) {
  if (!ValidAdapter(n) || mode < 0 || mode > 3) return;
  const bool wasOpen = IsAdapterOpen(n);
  if (!OpenAdapter(n)) return;
  Bus& bus = ThisBus();
  switch (mode) {
    case 0:
      AdapterControl(n, IOCTL_ADAPTER_SET_LED, 0);
      break;
    case 1:
      AdapterControl(n, IOCTL_ADAPTER_SET_LED, bus.LedOn());
      break;
    case 2: {
      const auto colours = bus.IdentifyColours();
      for (int step = 0; step < 20; ++step) {
        AdapterControl(n, IOCTL_ADAPTER_SET_LED, colours[step % 3]);
        Sleep(100);
      }
      AdapterControl(n, IOCTL_ADAPTER_SET_LED, bus.LedOn());
      break;
    }
    case 3:
      AdapterControl(n, IOCTL_ADAPTER_SET_LED, bus.LedError());
      break;
  }
  if (!wasOpen) CloseAdapter(n);
}

int FastBusClockClass(int maxClockKHz) {
  if (maxClockKHz < 3000) return 0;
  if (maxClockKHz < 12000) return 1;
  return 2;
}

int I2cClockClass(int maxClockKHz) { return maxClockKHz >= 200 && maxClockKHz <= 399 ? 1 : 0; }

int SupplyClass(int vcc1) {
  if (vcc1 <= 0) return 4;
  if (vcc1 < 240) return 1;
  if (vcc1 < 310) return 2;
  if (vcc1 < 450) return 3;
  return 4;
}

}  // namespace plugin
