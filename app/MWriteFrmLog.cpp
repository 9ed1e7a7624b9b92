// The log of the gang operations: "LogFile.log" in the program folder,
// created anew by each logged operation while LogOutput is set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/MWriteFrm.h"
#include "app/MainFrm.h"

namespace {

bool LogWanted() { return MainForm != nullptr && MainForm->LogOutput; }

// Opens the log for writing, emptied. Whatever else sits under its name (a
// link planted there, a folder, a pipe, a second name of another file) is
// left alone, and there is no log.
int CreateLogFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void TMWriteForm::OpenLog(bool open) {
  if (!open) {
    if (LogStream >= 0) ::close(LogStream);
    LogStream = -1;
    return;
  }
  if (!LogWanted() || LogStream >= 0) return;
  LogStream = CreateLogFile(win32::AnsiToUtf8(win32::ProgramFolder() + "LogFile.log"));
}

void TMWriteForm::WriteLog(const AnsiString& text) {
  if (LogStream < 0 || !LogWanted()) return;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(LogStream, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
