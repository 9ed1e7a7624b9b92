// The device object of one plugged adapter: its control codes become vendor
// requests, its reads and writes bulk transfers.
#pragma once

#include <atomic>

#include "platform/kernel/framework.h"

class AdapterDevice : public kernel::PnpDevice {
 public:
  // The device extension the object lives in.
  static constexpr kernel::ULONG kExtensionSize = 1008;
  static constexpr kernel::ULONG kMaxTransfer = 4096;
  // The longest write interval honoured: 1 s in 100 ns ticks.
  static constexpr kernel::LONGLONG kMaxWriteInterval = 10'000'000;

  AdapterDevice(kernel::DEVICE_OBJECT* device, kernel::DEVICE_OBJECT* physicalDevice, int unit);
  ~AdapterDevice() override;

  kernel::NTSTATUS Create(kernel::IRP* irp) override;
  kernel::NTSTATUS Close(kernel::IRP* irp) override;
  kernel::NTSTATUS Read(kernel::IRP* irp) override;
  kernel::NTSTATUS Write(kernel::IRP* irp) override;
  kernel::NTSTATUS DeviceControl(kernel::IRP* irp) override;
  kernel::NTSTATUS CleanUp(kernel::IRP* irp) override;
  kernel::NTSTATUS SystemControl(kernel::IRP* irp) override;
  kernel::NTSTATUS OnStartDevice(kernel::IRP* irp) override;
  kernel::NTSTATUS OnStopDevice(kernel::IRP* irp) override;
  kernel::NTSTATUS OnRemoveDevice(kernel::IRP* irp) override;

  int Unit() const { return unit_; }
  kernel::USHORT FirmwareWord() const { return firmwareWord_; }
  static AdapterDevice* FromDeviceObject(kernel::DEVICE_OBJECT* device);

 private:
  kernel::NTSTATUS DispatchDeviceControl(kernel::IRP* irp);
  kernel::NTSTATUS DispatchRead(kernel::IRP* irp);
  kernel::NTSTATUS DispatchWrite(kernel::IRP* irp);
  // Vendor request on the default pipe with the system buffer as data stage.
  kernel::NTSTATUS VendorRequest(kernel::IRP* irp, kernel::UCHAR request, kernel::USHORT value, kernel::USHORT index,
                                 bool in, kernel::ULONG dataLength, kernel::ULONG information);
  kernel::NTSTATUS AsyncVendorRequest(kernel::IRP* irp, kernel::UCHAR request, kernel::USHORT value,
                                      kernel::USHORT index);
  kernel::NTSTATUS ReadAuxPipe(kernel::IRP* irp);
  kernel::NTSTATUS SubmitTransfer(kernel::IRP* irp, kernel::UsbPipe& pipe, kernel::ULONG length, bool in);
  void PaceWrite();

  static kernel::NTSTATUS TransferDone(kernel::DEVICE_OBJECT* device, kernel::IRP* irp, kernel::PVOID context);
  static kernel::NTSTATUS VendorRequestDone(kernel::DEVICE_OBJECT* device, kernel::IRP* irp, kernel::PVOID context);

  int unit_;
  kernel::UsbLowerDevice lower_;
  kernel::UsbInterface interface_;
  kernel::UsbPipe BulkOutPipe;
  kernel::UsbPipe BulkInPipe;
  kernel::UsbPipe AuxInPipe;
  // Callers serialise their requests per adapter, but nothing forces them
  // to: the pacing fields are atomic so that overlapping callers are merely
  // paced loosely, never undefined.
  std::atomic<kernel::LONGLONG> writeInterval_{0};  // 100 ns ticks, as the caller set it
  std::atomic<kernel::LONGLONG> lastWriteTick_{0};
  kernel::USHORT firmwareWord_ = 0;
};
