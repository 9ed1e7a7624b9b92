// The driver object of the adapter driver.
#pragma once

#include <string>

#include "platform/kernel/framework.h"

class AdapterDriver : public kernel::Driver {
 public:
  kernel::NTSTATUS DriverEntry(const std::string& registryPath) override;
  kernel::NTSTATUS AddDevice(kernel::DEVICE_OBJECT* physicalDevice) override;

  int UnitCount() const { return unitCount_; }
  kernel::ULONG BreakOnEntry() const { return breakOnEntry_; }

 private:
  kernel::NTSTATUS LoadParameters(const std::string& registryPath);

  int unitCount_ = 0;  // device objects created so far
  kernel::ULONG breakOnEntry_ = 0;
};
