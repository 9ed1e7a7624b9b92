// The export table of the plug-in libraries. Every library links all of it;
// its link map decides which names it exports.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"
#include "plugin/Settingfrm.h"

using namespace plugin;

#define KLT_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" int __cxa_atexit(void (*)(void*), void*, void*);
extern "C" void* __dso_handle;

namespace {

constexpr int kDllVersion = 0x314;
constexpr std::size_t kMaxParamText = 2047;  // as the host reads INI texts

// No exception leaves an export.
template <class R, class F>
R Guarded(R fail, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fail;
  }
}

// Copies text with its terminator when it fits in size; returns the length
// when copied, else the length + 1.
int CopyText(const std::string& text, char* buffer, int size) {
  // With text "256,256,5" (length 9), size 10 copies it and returns 9, while size 9 copies nothing
  // and returns 10, the buffer size the caller needs. A null buffer works the same way as a size
  // query.
  const int length = static_cast<int>(text.size());
  if (buffer != nullptr && length < size) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return length;
  }
  return length + 1;
}

std::string SettingText() {
  const stDeviceParam& d = Selected();
  // The fields are PageSize, ReadSize and WriteTime, in the order SetSetting parses them, e.g.
  // "256,256,5". A bus with an address byte (I2C) adds a fourth field.
  std::string text = std::to_string(d.PageSize) + "," + std::to_string(d.ReadSize) + "," + std::to_string(d.WriteTime);
  if (int* address = ThisBus().SettingAddressByte()) text += "," + std::to_string(*address);
  return text;
}

bool BadTransfer(int n, int address, const void* buffer, int length) {
  // Address 0 is accepted but a length of 0 is refused, so the bus is only called with at least
  // one byte and a buffer.
  return !ValidAdapter(n) || address < 0 || length <= 0 || buffer == nullptr;
}

// Library unload at process exit finds the platform layers already torn
// down by the exit handlers; only an unload by FreeLibrary does the work.
// The handler is registered for this library, so FreeLibrary takes it away
// with the code (a plain atexit may be kept by the runtime, as the thread
// sanitizer's does, and run after the library is gone).
std::atomic<bool> processExiting{false};
void MarkProcessExit(void*) { processExiting.store(true); }

__attribute__((constructor)) void LibraryAttach() {
  // Runs when the library is loaded, before any export can be called.
  CloseAllAdapters();
  __cxa_atexit(MarkProcessExit, nullptr, &__dso_handle);
}

__attribute__((destructor)) void LibraryDetach() {
  // At process exit nothing is touched. On a FreeLibrary unload, each adapter gets LED mode 0 and
  // is then closed.
  if (processExiting.load()) return;
  for (int n = 0; n < kAdapterCount; ++n) {
    SetLedMode(n, 0);
    CloseAdapter(n);
  }
}

}  // namespace

KLT_EXPORT int GetDllVersion() { return kDllVersion; }

KLT_EXPORT int MultiGetFrmVersion(int adapter) {
  return Guarded(-1, [&] { return plugin::MultiGetFrmVersion(adapter); });
}

// The :: picks the export, not plugin::MultiGetFrmVersion, so adapter 0 goes through the guard. An
// unqualified call would be ambiguous under the using-directive.
KLT_EXPORT int GetFrmVersion() { return ::MultiGetFrmVersion(0); }

KLT_EXPORT int QelGetLastError(int adapter) {
  return Guarded(-1, [&] {
    if (!ValidAdapter(adapter)) return -1;
    // The adapter is opened only for this query. One that was already open stays open, and one
    // opened here is closed again, so the caller's open state is kept. IsActive follows the same
    // pattern.
    const bool wasOpen = IsAdapterOpen(adapter);
    if (!OpenAdapter(adapter)) return -1;
    const int error = AdapterQuery(adapter, IOCTL_ADAPTER_GET_LAST_ERROR, 1);
    if (!wasOpen) CloseAdapter(adapter);
    return error;
  });
}

KLT_EXPORT int Who(char* buffer, int size) {
  const std::string text = ThisBus().Info().who;
  const int length = static_cast<int>(text.size());
  if (buffer != nullptr && length < size) std::memcpy(buffer, text.c_str(), text.size() + 1);
  // Returns length + 1 whether or not the text was copied.
  return length + 1;
}

KLT_EXPORT int Init(const char* deviceIniPath) {
  return Guarded(0, [&] { return Devices().Init(deviceIniPath) ? 1 : 0; });
}

KLT_EXPORT int GetInterface(int index, char* buffer, int size) {
  // A negative index asks for the interface count (1). Index 0 copies the 7 bytes of the name with
  // its terminator when size > 6, and reports 7 either way. Any other index gives 0.
  if (index < 0) return 1;
  if (index != 0) return 0;
  static const char kName[] = "Qel-10";
  if (buffer != nullptr && size > 6) std::memcpy(buffer, kName, sizeof kName);
  return 7;
}

KLT_EXPORT int SetInterface(int index) { return index == 0 ? 1 : 0; }

KLT_EXPORT int GetDeviceList(int index, void* record, int size) {
  return Guarded(0, [&] {
    const DeviceIni& ini = Devices();
    // A negative index asks for the number of sections.
    if (index < 0) return static_cast<int>(ini.Names().size());
    if (index >= static_cast<int>(ini.Names().size())) return 0;
    stDeviceParam device;
    // Each call reloads the section with its parent chain from the file as it is now. A section
    // the library refuses gives 0 for that index.
    if (!ini.LoadDeviceParam(ini.Names()[index], device)) return 0;
    const stDeviceList packed = PackDeviceRecord(device);
    // A buffer smaller than 84 bytes gets only the first size bytes of the record. The result is 1
    // even when nothing was copied.
    if (record != nullptr && size > 0)
      std::memcpy(record, &packed, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof packed));
    return 1;
  });
}

KLT_EXPORT int GetDeviceParam(void* record, int size) {
  if (record == nullptr || size <= 0) return 0;
  const stDeviceList packed = PackDeviceRecord(Selected());
  // Returns the number of bytes copied, at most 84.
  const int n = std::min<int>(size, sizeof packed);
  std::memcpy(record, &packed, static_cast<std::size_t>(n));
  return n;
}

KLT_EXPORT int SelectDevice(const char* name) {
  return Guarded(0, [&] {
    if (name == nullptr) return 0;
    // Loaded aside, so a refused chip leaves the selected one as it was.
    stDeviceParam device;
    if (!Devices().LoadDeviceParam(name, device)) return 0;
    // Also has the bus read what it needs of the new chip's entry.
    SelectDeviceParam(std::move(device));
    return 1;
  });
}

KLT_EXPORT int GetWriteTime() { return Selected().WriteTime; }

KLT_EXPORT void SetLED(int adapter, int mode) {
  Guarded(0, [&] {
    SetLedMode(adapter, mode);
    return 0;
  });
}

KLT_EXPORT int Setting(void* /*owner*/) {
  // Anything ShowSettingForm returns is passed through; 2 only when it throws.
  return Guarded(2, [] { return ShowSettingForm(); });
}

KLT_EXPORT int GetSetting(char* buffer, int size) {
  return Guarded(0, [&] { return CopyText(SettingText(), buffer, size); });
}

KLT_EXPORT int SetSetting(const char* text) {
  return Guarded(1, [&] {
    if (text == nullptr) return 1;
    stDeviceParam& d = Selected();
    int* fields[4] = {&d.PageSize, &d.ReadSize, &d.WriteTime, ThisBus().SettingAddressByte()};
    const std::string_view all(text);
    std::size_t start = 0;
    // The loop stops at the first null field, so buses without an address byte parse only three
    // fields. A field that is no decimal leaves its value as it was: "512,,10" sets PageSize 512
    // and WriteTime 10 and keeps ReadSize. A field left out at the end also keeps its value.
    for (int i = 0; i < 4 && fields[i] != nullptr && start <= all.size(); ++i) {
      std::size_t comma = all.find(',', start);
      if (comma == std::string_view::npos) comma = all.size();
      int value;
      if (ParseDecimal(CleanIniValue(all.substr(start, comma - start)), &value))
        *fields[i] = i == 3 ? (value & 0xFF) : value;
      start = comma + 1;
    }
    // Returns 1 even for null text or fields that did not parse.
    return 1;
  });
}

KLT_EXPORT int SetPower(int power) {
  // Goes through the bus's virtual SetPower, whose default calls MultiSetPowerFor on adapter 0.
  return Guarded(0, [&] { return ThisBus().SetPower(kCurrentAdapter, power); });
}

KLT_EXPORT int IsActive(int adapter) {
  return Guarded(0, [&] {
    if (!ValidAdapter(adapter)) return 0;
    const bool wasOpen = IsAdapterOpen(adapter);
    if (!OpenAdapter(adapter)) return 0;
    bool active = true;
    if (ThisBus().Info().activeNeedsFirmware)
      active = (wasOpen ? AdapterQuery(adapter, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 2) : FirmwareVersion(adapter)) != -1;
    if (!wasOpen) CloseAdapter(adapter);
    return active ? 1 : 0;
  });
}

KLT_EXPORT int MultiSetPower(int adapter, int power) {
  return Guarded(0, [&] { return MultiSetPowerFor(adapter, power); });
}

KLT_EXPORT int MultiRead(int adapter, int address, unsigned char* buffer, int length) {
  return Guarded(0, [&] {
    if (BadTransfer(adapter, address, buffer, length)) return 0;
    return ThisBus().Read(adapter, address, buffer, length);
  });
}

KLT_EXPORT int MultiWrite(int adapter, int address, const unsigned char* buffer, int length) {
  return Guarded(0, [&] {
    if (BadTransfer(adapter, address, buffer, length)) return 0;
    return ThisBus().Write(adapter, address, buffer, length);
  });
}

KLT_EXPORT int Read(int address, void* buffer, int length) {
  // The single-adapter forms go through the Multi exports on adapter 0, so they share the same
  // checks and guard.
  return MultiRead(kCurrentAdapter, address, static_cast<unsigned char*>(buffer), length);
}

KLT_EXPORT int Write(int address, const void* buffer, int length) {
  return MultiWrite(kCurrentAdapter, address, static_cast<const unsigned char*>(buffer), length);
}

KLT_EXPORT int ReadByte(int address) {
  unsigned char b = 0;
  // Failure gives -1, which no byte value 0..255 can be mistaken for.
  if (Read(address, &b, 1) == 0) return -1;
  return b;
}

KLT_EXPORT int WriteByte(int address, int value) {
  const unsigned char b = static_cast<unsigned char>(value & 0xFF);
  return Write(address, &b, 1) != 0 ? 1 : 0;
}

KLT_EXPORT int ReadWord(int address) {
  unsigned char b[2] = {};
  if (Read(address, b, 2) == 0) return -1;
  // Little-endian: bytes 0x34, 0x12 give 0x1234.
  return b[0] | b[1] << 8;
}

KLT_EXPORT int WriteWord(int address, int value) {
  // The low byte goes first and bits above 16 are dropped: 0x51234 writes 0x34, 0x12.
  const unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
  return Write(address, b, 2) != 0 ? 1 : 0;
}

KLT_EXPORT int MultiWaitDone(int adapter, int timeout) {
  return Guarded(0, [&] { return ValidAdapter(adapter) ? ThisBus().WaitDone(adapter, timeout) : 0; });
}

KLT_EXPORT int WaitDone(int timeout) { return MultiWaitDone(kCurrentAdapter, timeout); }

KLT_EXPORT int MultiWriteControl(int adapter, int type) {
  return Guarded(0, [&] { return ValidAdapter(adapter) ? ThisBus().WriteControl(adapter, type) : 0; });
}

KLT_EXPORT int WriteControl(int type) { return MultiWriteControl(kCurrentAdapter, type); }

// Accepts any arguments and does nothing.
KLT_EXPORT int SetExtParam(int, int, int) { return 0; }

KLT_EXPORT int MultiChipErase(int adapter) {
  return Guarded(0, [&] { return ValidAdapter(adapter) && ThisBus().ChipErase(adapter) ? 1 : 0; });
}

KLT_EXPORT int MultiSectorErase(int adapter, int address) {
  return Guarded(0, [&] {
    // A negative sector address is refused before the bus is asked.
    return ValidAdapter(adapter) && address >= 0 && ThisBus().SectorErase(adapter, address) ? 1 : 0;
  });
}

KLT_EXPORT int MultiReadId(int adapter, unsigned char* buffer) {
  return Guarded(0, [&] { return ValidAdapter(adapter) && buffer != nullptr && ThisBus().ReadId(adapter, buffer) ? 1 : 0; });
}

KLT_EXPORT const char* ReadParam(const char* key) {
  // Worker threads ask at once; each keeps its own answer. A plain array: a
  // thread-local with a destructor would keep the library from unloading.
  thread_local char answer[kMaxParamText + 1];
  // Cleared first, so a null key, no selected chip, an exception or a missing key all return an
  // empty string.
  answer[0] = '\0';
  Guarded(0, [&] {
    const std::string& section = Selected().name;
    if (key == nullptr || section.empty()) return 0;
    // Read from the selected chip's section with its parent chain. The text is cut to 2047
    // characters. The pointer stays valid until the same thread calls ReadParam again.
    const std::string value = Devices().ReadDeviceString(section, key, std::string(), 0);
    const std::size_t n = std::min<std::size_t>(value.size(), kMaxParamText);
    std::memcpy(answer, value.data(), n);
    answer[n] = '\0';
    return 0;
  });
  return answer;
}

KLT_EXPORT int InitNickName() {
  return Guarded(0, [&] { return DevNames().ScanAdapters(); });
}

KLT_EXPORT int SetNickName(int adapter, const char* name) {
  return Guarded(0, [&] { return DevNames().WriteDevName(adapter, name) ? 1 : 0; });
}

KLT_EXPORT int GetNickName(int adapter, char* buffer) {
  return Guarded(0, [&] {
    if (buffer == nullptr) return 0;
    const std::string name = DevNames().GetDevName(adapter);
    if (name.empty()) return 0;
    // The name is cut to 8 characters plus a terminator, so the caller's buffer needs 9 bytes. An
    // empty name gives 0.
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 1;
  });
}

KLT_EXPORT int FastWrite(int adapter, int address, const unsigned char* buffer, int length) {
  return Guarded(0, [&] {
    if (BadTransfer(adapter, address, buffer, length)) return 0;
    return ThisBus().FastWrite(adapter, address, buffer, length);
  });
}

KLT_EXPORT int SetWriteMode(int adapter, int mode) {
  return Guarded(0, [&] { return SetWriteModeFor(adapter, mode); });
}

KLT_EXPORT int MultiSecurityControl(int adapter, int type, int value) {
  return Guarded(0, [&] { return ValidAdapter(adapter) ? ThisBus().SecurityControl(adapter, type, value) : 0; });
}
