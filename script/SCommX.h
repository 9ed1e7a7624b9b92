// One serial port for the script library: opened for overlapped I/O, with
// blocking reads and writes that end after a time-out. Settings given while
// the port is closed are kept and applied at the next open.
#pragma once

#include <vector>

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
  // can never be opened as a port. A port that is open stays open until the
  // new one has opened, and stays when it fails; only the line it holds
  // itself is closed first, to be opened anew.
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
  // Bytes read, 0 when nothing came within the time-out. A request that
  // does not end even when cancelled is given up (-1); until it has ended,
  // later requests of its direction fail at once.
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
  // A direction's request in flight: it reads into or writes from the
  // direction's own buffer, so that one given up on can still end safely.
  struct Transfer {
    std::vector<char> buffer;
    bool givenUp = false;  // cancelled without ending; owns ov and buffer still
  };
  bool modemStatus(win32::DWORD bit);
  // Whether the direction may start a request: not while one given up on
  // is still in flight.
  bool ready(Transfer& t, win32::OVERLAPPED& ov);
  // Waits for a request started on ov; cancels it when it outlasts bound,
  // and gives it up when the cancel does not end it either.
  int finish(win32::BOOL started, win32::DWORD done, win32::OVERLAPPED& ov, int bound, Transfer& t);

  Transfer reading_, writing_;
};
