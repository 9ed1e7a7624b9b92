// The USB bus driver. URBs of a caller that waits for them, and every URB of
// a device that answers at once, run on the caller's thread when the device
// is idle; the others queue for the device's worker thread and pend, as
// transfers on a host controller do. Calls for one device are carried out
// one at a time, in the order they were accepted.
#include "platform/kernel/usb_bus.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "platform/kernel/usb.h"

namespace kernel::bus {
namespace {

thread_local int callDepth = 0;

struct BusDevice {
  usb::DevicePtr device;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<IRP*> queue;
  bool busy = false;  // a URB is being carried out
  std::thread::id busyThread;  // whose thread carries it out
  bool gone = false;
  bool stop = false;
  std::thread worker;
};

BusDevice* Bus(DEVICE_OBJECT* pdo) { return pdo ? static_cast<BusDevice*>(pdo->FrameworkContext) : nullptr; }

NTSTATUS ToNtStatus(usb::Status s) {
  switch (s) {
    case usb::Status::Ok: return STATUS_SUCCESS;
    case usb::Status::Timeout: return STATUS_IO_TIMEOUT;
    case usb::Status::NoDevice: return STATUS_DEVICE_NOT_CONNECTED;
    case usb::Status::Stall:
    case usb::Status::Error:
    default: return STATUS_UNSUCCESSFUL;
  }
}

USBD_STATUS ToUsbdStatus(usb::Status s) {
  switch (s) {
    case usb::Status::Ok: return USBD_STATUS_SUCCESS;
    case usb::Status::Stall: return USBD_STATUS_STALL_PID;
    case usb::Status::Timeout: return USBD_STATUS_TIMEOUT;
    case usb::Status::NoDevice: return USBD_STATUS_DEVICE_GONE;
    case usb::Status::Error:
    default: return USBD_STATUS_DEV_NOT_RESPONDING;
  }
}

void CompleteUrb(IRP* irp, URB* urb, NTSTATUS status, USBD_STATUS usbd) {
  if (urb) urb->Hdr.Status = usbd;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

URB* UrbOf(IRP* irp) { return static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1); }

// Carries out one URB on the device and completes its IRP.
NTSTATUS Execute(BusDevice* bus, IRP* irp) {
  URB* urb = UrbOf(irp);
  void* buffer = urb->TransferBuffer ? urb->TransferBuffer : MmGetSystemAddressForMdlSafe(urb->TransferBufferMDL, 0);
  const ULONG length = urb->TransferBufferLength;
  if (length && !buffer) {
    urb->TransferBufferLength = 0;
    CompleteUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    return STATUS_INVALID_PARAMETER;
  }
  usb::Status result = usb::Status::Error;
  std::uint32_t moved = 0;
  ++callDepth;
  try {
    switch (urb->Hdr.Function) {
      case URB_FUNCTION_SELECT_CONFIGURATION:
        result = bus->device->SetConfiguration(urb->ConfigurationValue);
        break;
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        std::vector<std::uint8_t> d;
        if (urb->DescriptorType == 1) d = bus->device->DeviceDescriptor();
        else if (urb->DescriptorType == 2) d = bus->device->ConfigurationDescriptor(urb->DescriptorIndex);
        if (d.empty()) {
          result = usb::Status::Stall;
        } else {
          moved = static_cast<std::uint32_t>(std::min<std::size_t>(d.size(), length));
          if (moved) std::memcpy(buffer, d.data(), moved);
          result = usb::Status::Ok;
        }
        break;
      }
      case URB_FUNCTION_VENDOR_DEVICE: {
        usb::SetupPacket setup;
        const bool in = urb->TransferFlags & USBD_TRANSFER_DIRECTION_IN;
        setup.bmRequestType = static_cast<std::uint8_t>((in ? 0xC0 : 0x40) | (urb->RequestTypeReservedBits & 0x1F));
        setup.bRequest = urb->Request;
        setup.wValue = urb->Value;
        setup.wIndex = urb->Index;
        setup.wLength = static_cast<std::uint16_t>(std::min<ULONG>(length, 0xFFFF));
        result = bus->device->Control(setup, length ? buffer : nullptr, &moved);
        break;
      }
      case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        result = bus->device->Transfer(urb->PipeEndpoint, length ? buffer : nullptr, length, &moved);
        break;
      default:
        --callDepth;
        urb->TransferBufferLength = 0;
        CompleteUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
  } catch (...) {
    result = usb::Status::Error;  // a backend that throws is a failed transfer
    moved = 0;
  }
  --callDepth;
  urb->TransferBufferLength = std::min<std::uint32_t>(moved, length);  // never more than the buffer holds
  const NTSTATUS status = ToNtStatus(result);
  CompleteUrb(irp, urb, status, ToUsbdStatus(result));
  return status;
}

void CancelQueued(DEVICE_OBJECT* pdo, IRP* irp) {
  BusDevice* bus = Bus(pdo);
  bool found = false;
  if (bus) {
    std::lock_guard<std::mutex> lock(bus->mutex);
    auto it = std::find(bus->queue.begin(), bus->queue.end(), irp);
    if (it != bus->queue.end()) {
      bus->queue.erase(it);
      found = true;
    }
  }
  if (found) CompleteUrb(irp, UrbOf(irp), STATUS_CANCELLED, USBD_STATUS_CANCELED);
}

void WorkerLoop(BusDevice* bus) {
  std::unique_lock<std::mutex> lock(bus->mutex);
  for (;;) {
    bus->cv.wait(lock, [bus] { return bus->stop || (!bus->busy && !bus->queue.empty()); });
    if (bus->queue.empty()) {
      if (bus->stop) return;
      continue;
    }
    IRP* irp = bus->queue.front();
    bus->queue.pop_front();
    const bool cancelling = IoSetCancelRoutine(irp, nullptr) == nullptr;
    const bool gone = bus->gone;
    if (cancelling || gone) {
      lock.unlock();
      if (cancelling) CompleteUrb(irp, UrbOf(irp), STATUS_CANCELLED, USBD_STATUS_CANCELED);
      else CompleteUrb(irp, UrbOf(irp), STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
      lock.lock();
      continue;
    }
    bus->busy = true;
    bus->busyThread = std::this_thread::get_id();
    lock.unlock();
    Execute(bus, irp);
    lock.lock();
    bus->busy = false;
    bus->busyThread = {};
    bus->cv.notify_all();
  }
}

NTSTATUS SubmitUrb(DEVICE_OBJECT* pdo, IRP* irp) {
  BusDevice* bus = Bus(pdo);
  URB* urb = UrbOf(irp);
  if (!bus || !urb) {
    CompleteUrb(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    return STATUS_INVALID_PARAMETER;
  }
  // Asked before the bus lock: a device may take its own lock to answer.
  const bool atOnce = (irp->Flags & IRP_SYNCHRONOUS_API) || bus->device->AnswersAtOnce();
  std::unique_lock<std::mutex> lock(bus->mutex);
  if (bus->gone) {
    lock.unlock();
    urb->TransferBufferLength = 0;
    CompleteUrb(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  if (atOnce && !bus->busy && bus->queue.empty() && !irp->Cancel.load()) {
    // The issuer waits anyway, or the device answers at once: carry it out
    // here, with nothing overtaken. A handoff to the worker would cost two
    // thread wake-ups for what takes microseconds. (One cancelled already
    // ends below, as a queued one would.)
    bus->busy = true;
    bus->busyThread = std::this_thread::get_id();
    lock.unlock();
    const NTSTATUS status = Execute(bus, irp);
    lock.lock();
    bus->busy = false;
    bus->busyThread = {};
    bus->cv.notify_all();  // the worker, or a removal waiting for this thread to leave
    return status;
  }
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelQueued);
  if (irp->Cancel.load() && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    lock.unlock();
    CompleteUrb(irp, urb, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    return STATUS_PENDING;
  }
  bus->queue.push_back(irp);
  if (!bus->worker.joinable()) bus->worker = std::thread(WorkerLoop, bus);
  bus->cv.notify_all();
  return STATUS_PENDING;
}

NTSTATUS Dispatch(DEVICE_OBJECT* pdo, IRP* irp) {
  IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
      if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) return SubmitUrb(pdo, irp);
      break;
    case IRP_MJ_PNP: {
      NTSTATUS status = irp->IoStatus.Status;  // queries nobody answers keep their status
      switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE: status = STATUS_SUCCESS; break;
        default: break;
      }
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    case IRP_MJ_POWER: {
      if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState)
        PoSetPowerState(pdo, DevicePowerState, stack->Parameters.Power.State);
      PoStartNextPowerIrp(irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_SUCCESS;
    }
    case IRP_MJ_SYSTEM_CONTROL: {
      // No WMI here: the request ends as it came.
      const NTSTATUS status = irp->IoStatus.Status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    default: break;
  }
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

DRIVER_OBJECT* BusDriver() {
  static DRIVER_OBJECT* driver = [] {
    auto* d = new DRIVER_OBJECT;
    d->DriverExtension = new DRIVER_EXTENSION;
    d->DriverExtension->DriverObject = d;
    d->DriverName = "\\Driver\\UsbBus";
    for (DRIVER_DISPATCH& f : d->MajorFunction) f = Dispatch;
    return d;
  }();
  return driver;
}

void DeleteBus(DEVICE_OBJECT* pdo) {
  if (BusDevice* bus = Bus(pdo)) {
    pdo->FrameworkContext = nullptr;
    delete bus;
  }
}

}  // namespace

int UsbCallDepth() { return callDepth; }

NTSTATUS CreatePdo(const usb::DevicePtr& device, DEVICE_OBJECT** pdo) {
  *pdo = nullptr;
  if (!device) return STATUS_INVALID_PARAMETER;
  auto* bus = new (std::nothrow) BusDevice;
  if (!bus) return STATUS_INSUFFICIENT_RESOURCES;
  bus->device = device;
  DEVICE_OBJECT* object = nullptr;
  NTSTATUS status = IoCreateDevice(BusDriver(), 0, "", FILE_DEVICE_BUS_EXTENDER, 0, false, &object);
  if (!NT_SUCCESS(status)) {
    delete bus;
    return status;
  }
  object->FrameworkContext = bus;
  object->DeleteRoutine = DeleteBus;
  object->Flags &= ~DO_DEVICE_INITIALIZING;
  POWER_STATE d0{};
  d0.DeviceState = PowerDeviceD0;
  PoSetPowerState(object, DevicePowerState, d0);
  *pdo = object;
  return STATUS_SUCCESS;
}

void MarkGone(DEVICE_OBJECT* pdo) {
  BusDevice* bus = Bus(pdo);
  if (!bus) return;
  std::deque<IRP*> queued;
  {
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->gone = true;
    queued.swap(bus->queue);
  }
  for (IRP* irp : queued) {
    // Whether or not a cancel is racing, it no longer finds the IRP queued.
    IoSetCancelRoutine(irp, nullptr);
    URB* urb = UrbOf(irp);
    urb->TransferBufferLength = 0;
    CompleteUrb(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
  }
}

void DeletePdo(DEVICE_OBJECT* pdo) {
  BusDevice* bus = Bus(pdo);
  if (bus) {
    MarkGone(pdo);
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(bus->mutex);
      bus->stop = true;
      worker.swap(bus->worker);
    }
    bus->cv.notify_all();
    if (worker.joinable()) {
      if (worker.get_id() == std::this_thread::get_id()) worker.detach();
      else worker.join();
    }
    // A URB carried out in its issuer's thread completes, and so may let the
    // removal go on, before that thread is out of the bus.
    std::unique_lock<std::mutex> lock(bus->mutex);
    bus->cv.wait(lock, [bus] { return !bus->busy || bus->busyThread == std::this_thread::get_id(); });
  }
  IoDeleteDevice(pdo);
}

usb::DevicePtr DeviceOf(DEVICE_OBJECT* pdo) {
  BusDevice* bus = Bus(pdo);
  return bus ? bus->device : nullptr;
}

}  // namespace kernel::bus
