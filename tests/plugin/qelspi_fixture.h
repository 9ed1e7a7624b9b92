// QELSPI.so on the rig of the plug-in tests.
#pragma once

#include "tests/plugin/plugin_fixture.h"

namespace plugin_test {

// One simulated adapter with an SPI chip.
inline sim::AdapterSpec Adapter(const std::string& id, const std::string& spi, int firmware = sim::kDefaultFirmware,
                                const std::string& nickname = "") {
  sim::AdapterSpec a = ChipAdapter(id, sim::Bus::SPI, spi, firmware);
  a.nickname = nickname;
  return a;
}

class StackTest : public PluginTest {
 protected:
  StackTest() : PluginTest("QELSPI.so", "SPI") {}

  // Power-on as the host does it: the power word, then a 50 ms pause (the
  // status register write of the power-on is a write cycle of its own).
  void PowerOn(int adapter, int word = 1) {
    ASSERT_EQ(spi_.MultiSetPower(adapter, word), 1);
    win32::Sleep(50);
  }

  PluginLibrary& spi_ = lib_;
};

}  // namespace plugin_test
