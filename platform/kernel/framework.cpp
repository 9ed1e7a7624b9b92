// The class framework: request routing, Plug and Play and power handling.
#include "platform/kernel/framework.h"

#include <cstring>
#include <new>

namespace kernel {

// ---- driver -------------------------------------------------------------------

NTSTATUS Driver::FrameworkEntry(DRIVER_OBJECT* object, const char* registryPath, Driver* driver) {
  if (!object) {
    delete driver;
    return STATUS_INVALID_PARAMETER;
  }
  if (!driver) return STATUS_INSUFFICIENT_RESOURCES;
  driver->driverObject_ = object;
  object->FrameworkContext = driver;
  for (DRIVER_DISPATCH& d : object->MajorFunction) d = Dispatch;
  if (object->DriverExtension) object->DriverExtension->AddDevice = AddDeviceRoutine;
  object->DriverUnload = UnloadRoutine;
  NTSTATUS status;
  try {
    status = driver->DriverEntry(registryPath ? registryPath : "");
  } catch (...) {
    status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!NT_SUCCESS(status)) {
    object->FrameworkContext = nullptr;
    object->DriverUnload = nullptr;
    delete driver;
  }
  return status;
}

Driver* Driver::Instance(DRIVER_OBJECT* object) {
  return object ? static_cast<Driver*>(object->FrameworkContext) : nullptr;
}

NTSTATUS Driver::Dispatch(DEVICE_OBJECT* device, IRP* irp) {
  PnpDevice* pnp = PnpDevice::FromDeviceObject(device);
  if (!pnp) {
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  return pnp->Route(irp);
}

NTSTATUS Driver::AddDeviceRoutine(DRIVER_OBJECT* object, DEVICE_OBJECT* physicalDevice) {
  Driver* driver = Instance(object);
  if (!driver) return STATUS_NO_SUCH_DEVICE;
  try {
    return driver->AddDevice(physicalDevice);
  } catch (...) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

void Driver::UnloadRoutine(DRIVER_OBJECT* object) {
  Driver* driver = Instance(object);
  if (!driver) return;
  driver->Unload();
  object->FrameworkContext = nullptr;
  delete driver;
}

// ---- Plug and Play device ----------------------------------------------------------

PnpDevice::PnpDevice(DEVICE_OBJECT* device, const std::string& linkName) : device_(device) {
  if (!device_) {
    constructorStatus_ = STATUS_INVALID_PARAMETER;
    return;
  }
  device_->FrameworkContext = this;
  device_->DeleteRoutine = DeleteRoutine;
  if (!linkName.empty()) {
    if (linkName.size() >= sizeof(link_)) {
      constructorStatus_ = STATUS_OBJECT_NAME_INVALID;
      return;
    }
    constructorStatus_ = IoCreateSymbolicLink(linkName, device_->Name);
    if (NT_SUCCESS(constructorStatus_)) std::memcpy(link_, linkName.c_str(), linkName.size() + 1);
  }
}

PnpDevice::~PnpDevice() {
  if (link_[0]) IoDeleteSymbolicLink(link_);
  if (lower_) ObDereferenceDevice(lower_);
  if (device_) {
    device_->FrameworkContext = nullptr;
    device_->DeleteRoutine = nullptr;
  }
}

void PnpDevice::DeleteRoutine(DEVICE_OBJECT* device) {
  if (PnpDevice* pnp = FromDeviceObject(device)) pnp->~PnpDevice();
}

PnpDevice* PnpDevice::FromDeviceObject(DEVICE_OBJECT* device) {
  return device ? static_cast<PnpDevice*>(device->FrameworkContext) : nullptr;
}

void PnpDevice::SetLowerDevice(DEVICE_OBJECT* lower) {
  if (lower) ObReferenceDevice(lower);
  if (lower_) ObDereferenceDevice(lower_);
  lower_ = lower;
}

void PnpDevice::IncrementOutstandingRequestCount() {
  std::lock_guard<std::mutex> lock(countMutex_);
  ++outstanding_;
}

void PnpDevice::DecrementOutstandingRequestCount() {
  std::lock_guard<std::mutex> lock(countMutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

int PnpDevice::OutstandingRequestCount() {
  std::lock_guard<std::mutex> lock(countMutex_);
  return outstanding_;
}

NTSTATUS PnpDevice::Complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  DecrementOutstandingRequestCount();
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PnpDevice::PassDown(IRP* irp) {
  DEVICE_OBJECT* lower = lower_;
  DecrementOutstandingRequestCount();
  if (!lower) {
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

void PnpDevice::SetPowerState(DEVICE_POWER_STATE state) {
  POWER_STATE s{};
  s.DeviceState = state;
  PoSetPowerState(device_, DevicePowerState, s);
}

void PnpDevice::MarkInitialized() { device_->Flags &= ~DO_DEVICE_INITIALIZING; }

NTSTATUS PnpDevice::Create(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::Close(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::Read(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::Write(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::DeviceControl(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::CleanUp(IRP* irp) { return Complete(irp, STATUS_NOT_IMPLEMENTED); }
NTSTATUS PnpDevice::SystemControl(IRP* irp) { return PassDown(irp); }
NTSTATUS PnpDevice::OnStartDevice(IRP*) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::OnStopDevice(IRP*) { return STATUS_SUCCESS; }
NTSTATUS PnpDevice::OnRemoveDevice(IRP*) { return STATUS_SUCCESS; }

NTSTATUS PnpDevice::Route(IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  const UCHAR major = stack->MajorFunction;
  if (major == IRP_MJ_PNP) return HandlePnp(irp);
  if (major == IRP_MJ_POWER) return HandlePower(irp);

  // Counted before the state is looked at, so removal, which sets the state
  // first and then waits for the count, never misses a request.
  IncrementOutstandingRequestCount();
  const State state = state_.load();
  const bool closing = major == IRP_MJ_CLOSE || major == IRP_MJ_CLEANUP;
  if (state == State::Removed || (state == State::SurpriseRemoved && !closing))
    return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
  try {
    switch (major) {
      case IRP_MJ_CREATE: return Create(irp);
      case IRP_MJ_CLOSE: return Close(irp);
      case IRP_MJ_CLEANUP: return CleanUp(irp);
      case IRP_MJ_READ: return Read(irp);
      case IRP_MJ_WRITE: return Write(irp);
      case IRP_MJ_DEVICE_CONTROL: return DeviceControl(irp);
      case IRP_MJ_SYSTEM_CONTROL: return SystemControl(irp);
      default: return Complete(irp, STATUS_NOT_IMPLEMENTED);
    }
  } catch (...) {
    // An operation must not throw; if one does, the request it held is
    // lost to it, but the caller is not left waiting for ever.
    return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  }
}

NTSTATUS PnpDevice::ForwardAndWait(IRP* irp) {
  if (!lower_) return STATUS_SUCCESS;
  IoCopyCurrentIrpStackLocationToNext(irp);
  return IoCallDriverAndWait(lower_, irp);
}

NTSTATUS PnpDevice::HandlePnp(IRP* irp) {
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  NTSTATUS status = STATUS_SUCCESS;
  switch (minor) {
    case IRP_MN_START_DEVICE: {
      if (state_.load() == State::Removed || state_.load() == State::SurpriseRemoved) {
        status = STATUS_DEVICE_NOT_CONNECTED;
        break;
      }
      // The bus starts first, then this device.
      status = ForwardAndWait(irp);
      if (NT_SUCCESS(status)) {
        try {
          status = OnStartDevice(irp);
        } catch (...) {
          status = STATUS_INSUFFICIENT_RESOURCES;
        }
      }
      if (NT_SUCCESS(status)) {
        state_.store(State::Started);
        wasStarted_ = true;
      }
      break;
    }
    case IRP_MN_STOP_DEVICE: {
      if (state_.load() == State::Started) {
        try {
          OnStopDevice(irp);
        } catch (...) {
        }
        state_.store(State::Stopped);
        wasStarted_ = false;
      }
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      return lower_ ? IoCallDriver(lower_, irp) : (IoCompleteRequest(irp, IO_NO_INCREMENT), STATUS_SUCCESS);
    }
    case IRP_MN_SURPRISE_REMOVAL: {
      if (state_.load() != State::Removed) state_.store(State::SurpriseRemoved);
      irp->IoStatus.Status = STATUS_SUCCESS;
      status = ForwardAndWait(irp);
      break;
    }
    case IRP_MN_REMOVE_DEVICE: {
      DEVICE_OBJECT* self = device_;
      ObReferenceDevice(self);
      state_.store(State::Removed);
      // Everything in flight ends first: each request's completion releases
      // its count.
      {
        std::unique_lock<std::mutex> lock(countMutex_);
        idle_.wait(lock, [this] { return outstanding_ == 0; });
      }
      try {
        if (wasStarted_) OnStopDevice(irp);
        OnRemoveDevice(irp);
      } catch (...) {
      }
      wasStarted_ = false;
      if (link_[0]) {
        IoDeleteSymbolicLink(link_);
        link_[0] = 0;
      }
      irp->IoStatus.Status = STATUS_SUCCESS;
      ForwardAndWait(irp);
      DEVICE_OBJECT* lower = lower_;
      if (lower) {
        IoDetachDevice(lower);
        lower_ = nullptr;
        ObDereferenceDevice(lower);
      }
      // The object itself lives on in its extension until the last open
      // of the device is closed (its destructor runs then).
      IoDeleteDevice(self);
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      ObDereferenceDevice(self);
      return STATUS_SUCCESS;
    }
    default: {
      // Queries and cancellations: the bus answers them.
      IoSkipCurrentIrpStackLocation(irp);
      if (lower_) return IoCallDriver(lower_, irp);
      const NTSTATUS unchanged = irp->IoStatus.Status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return unchanged;
    }
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PnpDevice::HandlePower(IRP* irp) {
  const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState)
    PoSetPowerState(device_, DevicePowerState, stack->Parameters.Power.State);
  PoStartNextPowerIrp(irp);
  if (!lower_ || state_.load() == State::Removed) {
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  IoCopyCurrentIrpStackLocationToNext(irp);
  return PoCallDriver(lower_, irp);
}

}  // namespace kernel
