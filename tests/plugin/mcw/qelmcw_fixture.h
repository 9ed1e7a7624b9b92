// QELMCW.so on simulated adapters with 93xx chips on their Microwire bus.
#pragma once

#include "tests/plugin/plugin_fixture.h"

namespace plugin_test {

inline sim::AdapterSpec McwAdapter(const std::string& id, const std::string& chip,
                                   int firmware = sim::kDefaultFirmware) {
  sim::AdapterSpec a;
  a.id = id;
  a.mcw = chip;
  a.firmware = firmware;
  return a;
}

// The organisation in the high half of the power word, as the host sends it.
constexpr int kByteMode = 1 << 16;
constexpr int kWordMode = 2 << 16;

class McwTest : public RigTest {
 protected:
  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    StartRig(adapters);
    ASSERT_EQ(mcw_.Load("QELMCW.so"), "");
  }
  void TearDown() override { mcw_.Free(); }

  static std::string DistIni(const std::string& maker) { return BinDir() + "Device/MCW/" + maker + ".ini"; }
  void Select(const std::string& iniPath, const std::string& chip) {
    ASSERT_EQ(mcw_.Init(iniPath.c_str()), 1);
    ASSERT_EQ(mcw_.SelectDevice(chip.c_str()), 1) << chip;
  }
  // Powered on at the chip's voltage in an organisation, with an empty log.
  void PowerOn(int n, const std::string& id, int organisation) {
    ASSERT_EQ(mcw_.MultiSetPower(n, 1 + organisation), 1);
    sim::ClearLog(id);
  }

  PluginLibrary mcw_;
};

}  // namespace plugin_test
