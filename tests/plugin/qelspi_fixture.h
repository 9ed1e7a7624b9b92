// The real QELSPI.so loaded by name through the win32 layer, driving
// simulated adapters through the real driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/win32/win32.h"

namespace plugin_test {

using Bytes = std::vector<std::uint8_t>;

// name, result, arguments
#define KLT_SPI_EXPORTS(X)                                           \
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

// One simulated adapter with an SPI chip.
inline sim::AdapterSpec Adapter(const std::string& id, const std::string& spi, int firmware = sim::kDefaultFirmware,
                                const std::string& nickname = "") {
  sim::AdapterSpec a;
  a.id = id;
  a.spi = spi;
  a.firmware = firmware;
  a.nickname = nickname;
  return a;
}

class QelSpi {
 public:
#define KLT_SLOT(name, result, args) result(*name) args = nullptr;
  KLT_SPI_EXPORTS(KLT_SLOT)
#undef KLT_SLOT

  // Empty on success, else what went wrong.
  std::string Load() {
    const std::string path = BinDir() + "QELSPI.so";
    module_ = win32::LoadLibraryA(path.c_str());
    if (module_ == nullptr) return "cannot load " + path + ", error " + std::to_string(win32::GetLastError());
    std::string missing;
#define KLT_BIND(name, result, args)                                                  \
  name = reinterpret_cast<result(*) args>(win32::GetProcAddress(module_, #name)); \
  if (name == nullptr) missing += " " #name;
    KLT_SPI_EXPORTS(KLT_BIND)
#undef KLT_BIND
    return missing.empty() ? missing : "missing exports:" + missing;
  }
  void Free() {
    if (module_ != nullptr) win32::FreeLibrary(module_);
    module_ = nullptr;
  }
  win32::HMODULE Module() const { return module_; }
  ~QelSpi() { Free(); }

  static std::string BinDir() {
    const char* dir = std::getenv("KLT_BIN_DIR");
    std::string s = dir ? dir : ".";
    if (s.back() != '/') s += '/';
    return s;
  }

 private:
  win32::HMODULE module_ = nullptr;
};

// A rig of simulated adapters, the plug-in loaded, and the request log of
// each adapter reduced to vendor requests and bulk transfers.
class StackTest : public ::testing::Test {
 protected:
  // Adapters in unit order; the first is unit 0.
  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    for (const auto& a : adapters) rig_.Add(a);
    std::string error;
    ASSERT_TRUE(rig_.Load(&error)) << error;
    // The device host starts with the first device open and starts the
    // devices then; that traffic is not the plug-in's.
    win32::HANDLE h = win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ | win32::GENERIC_WRITE,
                                         win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (h != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(h);
    for (const auto& a : adapters) sim::EnableLog(a.id);
    ASSERT_EQ(spi_.Load(), "");
  }
  void TearDown() override { spi_.Free(); }

  // Device INI of a maker shipped with the program.
  static std::string DistIni(const std::string& maker) { return QelSpi::BinDir() + "Device/SPI/" + maker + ".ini"; }
  void Select(const std::string& iniPath, const std::string& chip) {
    ASSERT_EQ(spi_.Init(iniPath.c_str()), 1);
    ASSERT_EQ(spi_.SelectDevice(chip.c_str()), 1) << chip;
  }

  // Power-on as the host does it: the power word, then a 50 ms pause (the
  // status register write of the power-on is a write cycle of its own).
  void PowerOn(int adapter, int word = 1) {
    ASSERT_EQ(spi_.MultiSetPower(adapter, word), 1);
    win32::Sleep(50);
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

  static Bytes Pattern(std::size_t size, unsigned seed) {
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

  sim::TestRig rig_;
  QelSpi spi_;
};

}  // namespace plugin_test
