// Dynamic libraries and module paths over dlopen.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>

#include "win32.h"

namespace win32 {
namespace {

std::mutex folderMutex;
std::string programFolderOverride;  // UTF-8, with a trailing '/'; empty: the executable's own

std::string RealExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// The program's path as the program sees it: a test may seat the program in
// a folder of its own (KLT_PROGRAM_DIR or SetProgramFolder).
std::string ExecutablePath() {
  std::string exe = RealExecutablePath();
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    folder = programFolderOverride;
  }
  if (folder.empty())
    if (const char* env = std::getenv("KLT_PROGRAM_DIR"); env && *env) {
      folder = env;
      if (folder.back() != '/') folder += '/';
    }
  if (folder.empty()) return exe;
  return folder + exe.substr(exe.rfind('/') + 1);
}

}  // namespace

void SetProgramFolder(const AnsiString& folder) {
  std::lock_guard<std::mutex> lock(folderMutex);
  programFolderOverride = FileSystemName(folder);
  if (!programFolderOverride.empty() && programFolderOverride.back() != '/') programFolderOverride += '/';
}

AnsiString ProgramPath() { return Utf8ToAnsi(ExecutablePath()); }

AnsiString ProgramFolder() {
  AnsiString path = ProgramPath();
  size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? AnsiString("./") : path.substr(0, slash + 1);
}

AnsiString PlatformSettingsFile() { return ProgramFolder() + "KltPlatform.ini"; }

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    // dlopen("") would hand back the program itself.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = FileSystemName(fileName);
  void* module = nullptr;
  if (path.find('/') == std::string::npos) {
    // As on Windows, the program folder comes first for a bare name.
    std::string local = FileSystemName(ProgramFolder()) + path;
    if (::access(local.c_str(), F_OK) == 0) module = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!module) module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module || !procName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(module, procName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::string path;
  if (!module) {
    path = ExecutablePath();
  } else {
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    char real[PATH_MAX];
    path = ::realpath(map->l_name, real) ? real : map->l_name;
  }
  AnsiString ansi = Utf8ToAnsi(path);
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // As on Windows: truncated to size - 1 characters, and the error says so.
  DWORD n = static_cast<DWORD>(ansi.size() < size ? ansi.size() : size - 1);
  std::memcpy(fileName, ansi.data(), n);
  fileName[n] = '\0';
  SetLastError(n < ansi.size() ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
  return n < ansi.size() ? size : n;
}

}  // namespace win32
