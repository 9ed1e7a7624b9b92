// A protocol plug-in (.so) loaded by name through the win32 layer, driving
// simulated adapters through the real driver; shared by the tests of the
// three bus libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/win32/win32.h"

namespace plugin_test {

using Bytes = std::vector<std::uint8_t>;

// The exports every library has: name, result, arguments.
#define KLT_PLUGIN_EXPORTS(X)                                        \
  X(GetDllVersion, int, ())                                          \
  X(GetFrmVersion, int, ())                                          \
  X(MultiGetFrmVersion, int, (int))                                  \
  X(QelGetLastError, int, (int))                                     \
  X(Who, int, (char*, int))                                          \
  X(Init, int, (const char*))                                        \
  X(GetInterface, int, (int, char*, int))                            \
  X(SetInterface, int, (int))                                        \
  X(GetDeviceList, int, (int, void*, int))                           \
  X(GetDeviceParam, int, (void*, int))                               \
  X(SelectDevice, int, (const char*))                                \
  X(GetWriteTime, int, ())                                           \
  X(SetLED, void, (int, int))                                        \
  X(Setting, int, (void*))                                           \
  X(GetSetting, int, (char*, int))                                   \
  X(SetSetting, int, (const char*))                                  \
  X(SetPower, int, (int))                                            \
  X(IsActive, int, (int))                                            \
  X(Read, int, (int, void*, int))                                    \
  X(Write, int, (int, const void*, int))                             \
  X(ReadByte, int, (int))                                            \
  X(WriteByte, int, (int, int))                                      \
  X(ReadWord, int, (int))                                            \
  X(WriteWord, int, (int, int))                                      \
  X(MultiSetPower, int, (int, int))                                  \
  X(MultiRead, int, (int, int, unsigned char*, int))                 \
  X(MultiWrite, int, (int, int, const unsigned char*, int))          \
  X(WaitDone, int, (int))                                            \
  X(MultiWaitDone, int, (int, int))                                  \
  X(MultiWriteControl, int, (int, int))                              \
  X(WriteControl, int, (int))                                        \
  X(SetExtParam, int, (int, int, int))                               \
  X(MultiChipErase, int, (int))                                      \
  X(MultiSectorErase, int, (int, int))                               \
  X(MultiReadId, int, (int, unsigned char*))                         \
  X(ReadParam, const char*, (const char*))                           \
  X(InitNickName, int, ())                                           \
  X(SetNickName, int, (int, const char*))                            \
  X(GetNickName, int, (int, char*))                                  \
  X(FastWrite, int, (int, int, const unsigned char*, int))           \
  X(SetWriteMode, int, (int, int))

// The record of GetDeviceList and GetDeviceParam, as the host sees it.
#pragma pack(push, 1)
struct DeviceRecord {
  std::int32_t index;
  char name[20];
  char MakerName[20];
  std::int32_t RomSize, PageSize, ReadSize, DevMode, WriteTime, DeviceType, Vcc1, Vcc2, SecurityType, MaxClock;
};
#pragma pack(pop)
static_assert(sizeof(DeviceRecord) == 84);

// The program folder, where the libraries and the shipped files are.
inline std::string BinDir() {
  const char* dir = std::getenv("KLT_BIN_DIR");
  std::string s = dir ? dir : ".";
  if (s.back() != '/') s += '/';
  return s;
}

// One plug-in library with a slot per export, bound by name as the host
// binds them.
class PluginLibrary {
 public:
#define KLT_SLOT(name, result, args) result(*name) args = nullptr;
  KLT_PLUGIN_EXPORTS(KLT_SLOT)
#undef KLT_SLOT
  // Only the I2C and Microwire libraries have it.
  int (*MultiSecurityControl)(int, int, int) = nullptr;

  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { Free(); }

  // Loads file from the program folder. Empty on success, else what went
  // wrong (a missing common export is an error).
  std::string Load(const std::string& file) {
    const std::string path = BinDir() + file;
    module_ = win32::LoadLibraryA(path.c_str());
    if (module_ == nullptr) return "cannot load " + path + ", error " + std::to_string(win32::GetLastError());
    std::string missing;
#define KLT_BIND(name, result, args)                                                  \
  name = reinterpret_cast<result(*) args>(win32::GetProcAddress(module_, #name)); \
  if (name == nullptr) missing += " " #name;
    KLT_PLUGIN_EXPORTS(KLT_BIND)
#undef KLT_BIND
    MultiSecurityControl =
        reinterpret_cast<int (*)(int, int, int)>(win32::GetProcAddress(module_, "MultiSecurityControl"));
    return missing.empty() ? missing : "missing exports:" + missing;
  }
  void Free() {
    if (module_ != nullptr) win32::FreeLibrary(module_);
    module_ = nullptr;
  }
  win32::HMODULE Module() const { return module_; }

 private:
  win32::HMODULE module_ = nullptr;
};

// Plugs the adapters of rig (the first is unit 0) and opens each once, so
// the driver has started every plugged adapter before a test goes on.
inline void PlugAdapters(sim::TestRig& rig, const std::vector<sim::AdapterSpec>& adapters) {
  for (const auto& a : adapters) rig.Add(a);
  std::string error;
  ASSERT_TRUE(rig.Load(&error)) << error;
  int unit = 0;
  for (const auto& a : adapters) {
    if (!a.plugged) continue;
    const std::string path = "\\\\.\\KltUsb2Device" + std::to_string(unit++);
    win32::HANDLE h = win32::CreateFileA(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE,
                                         win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE) << path;
    win32::CloseHandle(h);
  }
}

// size bytes of a repeatable pseudo-random pattern.
inline Bytes PatternBytes(std::size_t size, unsigned seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x);
  }
  return b;
}

// A rig of simulated adapters and the request log of each adapter reduced
// to vendor requests and bulk transfers.
class RigTest : public ::testing::Test {
 protected:
  // Adapters in unit order; the first is unit 0. The driver has started
  // every plugged adapter (it asks each for its firmware word then) before
  // logging starts.
  void StartRig(const std::vector<sim::AdapterSpec>& adapters) {
    PlugAdapters(rig_, adapters);
    for (const auto& a : adapters) sim::EnableLog(a.id);
  }

  // The lines of Traffic that begin with prefix.
  static std::vector<std::string> Requests(const std::string& id, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& l : Traffic(id))
      if (StartsWith(l, prefix)) lines.push_back(l);
    return lines;
  }
  // The bytes of each bulk OUT transfer, as "06 03 02 00".
  static std::vector<std::string> BulkOut(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& l : Requests(id, "OUT 01 ")) out.push_back(l.substr(7));
    return out;
  }
  static std::string Hex(const Bytes& b) {
    std::string s;
    for (auto v : b) {
      char t[4];
      std::snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", v);
      s += t;
    }
    return s;
  }

  static std::vector<std::string> Traffic(const std::string& id) {
    std::vector<std::string> lines;
    for (const auto& e : sim::Log(id)) {
      const bool vendor = e.kind == sim::LogEntry::Kind::Control &&
                          (e.setup.bmRequestType == 0x40 || e.setup.bmRequestType == 0xC0);
      if (vendor || e.kind == sim::LogEntry::Kind::BulkOut || e.kind == sim::LogEntry::Kind::BulkIn)
        lines.push_back(e.ToString());
    }
    return lines;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  static bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

  static Bytes Pattern(std::size_t size, unsigned seed) { return PatternBytes(size, seed); }

  sim::TestRig rig_;
};

// An adapter with one chip, on the I2C or Microwire bus.
inline sim::AdapterSpec ChipAdapter(const std::string& id, sim::Bus bus, const std::string& chip,
                                    int firmware = sim::kDefaultFirmware) {
  sim::AdapterSpec a;
  a.id = id;
  (bus == sim::Bus::I2C ? a.i2c : bus == sim::Bus::MCW ? a.mcw : a.spi) = chip;
  a.firmware = firmware;
  return a;
}

// One library on the rig, with the device files shipped for its bus.
class PluginTest : public RigTest {
 protected:
  // file: the library; folder: its device files below Device/.
  PluginTest(const char* file, const char* folder) : file_(file), folder_(folder) {}

  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    StartRig(adapters);
    ASSERT_EQ(lib_.Load(file_), "");
  }
  void TearDown() override { lib_.Free(); }

  std::string DistIni(const std::string& maker) const { return BinDir() + "Device/" + folder_ + "/" + maker + ".ini"; }
  void Select(const std::string& iniPath, const std::string& chip) {
    ASSERT_EQ(lib_.Init(iniPath.c_str()), 1);
    ASSERT_EQ(lib_.SelectDevice(chip.c_str()), 1) << chip;
  }

  PluginLibrary lib_;

 private:
  std::string file_, folder_;
};

}  // namespace plugin_test
