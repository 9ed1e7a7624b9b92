// The Windows user-mode calls the system makes, with their Windows names and
// semantics, on Linux.
#pragma once

#include <string>

#include "ansi.h"
#include "clock.h"
#include "comm.h"
#include "device_io.h"
#include "types.h"

namespace win32 {

// Errors
DWORD GetLastError();
void SetLastError(DWORD error);

// Handles, files and devices. Paths are ANSI; "\\.\Name" is a device path,
// "\\.\COM<n>" a comm port (comm.h).
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE h);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, DWORD* read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, DWORD* written, LPOVERLAPPED overlapped);
BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                     LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED overlapped, DWORD* transferred, BOOL wait);
BOOL CancelIo(HANDLE h);
DWORD GetFileSize(HANDLE h, DWORD* sizeHigh);
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);
BOOL FlushFileBuffers(HANDLE h);
BOOL DeleteFileA(LPCSTR fileName);

// Events and waits
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);

// Dynamic libraries over dlopen. A bare file name is looked for in the
// program folder first.
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// Full ANSI path of the module (null: the program). Returns the length.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The program's own path and folder (folder with a trailing '/'). Tests may
// seat the program in another folder: env KLT_PROGRAM_DIR or SetProgramFolder
// (empty restores the executable's own).
AnsiString ProgramPath();
AnsiString ProgramFolder();
void SetProgramFolder(const AnsiString& folder);
// The platform settings of the program folder: its KltPlatform.ini, where
// what Windows keeps as settings of the machine is set for this program.
AnsiString PlatformSettingsFile();

// Private-profile (INI) functions. Section and key names match regardless of
// case; a missing file reads as empty; writes replace the file atomically.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName);
// The entries of a section as "key=value" strings, each ending in '\0'.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// Locale, sounds, time
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
BOOL MessageBeep(UINT type);
// Milliseconds the caret stays on, and off: [Desktop] CursorBlinkRate of the
// platform settings (530 without one); INFINITE when it is -1, a caret that
// does not blink.
UINT GetCaretBlinkTime();
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
std::uint64_t GetTickCount64();

// Test seam: every MessageBeep is reported here before it sounds.
using BeepObserver = void (*)(UINT type);
void SetBeepObserver(BeepObserver observer);

}  // namespace win32
