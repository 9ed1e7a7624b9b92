// Opens a comm port from a process of its own: exit status 0 when it opened,
// else the low byte of the error. Arguments: program folder, port path.
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  if (argc != 3) return 255;
  win32::SetProgramFolder(argv[1]);
  win32::HANDLE h = win32::CreateFileA(argv[2], win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                                       win32::OPEN_EXISTING, win32::FILE_FLAG_OVERLAPPED, nullptr);
  if (h == win32::INVALID_HANDLE_VALUE) return static_cast<int>(win32::GetLastError() & 0xFF);
  win32::CloseHandle(h);
  return 0;
}
