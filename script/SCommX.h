// One serial port for the script library: opened for overlapped I/O, with
// blocking reads and writes that end after a time-out. Settings given while
// the port is closed are kept and applied at the next open.
#pragma once

#include "platform/win32/ansi.h"
#include "platform/win32/comm.h"
#include "platform/win32/types.h"

class SCommX {
 public:
  SCommX() = default;
  ~SCommX();
  SCommX(const SCommX&) = delete;
  SCommX& operator=(const SCommX&) = delete;

  // Opens "COM<n>" (optionally written "\\.\COM<n>"); any other name is
  // refused before it reaches the system, so device paths of the adapter
  // can never be opened as a port.
  bool OpenPort(const AnsiString& name);
  void ClosePort();
  bool IsOpen() const { return hPort != win32::INVALID_HANDLE_VALUE; }

  // Writes the stored line settings and the flow bits of FlowType; failures
  // of the port's calls are ignored (the port keeps what it had).
  void ApplySettings();
  // Stores the time-out (a negative one is 0) and gives it to the port.
  void ApplyTimeouts(int ms);

  // Bytes moved, -1 on failure or when the port is closed. A write held up
  // (flow control, a line that never drains) is cancelled after the
  // time-out plus the bytes' line time, and fails.
  int WriteBytes(const void* buffer, int count);
  // Bytes read, 0 when nothing came within the time-out.
  int ReadBytes(void* buffer, int count);
  // 0..255, -1 when closed, failed or silent for the time-out.
  int ReadChar();

  bool IsDsrOn();
  bool IsCtsOn();
  void SetDtrLine(bool on);
  void SetRtsLine(bool on);
  void SetBreakState(bool on);

  // The longest a pending request of count bytes may take, in clock ms.
  int RequestBound(int count) const;

  win32::DCB Dcb{};
  int BaudRate = 19200;
  int DataBits = 8;
  int StopBits = 0;  // DCB code: 0 one, 1 one and a half, 2 two
  int Parity = 0;    // DCB code: 0 none, 1 odd, 2 even, 3 mark, 4 space
  int FlowType = 0;  // 0 none, 1 RTS/CTS, 2 DTR/DSR, 3 XON/XOFF
  win32::HANDLE hPort = win32::INVALID_HANDLE_VALUE;
  win32::HANDLE hReadEvent = nullptr;
  win32::HANDLE hWriteEvent = nullptr;
  win32::OVERLAPPED ReadOv{};
  win32::OVERLAPPED WriteOv{};
  AnsiString PortName;
  int TimeOut = 3000;

 private:
  bool modemStatus(win32::DWORD bit);
  // Waits for a request started on ov; cancels it when it outlasts bound.
  int finish(win32::BOOL started, win32::DWORD done, win32::OVERLAPPED& ov, int bound);
};
