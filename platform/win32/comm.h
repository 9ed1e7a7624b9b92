// Serial (comm) ports over termios, with the Windows names and semantics.
//
// CreateFileA("\\.\COM<n>", ...) (n 1..255 in decimal, nothing after it)
// opens a comm port. The node behind COMn comes from the program folder's
// KltPlatform.ini, section [Comm] («COM3=/dev/ttyUSB0»); without an entry it
// is /dev/ttyS<n-1>. The node must be a terminal line of its own (not
// /dev/tty, /dev/console or /dev/ptmx); a port is open once at a time, for
// every process. Closing the port gives the line back the settings it had.
//
// Open errors: ERROR_FILE_NOT_FOUND when the node is missing (or the name is
// no port name), ERROR_INVALID_NAME when the node is no such line,
// ERROR_ACCESS_DENIED when the port is open already (here or in another
// process) or the node may not be opened.
//
// ReadFile, WriteFile, GetOverlappedResult, CancelIo and CloseHandle work on
// a port handle as on any handle, overlapped or not. Reads and writes follow
// the port's COMMTIMEOUTS on the process clock; a request that times out
// succeeds with the bytes it moved. PurgeComm (abort), CancelIo and
// CloseHandle end pending requests with ERROR_OPERATION_ABORTED. When the
// other end hangs up (the line is gone), requests fail at once with
// ERROR_BROKEN_PIPE.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "device_io.h"
#include "types.h"

namespace win32 {

constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

struct DCB {
  DWORD DCBlength = sizeof(DCB);
  DWORD BaudRate = 0;
  DWORD fBinary : 1 = 1;
  DWORD fParity : 1 = 0;
  DWORD fOutxCtsFlow : 1 = 0;
  DWORD fOutxDsrFlow : 1 = 0;
  DWORD fDtrControl : 2 = 0;
  DWORD fDsrSensitivity : 1 = 0;
  DWORD fTXContinueOnXoff : 1 = 0;
  DWORD fOutX : 1 = 0;
  DWORD fInX : 1 = 0;
  DWORD fErrorChar : 1 = 0;
  DWORD fNull : 1 = 0;
  DWORD fRtsControl : 2 = 0;
  DWORD fAbortOnError : 1 = 0;
  DWORD fDummy2 : 17 = 0;
  WORD wReserved = 0;
  WORD XonLim = 0;
  WORD XoffLim = 0;
  BYTE ByteSize = 0;
  BYTE Parity = 0;
  BYTE StopBits = 0;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  WORD wReserved1 = 0;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// DCB.Parity
constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

// DCB.StopBits
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// DCB.fDtrControl, DCB.fRtsControl
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// PurgeComm
constexpr DWORD PURGE_TXABORT = 0x1;
constexpr DWORD PURGE_RXABORT = 0x2;
constexpr DWORD PURGE_TXCLEAR = 0x4;
constexpr DWORD PURGE_RXCLEAR = 0x8;

// EscapeCommFunction
constexpr DWORD SETXOFF = 1;
constexpr DWORD SETXON = 2;
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD SETBREAK = 8;
constexpr DWORD CLRBREAK = 9;

// GetCommModemStatus
constexpr DWORD MS_CTS_ON = 0x10;
constexpr DWORD MS_DSR_ON = 0x20;
constexpr DWORD MS_RING_ON = 0x40;
constexpr DWORD MS_RLSD_ON = 0x80;

// Queue sizes are advice only, as on most drivers.
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
// BaudRate, ByteSize, Parity, StopBits, fParity, fOutxCtsFlow, fOutX, fInX,
// XonChar and XoffChar come from the line; the fields the line cannot hold
// come back as they were last set. A pseudo-terminal has no framing: its
// ByteSize, Parity and StopBits come back as set.
BOOL GetCommState(HANDLE h, LPDCB dcb);
// Fails with ERROR_INVALID_PARAMETER, changing nothing, for what the line
// cannot carry: ByteSize outside 5..8, Parity above 4, 1.5 stop bits with
// other than 5 data bits, 2 stop bits with 5, XonChar equal to XoffChar, a
// rate of 0 or one the driver refuses. fOutxDsrFlow holds output while DSR
// is off; the DTR and RTS lines follow fDtrControl and fRtsControl.
BOOL SetCommState(HANDLE h, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts);
// All three read values MAXDWORD is refused (ERROR_INVALID_PARAMETER).
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL EscapeCommFunction(HANDLE h, DWORD function);
// A line without modem lines (a pty) fails with ERROR_INVALID_FUNCTION, and
// so do EscapeCommFunction's DTR and RTS functions there; a pty takes a break
// without effect.
BOOL GetCommModemStatus(HANDLE h, DWORD* modemStat);
BOOL SetCommBreak(HANDLE h);
BOOL ClearCommBreak(HANDLE h);

// The modem lines and the break state of an open port. The port's own lines
// are driven through ioctl; a pty has none, so tests install a stand-in.
// Each call returns ERROR_SUCCESS or a Windows error code.
constexpr DWORD COMM_LINE_DTR = 0x1;
constexpr DWORD COMM_LINE_RTS = 0x2;
class CommLines {
 public:
  virtual ~CommLines() = default;
  // The input lines as MS_* bits.
  virtual DWORD GetModemStatus(DWORD* status) = 0;
  // Raise or drop output lines (COMM_LINE_* bits).
  virtual DWORD SetLines(DWORD lines) = 0;
  virtual DWORD ClearLines(DWORD lines) = 0;
  virtual DWORD SetBreak(bool on) = 0;
};

// Lines that exist only in memory: the input lines as a test sets them, the
// output lines and break as the port last drove them.
class CommLinesStandIn : public CommLines {
 public:
  void SetInput(DWORD msBits) { input_.store(msBits); }
  DWORD Output() const { return output_.load(); }
  bool BreakOn() const { return break_.load(); }
  DWORD GetModemStatus(DWORD* status) override {
    *status = input_.load();
    return ERROR_SUCCESS;
  }
  DWORD SetLines(DWORD lines) override {
    output_.fetch_or(lines);
    return ERROR_SUCCESS;
  }
  DWORD ClearLines(DWORD lines) override {
    output_.fetch_and(~lines);
    return ERROR_SUCCESS;
  }
  DWORD SetBreak(bool on) override {
    break_.store(on);
    return ERROR_SUCCESS;
  }

 private:
  std::atomic<DWORD> input_{0};
  std::atomic<DWORD> output_{0};
  std::atomic<bool> break_{false};
};

// Puts lines in place of an open port's own (null gives its own back).
BOOL SetCommLines(HANDLE h, std::shared_ptr<CommLines> lines);
// Lines for every port opened from now on, given its name ("COM3") and
// node; a null factory, or a factory returning null, leaves ports their own.
using CommLinesFactory = std::function<std::shared_ptr<CommLines>(const std::string& port, const std::string& node)>;
void SetCommLinesFactory(CommLinesFactory factory);

// The node a port name maps to ("" when the name is no port name).
std::string CommPortNode(const std::string& port);

namespace detail {

// What the handle layer needs of an open port.
class CommPort : public DeviceFile {
 public:
  virtual bool Overlapped() const = 0;
  // Ends every request and closes the line; the port is gone afterwards.
  virtual void Close() = 0;
};

// The line settings a DCB maps to termios, in one place with the termios2
// calls that carry any rate.
struct LineSettings {
  DWORD rate = 0;
  BYTE byteSize = 8;
  BYTE parity = NOPARITY;
  BYTE stopBits = ONESTOPBIT;
  bool parityCheck = false;  // INPCK
  bool ctsFlow = false;      // CRTSCTS
  bool outX = false;         // IXON
  bool inX = false;          // IXOFF
  char xonChar = 0x11;
  char xoffChar = 0x13;
};
// The termios bits a setting asks for: in cflag CSIZE, PARENB, PARODD,
// CMSPAR, CSTOPB, CRTSCTS; in iflag INPCK, IXON, IXOFF.
struct LineFlags {
  unsigned cflag = 0;
  unsigned iflag = 0;
};
LineFlags FlagsFor(const LineSettings& line);
// A pseudo-terminal carries whole bytes: its driver keeps no data size or
// parity (it forces CS8 without parity), so the framing is the layer's to hold.
bool IsVirtualLine(int fd);
// Sets the line as told, or leaves it as it was when the driver does not take
// all of it: ERROR_SUCCESS, ERROR_INVALID_PARAMETER or another error code.
DWORD ApplyLine(int fd, const LineSettings& line);
bool ReadLine(int fd, LineSettings* line);

// True for a name after "\\.\" that the comm layer answers ("COM" and a digit).
bool IsCommName(const char* name);
std::shared_ptr<CommPort> OpenCommPort(const char* name, DWORD flags, DWORD* error);
// The port behind a handle; null (and ERROR_INVALID_HANDLE) for anything else.
std::shared_ptr<CommPort> CommPortOf(HANDLE h);

}  // namespace detail
}  // namespace win32
