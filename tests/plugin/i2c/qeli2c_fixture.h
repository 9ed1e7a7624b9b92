// QELI2C.so on simulated adapters with 24xx chips on their I2C bus.
#pragma once

#include "tests/plugin/plugin_fixture.h"

namespace plugin_test {

inline sim::AdapterSpec I2cAdapter(const std::string& id, const std::string& chip,
                                   int firmware = sim::kDefaultFirmware) {
  return ChipAdapter(id, sim::Bus::I2C, chip, firmware);
}

class I2cTest : public PluginTest {
 protected:
  I2cTest() : PluginTest("QELI2C.so", "I2C") {}
  // Powered on at the chip's voltage with an empty log.
  void PowerOn(int n, const std::string& id) {
    ASSERT_EQ(i2c_.MultiSetPower(n, 1), 1);
    sim::ClearLog(id);
  }

  PluginLibrary& i2c_ = lib_;
};

}  // namespace plugin_test
