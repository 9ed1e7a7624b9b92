// Opening a name that must be a plain file. The kind is decided on a hold
// of the name that opens nothing (O_PATH), and the file is opened through
// that hold, so a link swapped in meanwhile cannot pass, a device driver's
// open never runs and nothing waits (a FIFO with no writer, a terminal).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "types.h"

namespace win32 {

// flags: O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_EXCL, O_NOFOLLOW and
// O_TRUNC as for open(2); O_TRUNC takes effect only once the file is known
// to be plain.
// With noKernelFiles, files of the proc and sys file systems are refused
// too: they look regular but are the kernel's controls. The descriptor
// blocks as usual; -1 and errno (EISDIR, EACCES for any other kind) on
// failure.
int OpenPlainFile(const std::string& path, int flags, mode_t mode = 0644, bool noKernelFiles = false);

// errno for a file of this kind that is not a plain file (EISDIR for a
// folder, EACCES for a device, FIFO, socket or link), 0 for a plain file.
int NotPlainMode(mode_t mode);

// The whole content of a plain file; errno of the failure, 0 when read
// (ENOENT: there is no such file; EFBIG: it holds more than maxBytes, and
// is not read).
int ReadPlainFile(const std::string& path, std::string& content, std::size_t maxBytes = SIZE_MAX);

// The Windows error for an errno of a file call.
DWORD ErrorFromErrno(int e);

}  // namespace win32
