// The driver's test programs bring their own world, whatever the caller's
// environment says: an empty program folder (no simulated or real adapter
// configured there, no other driver module found first), no simulator
// configuration named from outside, and the clock at scale 0. Registered as
// a global environment, it is in place before the USB host and the device
// host first run, which read these once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/win32/clock.h"
#include "platform/win32/win32.h"
#include "tests/common/TempDir.h"

namespace drivertest {

class Isolation : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("KLT_SIM_CONFIG");
    ::unsetenv("KLT_PROGRAM_DIR");
    folder_ = std::make_unique<klt_test::TempDir>("klt-driver");
    ASSERT_FALSE(folder_->Path().empty());
    win32::SetProgramFolder(folder_->Path());
    win32::clock::SetScale(0.0);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<klt_test::TempDir> folder_;
};

}  // namespace drivertest
