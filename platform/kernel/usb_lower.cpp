// The framework's USB lower device, interface and pipe objects.
#include <cstring>
#include <new>

#include "platform/kernel/framework.h"

namespace kernel {

namespace {

// Allocates from pool and uses placement new so the field defaults from URB apply. Returns null
// when allocation fails. Release the result with FreeUrb, which runs the destructor and then
// ExFreePool, never with delete.
URB* NewUrb(USHORT function) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), 0x20425255);
  if (!memory) return nullptr;
  URB* urb = new (memory) URB;
  urb->Hdr.Function = function;
  return urb;
}

// The data stage of a transfer URB.
void SetTransfer(URB* urb, PVOID buffer, MDL* mdl, ULONG length, bool in, bool shortOk, URB* link) {
  // Both the pointer and the MDL are stored. The flags combine, so in plus shortOk gives 0x3.
  urb->TransferBuffer = buffer;
  urb->TransferBufferMDL = mdl;
  urb->TransferBufferLength = length;
  urb->TransferFlags = (in ? USBD_TRANSFER_DIRECTION_IN : 0) | (shortOk ? USBD_SHORT_TRANSFER_OK : 0);
  urb->UrbLink = link;
}

UCHAR U8(const UCHAR* p) { return p[0]; }
// Reads a little-endian 16-bit field, as USB descriptors store them: the bytes 0x20, 0x01 give
// 0x0120, which is 288.
USHORT U16(const UCHAR* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

}  // namespace

UsbLowerDevice::~UsbLowerDevice() { ReleaseResources(); }

// The owner's device object goes on top of the PDO's stack, and whatever ends up below it becomes
// the target of every URB; the owner records it too. When the attach fails, lower_ stays null and
// later submits report not connected.
NTSTATUS UsbLowerDevice::Initialize(PnpDevice* owner, DEVICE_OBJECT* physicalDevice) {
  if (!owner || !physicalDevice) return STATUS_INVALID_PARAMETER;
  DEVICE_OBJECT* top = IoAttachDeviceToDeviceStack(owner->DeviceObject(), physicalDevice);
  if (!top) return STATUS_NO_SUCH_DEVICE;
  lower_ = top;
  owner->SetLowerDevice(top);
  return STATUS_SUCCESS;
}

void UsbLowerDevice::FreeUrb(URB* urb) {
  if (!urb) return;
  urb->~URB();
  ExFreePool(urb);
}

URB* UsbLowerDevice::BuildVendorRequest(PVOID buffer, ULONG length, UCHAR requestTypeReservedBits, UCHAR request,
                                        USHORT value, bool in, bool shortOk, URB* link, USHORT index) {
  // wLength in the setup packet is 16 bits, so longer requests are refused; a non-zero length also
  // needs a buffer.
  if (length > 0xFFFF || (length && !buffer)) return nullptr;
  URB* urb = NewUrb(URB_FUNCTION_VENDOR_DEVICE);
  if (!urb) return nullptr;
  urb->RequestTypeReservedBits = requestTypeReservedBits;
  urb->Request = request;
  urb->Value = value;
  urb->Index = index;
  SetTransfer(urb, buffer, nullptr, length, in, shortOk, link);
  return urb;
}

// Builds a private IRP and waits for it. IRP_SYNCHRONOUS_API lets the bus run the URB on this
// thread when the device is idle, and a timeout of 0 means wait without limit. Afterwards the
// URB's TransferBufferLength holds the bytes moved. The caller keeps the URB; the IRP is freed
// here.
NTSTATUS UsbLowerDevice::SubmitUrb(URB* urb, ULONG timeoutMs) {
  if (!urb) return STATUS_INVALID_PARAMETER;
  if (!lower_) return STATUS_DEVICE_NOT_CONNECTED;
  IRP* irp = IoAllocateIrp(lower_->StackSize);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  irp->Flags |= IRP_SYNCHRONOUS_API;
  // Starts from a failing status, so an IRP completed without a status set reports failure.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  const NTSTATUS status = IoCallDriverAndWait(lower_, irp, timeoutMs == 0 ? std::int64_t{-1} : std::int64_t{timeoutMs});
  IoFreeIrp(irp);
  return status;
}

// Sends the caller's IRP down with a cleared next stack location and the caller's file object.
// done runs on success, error and cancel alike. The result always arrives through completion,
// which is why STATUS_PENDING is returned on every path.
NTSTATUS UsbLowerDevice::SubmitUrb(IRP* irp, URB* urb, IO_COMPLETION_ROUTINE done, PVOID context) {
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  *next = IO_STACK_LOCATION{};
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  next->FileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (done) IoSetCompletionRoutine(irp, done, context, true, true, true);
  IoMarkIrpPending(irp);
  if (!lower_) {
    // Nobody below: complete as the bus would for a device that is gone.
    IoSetNextIrpStackLocation(irp);
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_PENDING;
  }
  IoCallDriver(lower_, irp);
  return STATUS_PENDING;
}

// got receives TransferBufferLength even when the request fails, so a caller checks both the
// result and the count.
bool UsbLowerDevice::ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buffer, ULONG length, ULONG* got) {
  URB* urb = NewUrb(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
  if (!urb) return false;
  urb->DescriptorType = type;
  urb->DescriptorIndex = index;
  SetTransfer(urb, buffer, nullptr, length, true, true, nullptr);
  const NTSTATUS status = SubmitUrb(urb);
  *got = urb->TransferBufferLength;
  FreeUrb(urb);
  return NT_SUCCESS(status);
}

UsbLowerDevice::ActivateResult UsbLowerDevice::ActivateConfiguration(UCHAR configurationValue,
                                                                    ULONG descriptorBufferSize) {
  // A configuration descriptor header is 9 bytes. Nothing below reads a header byte before got >=
  // 9 is checked, and the floor keeps the buffer from being too small to ever pass that check.
  if (descriptorBufferSize < 9) descriptorBufferSize = 9;
  // Runs before any check, so every failure return below leaves all pipes closed and all
  // interfaces unconfigured.
  ReleaseResources();
  auto* buffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, descriptorBufferSize, 0x55534243));
  if (!buffer) return NoResources;

  // The device descriptor says how many configurations there are.
  UCHAR device[18] = {};
  ULONG got = 0;
  if (!ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, device, sizeof(device), &got) || got < 18) {
    ExFreePool(buffer);
    return NoDescriptor;
  }
  // Byte 17 of the 18-byte device descriptor is the number of configurations.
  const UCHAR configurations = device[17];
  ULONG length = 0;
  bool found = false;
  bool readAny = false;
  // Each index is tried until bConfigurationValue (offset 5) matches, and unreadable or mistyped
  // reads are skipped. wTotalLength (offset 2) is clipped to the bytes read, so with a total of 32
  // and a 9-byte buffer only 9 bytes are walked.
  for (UCHAR i = 0; i < configurations && !found; ++i) {
    std::memset(buffer, 0, descriptorBufferSize);
    if (!ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, i, buffer, descriptorBufferSize, &got) || got < 9 ||
        buffer[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE)
      continue;
    readAny = true;
    length = U16(buffer + 2);
    if (length > got) length = got;
    found = buffer[5] == configurationValue;
  }
  if (!found) {
    ExFreePool(buffer);
    // No configuration could be read at all means NoDescriptor; some could be read but none
    // matched means NoSuchConfiguration.
    return readAny ? NoSuchConfiguration : NoDescriptor;
  }

  // Walk the descriptors: the interfaces asked for must be there; note the
  // endpoints of each.
  bool interfaceFound[kMaxInterfaces] = {};
  bool pipeFound[kMaxPipes] = {};
  // Endpoint descriptors count only after an interface descriptor that matched a registered
  // interface. If several interfaces match, the last one found is kept.
  int current = -1;  // index into interfaces_ of the interface being walked
  for (ULONG at = 0; at + 2 <= length;) {
    const UCHAR len = U8(buffer + at);
    const UCHAR type = U8(buffer + at + 1);
    if (len < 2 || at + len > length) break;  // malformed: stop at the last whole descriptor
    // A match needs the same interface number (offset 2), alternate setting (offset 3) and
    // configuration value.
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len >= 9) {
      current = -1;
      for (int k = 0; k < kMaxInterfaces; ++k) {
        UsbInterface* ifc = interfaces_[k];
        if (ifc && ifc->number_ == buffer[at + 2] && ifc->alternate_ == buffer[at + 3] &&
            ifc->configuration_ == configurationValue) {
          interfaceFound[k] = true;
          current = k;
        }
      }
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7 && current >= 0) {
      // Pipes are matched by endpoint address (offset 2) alone, whichever matched interface the
      // endpoint follows.
      for (int k = 0; k < kMaxPipes; ++k)
        if (pipes_[k] && pipes_[k]->endpoint_ == buffer[at + 2]) pipeFound[k] = true;
    }
    at += len;
  }
  // Only interfaces registered for this configuration must appear; interfaces registered for other
  // configurations do not cause a failure.
  for (int k = 0; k < kMaxInterfaces; ++k) {
    if (interfaces_[k] && interfaces_[k]->configuration_ == configurationValue && !interfaceFound[k]) {
      ExFreePool(buffer);
      return NoSuchInterface;
    }
  }

  URB* select = NewUrb(URB_FUNCTION_SELECT_CONFIGURATION);
  if (!select) {
    ExFreePool(buffer);
    return NoResources;
  }
  select->ConfigurationValue = configurationValue;
  // The device is configured only after every check has passed, so a refused activation leaves the
  // device as it was.
  const NTSTATUS status = SubmitUrb(select);
  FreeUrb(select);
  if (!NT_SUCCESS(status)) {
    ExFreePool(buffer);
    return SelectConfigurationFailed;
  }
  // Kept until the next ReleaseResources, which runs on the next activation and in the destructor.
  configDescriptor_ = buffer;

  for (int k = 0; k < kMaxInterfaces; ++k)
    if (interfaces_[k]) interfaces_[k]->configured_ = interfaceFound[k];
  bool allPipes = true;
  for (int k = 0; k < kMaxPipes; ++k) {
    if (!pipes_[k]) continue;
    pipes_[k]->open_ = pipeFound[k];
    allPipes = allPipes && pipeFound[k];
  }
  // A pipe that was not found stays closed but does not fail the activation; the result only
  // reports it.
  return allPipes ? ConfigurationActivated : ConfigurationWithoutAllPipes;
}

// Local state is closed first, whatever the URB's outcome. Configuration value 0 deconfigures the
// device. The descriptor buffer stays allocated until ReleaseResources.
NTSTATUS UsbLowerDevice::DeActivateConfiguration() {
  for (UsbPipe* pipe : pipes_)
    if (pipe) pipe->open_ = false;
  for (UsbInterface* ifc : interfaces_)
    if (ifc) ifc->configured_ = false;
  URB* select = NewUrb(URB_FUNCTION_SELECT_CONFIGURATION);
  if (!select) return STATUS_INSUFFICIENT_RESOURCES;
  select->ConfigurationValue = 0;
  const NTSTATUS status = SubmitUrb(select);
  FreeUrb(select);
  return status;
}

// Sends nothing to the device; only local state and memory are dropped.
void UsbLowerDevice::ReleaseResources() {
  if (configDescriptor_) {
    ExFreePool(configDescriptor_);
    configDescriptor_ = nullptr;
  }
  for (UsbPipe* pipe : pipes_)
    if (pipe) pipe->open_ = false;
  for (UsbInterface* ifc : interfaces_)
    if (ifc) ifc->configured_ = false;
}

// Registers in the first free slot, and calling again for an object already registered only
// updates its fields. When every slot is taken, the interface is not added, and activation never
// checks or configures it.
void UsbInterface::Initialize(UsbLowerDevice& device, UCHAR interfaceNumber, UCHAR configurationValue,
                              UCHAR alternateSetting) {
  device_ = &device;
  number_ = interfaceNumber;
  configuration_ = configurationValue;
  alternate_ = alternateSetting;
  for (UsbInterface*& slot : device.interfaces_) {
    if (slot == this) return;
    if (!slot) {
      slot = this;
      return;
    }
  }
}

// Registers the pipe the same way as an interface. maximumTransferSize is the limit Build
// enforces.
void UsbPipe::Initialize(UsbLowerDevice& device, UCHAR endpointAddress, ULONG maximumTransferSize) {
  device_ = &device;
  endpoint_ = endpointAddress;
  maximumTransfer_ = maximumTransferSize;
  for (UsbPipe*& slot : device.pipes_) {
    if (slot == this) return;
    if (!slot) {
      slot = this;
      return;
    }
  }
}

URB* UsbPipe::Build(PVOID buffer, MDL* mdl, ULONG length, bool in, bool shortOk, URB* link) {
  // A zero-length transfer needs neither a buffer nor an MDL; any length above the pipe's maximum
  // yields null.
  if (length > maximumTransfer_ || (length && !buffer && !mdl)) return nullptr;
  URB* urb = NewUrb(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
  if (!urb) return nullptr;
  urb->PipeEndpoint = endpoint_;
  SetTransfer(urb, buffer, mdl, length, in, shortOk, link);
  return urb;
}

URB* UsbPipe::BuildBulkTransfer(PVOID buffer, ULONG length, bool in, URB* link, bool shortOk) {
  return Build(buffer, nullptr, length, in, shortOk, link);
}

URB* UsbPipe::BuildBulkTransfer(MDL* mdl, ULONG length, bool in, URB* link, bool shortOk) {
  return Build(nullptr, mdl, length, in, shortOk, link);
}

URB* UsbPipe::BuildInterruptTransfer(PVOID buffer, ULONG length, bool shortOk, URB* link) {
  // Bit 7 of the endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
  return Build(buffer, nullptr, length, (endpoint_ & 0x80) != 0, shortOk, link);
}

}  // namespace kernel
