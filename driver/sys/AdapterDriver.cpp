// The adapter driver: parameters at load, one device per adapter.
#include "driver/sys/AdapterDriver.h"

#include <new>
#include <string>

#include "driver/sys/AdapterDevice.h"
#include "platform/kernel/registry.h"

using namespace kernel;

NTSTATUS AdapterDriver::DriverEntry(const std::string& registryPath) { return LoadParameters(registryPath); }

NTSTATUS AdapterDriver::LoadParameters(const std::string& registryPath) {
  RegistryKey parameters(registryPath, "Parameters");
  if (NT_SUCCESS(parameters.LastError())) {
    ULONG value = 0;
    if (NT_SUCCESS(parameters.QueryValue("BreakOnEntry", &value))) breakOnEntry_ = value;
  }
  unitCount_ = 0;
  parameters.Close();
  return STATUS_SUCCESS;
}

NTSTATUS AdapterDriver::AddDevice(DEVICE_OBJECT* physicalDevice) {
  constexpr int kUnits = 128;
  bool used[kUnits] = {};
  for (DEVICE_OBJECT* device : IoEnumerateDeviceObjectList(DriverObject())) {
    if (AdapterDevice* adapter = AdapterDevice::FromDeviceObject(device)) {
      const int u = adapter->Unit();
      if (u >= 0 && u < kUnits) used[u] = true;
    }
    ObDereferenceDevice(device);
  }
  int unit = unitCount_;  // all 128 taken
  for (int u = 0; u < kUnits; ++u) {
    if (!used[u]) {
      unit = u;
      break;
    }
  }

  const std::string number = std::to_string(unit);
  const std::string deviceName = "\\Device\\KltUsb2Device" + number;
  const std::string linkName = "\\??\\KltUsb2Device" + number;
  DEVICE_OBJECT* device = nullptr;
  NTSTATUS status =
      IoCreateDevice(DriverObject(), AdapterDevice::kExtensionSize, deviceName, FILE_DEVICE_UNKNOWN, 0, false, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;

  static_assert(sizeof(AdapterDevice) <= AdapterDevice::kExtensionSize, "the device must fit its extension");
  auto* adapter = new (device->DeviceExtension) AdapterDevice(device, physicalDevice, unit);
  status = adapter->ConstructorStatus();
  if (!NT_SUCCESS(status)) {
    adapter->~AdapterDevice();
    IoDeleteDevice(device);
    return status;
  }
  ++unitCount_;
  adapter->SetPowerState(PowerDeviceD0);
  adapter->MarkInitialized();
  return STATUS_SUCCESS;
}
