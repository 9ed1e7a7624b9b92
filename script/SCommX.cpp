#include "script/SCommX.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/win32/win32.h"

using namespace win32;

namespace {

// "COM" and a port number without leading zeros, nothing else.
bool IsComPortName(const AnsiString& name) {
  if (name.size() < 4 || name.size() > 12) return false;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return false;
  if (name[3] < '1' || name[3] > '9') return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const AnsiString kDevicePrefix = "\\\\.\\";

// The port name without its device prefix.
AnsiString BareName(const AnsiString& name) {
  return name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0 ? name.substr(kDevicePrefix.size()) : name;
}

// A cancelled request ends at once unless the line is stuck; this long it
// may take before it is given up (clock ms).
constexpr DWORD kCancelWaitMs = 1000;

}  // namespace

SCommX::~SCommX() { ClosePort(); }

bool SCommX::OpenPort(const AnsiString& name) {
  const AnsiString bare = BareName(name);
  if (!IsComPortName(bare)) return false;
  // The line this port holds opens once only: that one is opened anew.
  if (IsOpen()) {
    const std::string node = CommPortNode(bare);
    if (!node.empty() && node == CommPortNode(BareName(PortName))) ClosePort();
  }
  const AnsiString device = kDevicePrefix + bare;
  HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  HANDLE readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!readEvent || !writeEvent) {
    if (readEvent) CloseHandle(readEvent);
    if (writeEvent) CloseHandle(writeEvent);
    CloseHandle(h);
    return false;
  }
  // The new port is open: now the one held until now goes.
  ClosePort();
  hPort = h;
  PortName = name;
  ReadOv = OVERLAPPED{};
  WriteOv = OVERLAPPED{};
  hReadEvent = ReadOv.hEvent = readEvent;
  hWriteEvent = WriteOv.hEvent = writeEvent;
  for (DWORD size = 4096; size > 0; size /= 2)
    if (SetupComm(hPort, size, size)) break;
  ApplySettings();
  ApplyTimeouts(TimeOut);
  return true;
}

void SCommX::ClosePort() {
  if (!IsOpen()) return;
  PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  CloseHandle(hReadEvent);
  CloseHandle(hWriteEvent);
  // Closing ends every request, one given up on too.
  CloseHandle(hPort);
  reading_.givenUp = writing_.givenUp = false;
  hReadEvent = hWriteEvent = nullptr;
  ReadOv.hEvent = WriteOv.hEvent = nullptr;
  hPort = INVALID_HANDLE_VALUE;
}

void SCommX::ApplySettings() {
  if (!IsOpen()) return;
  if (!GetCommState(hPort, &Dcb)) return;
  Dcb.BaudRate = static_cast<DWORD>(BaudRate);
  Dcb.ByteSize = static_cast<BYTE>(DataBits);
  Dcb.Parity = static_cast<BYTE>(Parity);
  Dcb.StopBits = static_cast<BYTE>(StopBits);
  Dcb.fOutxCtsFlow = FlowType == 1;
  Dcb.fOutxDsrFlow = FlowType == 2;
  Dcb.fDtrControl = FlowType == 2 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  Dcb.fRtsControl = FlowType == 1 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  Dcb.fOutX = Dcb.fInX = FlowType == 3;
  SetCommState(hPort, &Dcb);
  // Keep what the line really carries: a refused setting leaves the old one,
  // and the write bound is reckoned from the real rate.
  GetCommState(hPort, &Dcb);
}

void SCommX::ApplyTimeouts(int ms) {
  TimeOut = std::max(ms, 0);
  if (!IsOpen()) return;
  COMMTIMEOUTS t;
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(TimeOut);
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = static_cast<DWORD>(TimeOut);
  SetCommTimeouts(hPort, &t);
}

int SCommX::RequestBound(int count) const {
  // The line as the port carries it (a refused setting left the old one).
  const std::int64_t baud = std::clamp<std::int64_t>(Dcb.BaudRate ? Dcb.BaudRate : BaudRate, 50, 100000000);
  const int dataBits = std::clamp(Dcb.ByteSize ? int{Dcb.ByteSize} : DataBits, 5, 8);
  // Bits per character, counted in halves: start, data, parity, stop bits.
  const int stopHalves = Dcb.StopBits == ONE5STOPBITS ? 3 : Dcb.StopBits == TWOSTOPBITS ? 4 : 2;
  const std::int64_t halfBits = 2 * (1 + dataBits + (Dcb.Parity != NOPARITY ? 1 : 0)) + stopHalves;
  const std::int64_t lineMs = (std::max(count, 0) * halfBits * 1000 + 2 * baud - 1) / (2 * baud);
  return static_cast<int>(std::clamp<std::int64_t>(TimeOut + lineMs, 1000, 0x7FFFFFFF));
}

bool SCommX::ready(Transfer& t, OVERLAPPED& ov) {
  if (!t.givenUp) return true;
  DWORD moved = 0;
  if (!GetOverlappedResult(hPort, &ov, &moved, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE) return false;
  t.givenUp = false;  // it has ended; what it moved was given up with it
  return true;
}

int SCommX::finish(BOOL started, DWORD done, OVERLAPPED& ov, int bound, Transfer& t) {
  if (started) return static_cast<int>(done);
  if (GetLastError() != ERROR_IO_PENDING) return -1;
  if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(bound)) != WAIT_OBJECT_0) {
    // Held past any time-out the port should keep: take the request back.
    // It may still have ended on its own just now; then its result stands.
    CancelIo(hPort);
    if (WaitForSingleObject(ov.hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
      // Stuck below the cancel: it keeps ov and the buffer until it ends.
      t.givenUp = true;
      return -1;
    }
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(hPort, &ov, &moved, FALSE)) return -1;
  return static_cast<int>(moved);
}

int SCommX::WriteBytes(const void* buffer, int count) {
  if (!IsOpen() || count < 0) return -1;
  if (count == 0) return 0;
  if (!ready(writing_, WriteOv)) return -1;
  const char* bytes = static_cast<const char*>(buffer);
  writing_.buffer.assign(bytes, bytes + count);
  ResetEvent(hWriteEvent);
  DWORD done = 0;
  const BOOL ok = WriteFile(hPort, writing_.buffer.data(), static_cast<DWORD>(count), &done, &WriteOv);
  return finish(ok, done, WriteOv, RequestBound(count), writing_);
}

int SCommX::ReadBytes(void* buffer, int count) {
  if (!IsOpen() || count < 0) return -1;
  if (count == 0) return 0;
  if (!ready(reading_, ReadOv)) return -1;
  reading_.buffer.resize(static_cast<std::size_t>(count));
  ResetEvent(hReadEvent);
  DWORD done = 0;
  const BOOL ok = ReadFile(hPort, reading_.buffer.data(), static_cast<DWORD>(count), &done, &ReadOv);
  const int n = finish(ok, done, ReadOv, RequestBound(count), reading_);
  if (n > 0) std::memcpy(buffer, reading_.buffer.data(), static_cast<std::size_t>(n));
  return n;
}

int SCommX::ReadChar() {
  unsigned char c = 0;
  return ReadBytes(&c, 1) == 1 ? c : -1;
}

bool SCommX::modemStatus(DWORD bit) {
  DWORD status = 0;
  return IsOpen() && GetCommModemStatus(hPort, &status) && (status & bit) != 0;
}

bool SCommX::IsDsrOn() { return modemStatus(MS_DSR_ON); }
bool SCommX::IsCtsOn() { return modemStatus(MS_CTS_ON); }

void SCommX::SetDtrLine(bool on) {
  if (IsOpen()) EscapeCommFunction(hPort, on ? SETDTR : CLRDTR);
}

void SCommX::SetRtsLine(bool on) {
  if (IsOpen()) EscapeCommFunction(hPort, on ? SETRTS : CLRRTS);
}

void SCommX::SetBreakState(bool on) {
  if (!IsOpen()) return;
  if (on)
    SetCommBreak(hPort);
  else
    ClearCommBreak(hPort);
}
