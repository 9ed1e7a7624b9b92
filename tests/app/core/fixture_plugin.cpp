// A protocol plug-in for the binding and power tests: every export the host
// binds, answers set by the test (versions, results, one chip), and a log of
// the calls that reach an adapter. Built in variants: FIXTURE_NO_WRITE_CONTROL
// lacks the required MultiWriteControl; FIXTURE_BARE lacks every optional
// export.
#include <cstdlib>
#include <cstring>
#include <string>

#define FIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State {
  int dllVersion = 0x314;
  int frmVersion = 0x300;
  int powerResult = 1;
  int writeModeResult = 1;
  int settingResult = 2;
  int devMode = 0;
  int romSize = 256;
  int vcc1 = 330;
  int adapters = 1;  // adapters 0 .. adapters-1 answer GetNickName
  std::string log;
};

// A setting outlasts a reload of the library (the host binds again on
// every type change): it is kept in the environment too.
const char* const kKeys[] = {"dllVersion", "frmVersion", "powerResult", "writeModeResult",
                             "settingResult", "devMode", "romSize", "adapters"};

int* Field(State& s, const std::string& k) {
  if (k == "dllVersion") return &s.dllVersion;
  if (k == "frmVersion") return &s.frmVersion;
  if (k == "powerResult") return &s.powerResult;
  if (k == "writeModeResult") return &s.writeModeResult;
  if (k == "settingResult") return &s.settingResult;
  if (k == "devMode") return &s.devMode;
  if (k == "romSize") return &s.romSize;
  if (k == "adapters") return &s.adapters;
  return nullptr;
}

State& S() {
  static State s = [] {
    State fresh;
    for (const char* k : kKeys)
      if (const char* v = std::getenv((std::string("KLT_FIXTURE_") + k).c_str())) *Field(fresh, k) = std::atoi(v);
    return fresh;
  }();
  return s;
}

void Log(const std::string& line) { S().log += line + "\n"; }

struct Record {
  int index;
  char name[20];
  char MakerName[20];
  int RomSize, PageSize, ReadSize, DevMode, WriteTime, DeviceType, Vcc1, Vcc2, SecurityType, MaxClock;
};
static_assert(sizeof(Record) == 84);

Record Chip() {
  Record r{};
  std::strcpy(r.name, "FIX1");
  std::strcpy(r.MakerName, "Fixture");
  r.RomSize = S().romSize;
  r.PageSize = 16;
  r.ReadSize = 64;
  r.DevMode = S().devMode;
  r.Vcc1 = S().vcc1;
  return r;
}

}  // namespace

// ---- the test's handle ----
FIX_EXPORT void FixtureSet(const char* key, int value) {
  int* field = Field(S(), key);
  if (!field) return;
  *field = value;
  setenv((std::string("KLT_FIXTURE_") + key).c_str(), std::to_string(value).c_str(), 1);
}
// Forgets every setting (the next load starts from the defaults).
FIX_EXPORT void FixtureReset() {
  for (const char* k : kKeys) unsetenv((std::string("KLT_FIXTURE_") + k).c_str());
  S() = State();
}
FIX_EXPORT const char* FixtureLog() { return S().log.c_str(); }
FIX_EXPORT void FixtureClearLog() { S().log.clear(); }

// ---- required exports ----
FIX_EXPORT int GetDllVersion() { return S().dllVersion; }
FIX_EXPORT int GetFrmVersion() { return S().frmVersion; }
FIX_EXPORT int Who(char*, int) { return 0; }
FIX_EXPORT int Init(const char*) { return 1; }
FIX_EXPORT int GetInterface(int, char*, int) { return 0; }
FIX_EXPORT int SetInterface(int) { return 1; }
FIX_EXPORT int GetDeviceList(int index, void* record, int size) {
  if (index < 0) return 1;
  if (index > 0 || record == nullptr || size < 1) return 0;
  const Record r = Chip();
  std::memcpy(record, &r, static_cast<std::size_t>(size < 84 ? size : 84));
  return 1;
}
FIX_EXPORT int SelectDevice(const char* name) { return name && std::strcmp(name, "FIX1") == 0 ? 1 : 0; }
FIX_EXPORT int Setting(void*) {
  Log("Setting");
  return S().settingResult;
}
FIX_EXPORT int GetSetting(char* buffer, int size) {
  const char text[] = "16,64,5";
  if (buffer && size > static_cast<int>(sizeof text) - 1) std::memcpy(buffer, text, sizeof text);
  return sizeof text - 1;
}
FIX_EXPORT int SetSetting(const char*) { return 1; }
FIX_EXPORT int SetExtParam(int, int, int) { return 0; }
FIX_EXPORT int SetPower(int) { return 0; }
FIX_EXPORT int IsActive(int) { return 1; }
FIX_EXPORT int WriteControl(int) { return 1; }
FIX_EXPORT int Read(int, void*, int) { return 0; }
FIX_EXPORT int Write(int, const void*, int) { return 0; }
FIX_EXPORT int ReadByte(int) { return -1; }
FIX_EXPORT int WriteByte(int, int) { return 0; }
FIX_EXPORT int ReadWord(int) { return -1; }
FIX_EXPORT int WriteWord(int, int) { return 0; }
FIX_EXPORT int GetWriteTime() { return 5; }
FIX_EXPORT void SetLED(int adapter, int mode) { Log("SetLED " + std::to_string(adapter) + " " + std::to_string(mode)); }
FIX_EXPORT int MultiSetPower(int adapter, int power) {
  Log("MultiSetPower " + std::to_string(adapter) + " " + std::to_string(power));
  return S().powerResult;
}
FIX_EXPORT int MultiRead(int, int, unsigned char*, int) { return 0; }
FIX_EXPORT int MultiWrite(int, int, const unsigned char*, int) { return 0; }
FIX_EXPORT int WaitDone(int) { return 1; }
FIX_EXPORT int MultiWaitDone(int, int) { return 1; }
#ifndef FIXTURE_NO_WRITE_CONTROL
FIX_EXPORT int MultiWriteControl(int, int) { return 1; }
#endif
FIX_EXPORT int GetDeviceParam(void* record, int size) { return GetDeviceList(0, record, size) ? 84 : 0; }

// ---- optional exports ----
#ifndef FIXTURE_BARE
FIX_EXPORT int MultiChipErase(int) { return 1; }
FIX_EXPORT int MultiSectorErase(int, int) { return 1; }
FIX_EXPORT int MultiReadId(int, unsigned char*) { return 0; }
FIX_EXPORT const char* ReadParam(const char*) { return ""; }
FIX_EXPORT int InitNickName() { return 10 + S().adapters; }
FIX_EXPORT int SetNickName(int, const char*) { return 0; }
FIX_EXPORT int GetNickName(int adapter, char* buffer) {
  if (adapter < 0 || adapter >= S().adapters) return 0;
  const std::string name = "FIX-" + std::to_string(adapter);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}
FIX_EXPORT int FastWrite(int, int, const unsigned char*, int) { return 0; }
FIX_EXPORT int QelGetLastError(int) { return 0; }
FIX_EXPORT int SetWriteMode(int adapter, int mode) {
  Log("SetWriteMode " + std::to_string(adapter) + " " + std::to_string(mode));
  return S().writeModeResult;
}
FIX_EXPORT int MultiSecurityControl(int, int, int) { return 0; }
#endif
