// Binding the protocol plug-in: one library at a time, its exports in the
// slots of PluginSlots.h, the maker list from its plug-in INI file.
#include <cstdint>

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

using namespace win32;

bool TMainForm::LoadPlugin(const AnsiString& libraryPath, const AnsiString& pluginIniPath) {
  UnloadPlugin();
  // dlopen of "" would hand back the program itself.
  if (libraryPath.empty()) return false;
  HMODULE module = LoadLibraryA(libraryPath.c_str());
  if (reinterpret_cast<std::uintptr_t>(module) < 32) return false;
  hDll = module;
  BindPluginSlots(module);
  if (!RequiredSlotsBound()) {
    UnloadPlugin();
    return false;
  }
  try {
    cbVendor->Items()->Clear();
    TIniFile(pluginIniPath).ReadSection("IniFiles", cbVendor->Items());
  } catch (...) {
    return false;
  }
  return true;
}
