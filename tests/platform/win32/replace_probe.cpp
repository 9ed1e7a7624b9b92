// One write of a file from a process of its own, for the tests that trace it
// or kill it at one of its system calls. It prints its process id on a line,
// then makes the write between two getppid() calls, which nothing else makes,
// so a trace shows where the write begins and ends:
//   replace_probe ini FILE VALUE   the INI write [S] K=VALUE
//   replace_probe save FILE TEXT   TEXT saved whole through the replacing
//                                  file, on the disk when it returns (as
//                                  data files are saved)
//   replace_probe flush FILE       the INI flush
// Exit status 0 when the write succeeded, 1 when it failed (the Windows
// error on stderr), 2 for wrong arguments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/replacing_file.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string how = argv[1], file = argv[2];
  std::printf("%d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  bool done = false;
  win32::DWORD error = win32::ERROR_SUCCESS;
  ::getppid();
  if (how == "ini" && argc == 4) {
    done = win32::WritePrivateProfileStringA("S", "K", argv[3], file.c_str());
    error = win32::GetLastError();
  } else if (how == "save" && argc == 4) {
    win32::ReplacingFile out;
    done = out.Open(file) && out.Write(argv[3], std::strlen(argv[3])) && out.Commit();
    error = win32::ReplaceErrorCode(out.Error());
  } else if (how == "flush" && argc == 3) {
    done = win32::WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    error = win32::GetLastError();
  } else {
    return 2;
  }
  ::getppid();
  if (!done) std::fprintf(stderr, "error %lu\n", static_cast<unsigned long>(error));
  return done ? 0 : 1;
}
