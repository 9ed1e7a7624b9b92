// The fixture of the chip tests: one adapter "a" with one chip, reached
// straight over USB or through the whole stack (the test's parameter).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adapter.h"

namespace simtest {

class ChipTest : public ::testing::TestWithParam<Via> {
 protected:
  explicit ChipTest(sim::Bus bus) : bus_(bus) {}
  // A fresh rig with the chip on the fixture's bus, powered with the port
  // word; a second call starts again.
  Adapter& Plug(const std::string& chip, std::uint16_t port, bool externalSupply = false) {
    adapter_.reset();
    rig_ = std::make_unique<sim::TestRig>();
    sim::AdapterSpec spec{.id = "a", .externalSupply = externalSupply};
    (bus_ == sim::Bus::SPI ? spec.spi : bus_ == sim::Bus::I2C ? spec.i2c : spec.mcw) = chip;
    rig_->Add(spec);
    std::string error;
    EXPECT_TRUE(rig_->Load(&error)) << error;
    adapter_ = std::make_unique<Adapter>("a", GetParam());
    adapter_->PowerOn(bus_, port);
    return *adapter_;
  }
  Bytes Image(std::size_t offset, std::size_t n) { return sim::ReadImage("a", bus_, offset, n); }

  sim::Bus bus_;
  std::unique_ptr<Adapter> adapter_;
  std::unique_ptr<sim::TestRig> rig_;
};

}  // namespace simtest
