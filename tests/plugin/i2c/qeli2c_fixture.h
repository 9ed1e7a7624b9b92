// QELI2C.so on simulated adapters with 24xx chips on their I2C bus.
#pragma once

#include "tests/plugin/plugin_fixture.h"

namespace plugin_test {

inline sim::AdapterSpec I2cAdapter(const std::string& id, const std::string& chip,
                                   int firmware = sim::kDefaultFirmware) {
  sim::AdapterSpec a;
  a.id = id;
  a.i2c = chip;
  a.firmware = firmware;
  return a;
}

class I2cTest : public RigTest {
 protected:
  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    StartRig(adapters);
    ASSERT_EQ(i2c_.Load("QELI2C.so"), "");
  }
  void TearDown() override { i2c_.Free(); }

  static std::string DistIni(const std::string& maker) { return BinDir() + "Device/I2C/" + maker + ".ini"; }
  void Select(const std::string& iniPath, const std::string& chip) {
    ASSERT_EQ(i2c_.Init(iniPath.c_str()), 1);
    ASSERT_EQ(i2c_.SelectDevice(chip.c_str()), 1) << chip;
  }
  // Powered on at the chip's voltage with an empty log.
  void PowerOn(int n, const std::string& id) {
    ASSERT_EQ(i2c_.MultiSetPower(n, 1), 1);
    sim::ClearLog(id);
  }

  PluginLibrary i2c_;
};

}  // namespace plugin_test
