// QELMCW.so on simulated adapters with 93xx chips on their Microwire bus.
#pragma once

#include "tests/plugin/plugin_fixture.h"

namespace plugin_test {

inline sim::AdapterSpec McwAdapter(const std::string& id, const std::string& chip,
                                   int firmware = sim::kDefaultFirmware) {
  return ChipAdapter(id, sim::Bus::MCW, chip, firmware);
}

// The organisation in the high half of the power word, as the host sends it.
constexpr int kByteMode = 1 << 16;
constexpr int kWordMode = 2 << 16;

class McwTest : public PluginTest {
 protected:
  McwTest() : PluginTest("QELMCW.so", "MCW") {}
  // Powered on at the chip's voltage in an organisation, with an empty log.
  void PowerOn(int n, const std::string& id, int organisation) {
    ASSERT_EQ(mcw_.MultiSetPower(n, 1 + organisation), 1);
    sim::ClearLog(id);
  }

  PluginLibrary& mcw_ = lib_;
};

}  // namespace plugin_test
