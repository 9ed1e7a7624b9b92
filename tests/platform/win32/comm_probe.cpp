// Opens a comm port from a process of its own: exit status 0 when it opened,
// else the low byte of the error. Arguments: program folder, port path, and
// optionally a terminal that the probe takes as its controlling terminal in
// a session of its own first; then an opened port also sets the line to
// 9600 baud, 7 data bits, even parity before it closes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 255;
  const bool ownTerminal = argc == 4;
  if (ownTerminal) {
    if (::setsid() < 0) return 254;
    const int tty = ::open(argv[3], O_RDWR);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) return 253;
  }
  win32::SetProgramFolder(argv[1]);
  win32::HANDLE h = win32::CreateFileA(argv[2], win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                                       win32::OPEN_EXISTING, win32::FILE_FLAG_OVERLAPPED, nullptr);
  if (h == win32::INVALID_HANDLE_VALUE) return static_cast<int>(win32::GetLastError() & 0xFF);
  if (ownTerminal) {
    win32::DCB dcb;
    if (!win32::GetCommState(h, &dcb)) return 252;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 7;
    dcb.Parity = win32::EVENPARITY;
    if (!win32::SetCommState(h, &dcb)) return 251;
  }
  win32::CloseHandle(h);
  return 0;
}
