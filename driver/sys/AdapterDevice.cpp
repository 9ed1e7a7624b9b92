// One adapter's device: configuration, control codes and bulk transfers.
#include "driver/sys/AdapterDevice.h"

#include <algorithm>
#include <cstring>

#include "driver/sys/AdapterIoctl.h"

using namespace kernel;
using namespace kltusb;

namespace {

// How a control code travels.
enum class Kind {
  Out,            // OUT request, wValue = the input word, no data stage
  OutNoInput,     // OUT request, wValue 0, no input
  OutFirstByte,   // OUT request, wValue = the first input byte
  OutData,        // OUT request, wValue 0, the input as data stage
  In,             // IN request, wValue 0, data stage into the output
  AsyncOut,       // as Out, completed later
  SetInterval,    // OutData, then the input kept as the write interval
  GetInterval,    // the kept interval, its low 4 bytes replaced by an IN request
  AuxIn,          // IN transfer on the auxiliary pipe
};

struct ControlCode {
  ULONG code;
  UCHAR request;
  Kind kind;
  USHORT index;       // wIndex
  ULONG inLength;     // input the code needs
  ULONG outLength;    // output the code needs
  ULONG dataLength;   // data stage
  ULONG information;  // bytes returned
};

constexpr ControlCode kControlCodes[] = {
    {IOCTL_ADAPTER_VENDOR_B0, 0xB0, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B2, 0xB2, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_VENDOR_B1, 0xB1, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B3, 0xB3, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_SET_BUS_MODE, 0xB4, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_CLOCK, 0xB5, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_READ_LENGTH, 0xB6, Kind::AsyncOut, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B7, 0xB7, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_I2C_START, 0xB8, Kind::OutNoInput, 0, 0, 0, 0, 0},
    {IOCTL_ADAPTER_I2C_STOP, 0xB9, Kind::OutNoInput, 0, 0, 0, 0, 0},
    {IOCTL_ADAPTER_GET_ACK, 0xBA, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_VENDOR_BB, 0xBB, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BC, 0xBC, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_VENDOR_B6_INDEX1, 0xB6, Kind::AsyncOut, 1, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BE, 0xBE, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BF, 0xBF, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_C0, 0xC0, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_VENDOR_C1, 0xC1, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 0xBD, Kind::In, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_SET_WRITE_INTERVAL, 0x00, Kind::SetInterval, 0, 4, 0, 4, 0},
    {IOCTL_ADAPTER_GET_WRITE_INTERVAL, 0x00, Kind::GetInterval, 0, 0, 8, 4, 8},
    {IOCTL_ADAPTER_SET_VOLTAGE, 0xC2, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0xC3, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_WRITE_MODE, 0xC4, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_PORT, 0xC5, Kind::Out, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_GET_STATUS, 0xC6, Kind::In, 0, 0, 3, 3, 3},
    {IOCTL_ADAPTER_VENDOR_C7, 0xC7, Kind::In, 0, 0, 4, 4, 4},
    {IOCTL_ADAPTER_GET_LAST_ERROR, 0xC8, Kind::In, 0, 0, 1, 1, 1},
    {IOCTL_ADAPTER_SET_LED, 0xC9, Kind::OutFirstByte, 0, 2, 0, 0, 0},
    {IOCTL_ADAPTER_SET_NICKNAME, 0xCA, Kind::OutData, 0, 8, 0, 8, 0},
    {IOCTL_ADAPTER_READ_AUX_PIPE, 0x00, Kind::AuxIn, 0, 0, 2, 2, 2},
    {IOCTL_ADAPTER_GET_NICKNAME, 0xCB, Kind::In, 0, 0, 8, 8, 8},
};
static_assert(sizeof(kControlCodes) / sizeof(kControlCodes[0]) == 32);

const ControlCode* FindCode(ULONG code) {
  // The codes are consecutive functions: the function picks the row.
  if (code < IOCTL_ADAPTER_VENDOR_B0 || code > IOCTL_ADAPTER_GET_NICKNAME || (code & 3) != 0) return nullptr;
  const ControlCode* row = &kControlCodes[(code - IOCTL_ADAPTER_VENDOR_B0) / 4];
  return row->code == code ? row : nullptr;
}

// The completion context of an asynchronous request.
struct RequestContext {
  URB* urb;
  AdapterDevice* device;
  void* reserved[2];
};
static_assert(sizeof(RequestContext) == 32);

USHORT Word(const void* buffer) {
  const auto* b = static_cast<const UCHAR*>(buffer);
  return static_cast<USHORT>(b[0] | (b[1] << 8));
}

}  // namespace

AdapterDevice::AdapterDevice(DEVICE_OBJECT* device, DEVICE_OBJECT* physicalDevice, int unit)
    : PnpDevice(device, "\\??\\KltUsb2Device" + std::to_string(unit)), unit_(unit) {
  if (!NT_SUCCESS(ConstructorStatus())) return;
  // Without the adapter below, the device would take opens and fail every request.
  if (const NTSTATUS status = lower_.Initialize(this, physicalDevice); !NT_SUCCESS(status)) {
    SetConstructorStatus(status);
    return;
  }
  interface_.Initialize(lower_, 0, 1, 0);
  BulkOutPipe.Initialize(lower_, 0x01, kMaxTransfer);
  BulkInPipe.Initialize(lower_, 0x82, kMaxTransfer);
  AuxInPipe.Initialize(lower_, 0x83, 16);
  writeInterval_.store(0);
  lastWriteTick_.store(0);
}

AdapterDevice::~AdapterDevice() = default;

AdapterDevice* AdapterDevice::FromDeviceObject(DEVICE_OBJECT* device) {
  return static_cast<AdapterDevice*>(PnpDevice::FromDeviceObject(device));
}

// ---- Plug and Play ----------------------------------------------------------------

NTSTATUS AdapterDevice::OnStartDevice(IRP*) {
  const UsbLowerDevice::ActivateResult result = lower_.ActivateConfiguration(1, 1024);
  const NTSTATUS status = UsbLowerDevice::IsConfigured(result) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;

  // The firmware word is only remembered; a device that cannot tell it still starts.
  firmwareWord_ = 0;
  NTSTATUS firmware = STATUS_INSUFFICIENT_RESOURCES;
  if (URB* urb = lower_.BuildVendorRequest(&firmwareWord_, 2, 0, 0xBD, 0, true, true)) {
    firmware = lower_.SubmitUrb(urb);
    UsbLowerDevice::FreeUrb(urb);
  }
  if (!NT_SUCCESS(firmware)) firmwareWord_ = 0x0100;
  return status;
}

NTSTATUS AdapterDevice::OnStopDevice(IRP*) {
  lower_.DeActivateConfiguration();
  return STATUS_SUCCESS;
}

NTSTATUS AdapterDevice::OnRemoveDevice(IRP*) {
  lower_.ReleaseResources();
  return STATUS_SUCCESS;
}

// ---- simple requests ----------------------------------------------------------------

NTSTATUS AdapterDevice::Create(IRP* irp) { return Complete(irp, STATUS_SUCCESS, 0); }
NTSTATUS AdapterDevice::Close(IRP* irp) { return Complete(irp, STATUS_SUCCESS, 0); }
NTSTATUS AdapterDevice::CleanUp(IRP* irp) { return Complete(irp, STATUS_SUCCESS, 0); }
NTSTATUS AdapterDevice::SystemControl(IRP* irp) { return PassDown(irp); }
NTSTATUS AdapterDevice::Read(IRP* irp) { return DispatchRead(irp); }
NTSTATUS AdapterDevice::Write(IRP* irp) { return DispatchWrite(irp); }
NTSTATUS AdapterDevice::DeviceControl(IRP* irp) { return DispatchDeviceControl(irp); }

// ---- control codes ----------------------------------------------------------------------

NTSTATUS AdapterDevice::DispatchDeviceControl(IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  void* buffer = irp->AssociatedIrp.SystemBuffer;
  irp->IoStatus.Information = 0;

  NTSTATUS status;
  const ControlCode* row = FindCode(code);
  if (!row) {
    status = STATUS_INVALID_PARAMETER;
  } else if (inLength < row->inLength || outLength < row->outLength ||
             (!buffer && (row->inLength || row->outLength))) {
    // Too short for what the code reads or writes: refused untouched.
    status = STATUS_BUFFER_TOO_SMALL;
  } else {
    switch (row->kind) {
      case Kind::Out:
        status = VendorRequest(irp, row->request, Word(buffer), row->index, false, 0, row->information);
        break;
      case Kind::OutNoInput:
        status = VendorRequest(irp, row->request, 0, row->index, false, 0, row->information);
        break;
      case Kind::OutFirstByte:
        status = VendorRequest(irp, row->request, static_cast<const UCHAR*>(buffer)[0], row->index, false, 0,
                               row->information);
        break;
      case Kind::OutData:
        status = VendorRequest(irp, row->request, 0, row->index, false, row->dataLength, row->information);
        break;
      case Kind::In:
        std::memset(buffer, 0, row->dataLength);
        status = VendorRequest(irp, row->request, 0, row->index, true, row->dataLength, row->information);
        break;
      case Kind::AsyncOut:
        status = AsyncVendorRequest(irp, row->request, Word(buffer), row->index);
        break;
      case Kind::SetInterval: {
        std::int32_t interval;
        std::memcpy(&interval, buffer, sizeof(interval));
        status = VendorRequest(irp, row->request, 0, row->index, false, row->dataLength, row->information);
        writeInterval_.store(interval, std::memory_order_relaxed);  // sign-extended
        break;
      }
      case Kind::GetInterval: {
        const LONGLONG interval = writeInterval_.load(std::memory_order_relaxed);
        std::memcpy(buffer, &interval, sizeof(interval));
        status = VendorRequest(irp, row->request, 0, row->index, true, row->dataLength, row->information);
        break;
      }
      case Kind::AuxIn:
        std::memset(buffer, 0, row->dataLength);
        status = ReadAuxPipe(irp);
        break;
      default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
  }
  if (status != STATUS_PENDING) {
    irp->IoStatus.Status = status;
    DecrementOutstandingRequestCount();
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
  return status;
}

NTSTATUS AdapterDevice::VendorRequest(IRP* irp, UCHAR request, USHORT value, USHORT index, bool in, ULONG dataLength,
                                      ULONG information) {
  URB* urb = lower_.BuildVendorRequest(dataLength ? irp->AssociatedIrp.SystemBuffer : nullptr, dataLength, 0,
                                       request, value, in, in, nullptr, index);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  const NTSTATUS status = lower_.SubmitUrb(urb);
  irp->IoStatus.Information = information;
  UsbLowerDevice::FreeUrb(urb);
  return status;
}

NTSTATUS AdapterDevice::AsyncVendorRequest(IRP* irp, UCHAR request, USHORT value, USHORT index) {
  URB* urb = lower_.BuildVendorRequest(nullptr, 0, 0, request, value, false, false, nullptr, index);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  auto* context = static_cast<RequestContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(RequestContext), 0));
  if (!context) {
    UsbLowerDevice::FreeUrb(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  context->urb = urb;
  context->device = this;
  return lower_.SubmitUrb(irp, urb, VendorRequestDone, context);
}

NTSTATUS AdapterDevice::VendorRequestDone(DEVICE_OBJECT*, IRP* irp, PVOID context) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  auto* c = static_cast<RequestContext*>(context);
  AdapterDevice* device = c->device;
  UsbLowerDevice::FreeUrb(c->urb);
  ExFreePool(c);
  irp->IoStatus.Information = 0;
  device->DecrementOutstandingRequestCount();
  return STATUS_SUCCESS;
}

NTSTATUS AdapterDevice::ReadAuxPipe(IRP* irp) {
  URB* urb = AuxInPipe.BuildBulkTransfer(irp->AssociatedIrp.SystemBuffer, 2, true, nullptr, true);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  const NTSTATUS status = lower_.SubmitUrb(urb);
  irp->IoStatus.Information = 2;
  UsbLowerDevice::FreeUrb(urb);
  return status;
}

// ---- bulk data ----------------------------------------------------------------------------

NTSTATUS AdapterDevice::DispatchRead(IRP* irp) {
  const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
  if (length == 0) return Complete(irp, STATUS_SUCCESS, 0);
  return SubmitTransfer(irp, BulkInPipe, std::min(length, kMaxTransfer), true);
}

NTSTATUS AdapterDevice::DispatchWrite(IRP* irp) {
  PaceWrite();
  const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
  if (length == 0) return Complete(irp, STATUS_SUCCESS, 0);
  return SubmitTransfer(irp, BulkOutPipe, std::min(length, kMaxTransfer), false);
}

void AdapterDevice::PaceWrite() {
  // A caller's interval is honoured up to a bound, so no request can hold
  // the device for long; the wait is on the clock, not a spin.
  const LONGLONG interval = std::clamp<LONGLONG>(writeInterval_.load(std::memory_order_relaxed), 0, kMaxWriteInterval);
  if (interval == 0) return;
  const LONGLONG deadline = lastWriteTick_.load(std::memory_order_relaxed) + interval;
  for (LONGLONG now = KeQueryInterruptTime(); now < deadline; now = KeQueryInterruptTime())
    KeDelayExecutionThread(deadline - now);
}

NTSTATUS AdapterDevice::SubmitTransfer(IRP* irp, UsbPipe& pipe, ULONG length, bool in) {
  if (!irp->MdlAddress) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  URB* urb = pipe.BuildBulkTransfer(irp->MdlAddress, length, in, nullptr, true);
  if (!urb) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  auto* context = static_cast<RequestContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(RequestContext), 0));
  if (!context) {
    UsbLowerDevice::FreeUrb(urb);
    return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  context->urb = urb;
  context->device = this;
  if (!in) lastWriteTick_.store(KeQueryInterruptTime(), std::memory_order_relaxed);
  return lower_.SubmitUrb(irp, urb, TransferDone, context);
}

NTSTATUS AdapterDevice::TransferDone(DEVICE_OBJECT*, IRP* irp, PVOID context) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  auto* c = static_cast<RequestContext*>(context);
  AdapterDevice* device = c->device;
  irp->IoStatus.Information = NT_SUCCESS(irp->IoStatus.Status) ? c->urb->TransferBufferLength : 0;
  UsbLowerDevice::FreeUrb(c->urb);
  ExFreePool(c);
  device->DecrementOutstandingRequestCount();
  return STATUS_SUCCESS;
}
