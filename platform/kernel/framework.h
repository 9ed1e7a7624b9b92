// The class framework for WDM drivers: a driver class with its entry hook,
// a Plug and Play device class that routes requests to virtual operations,
// and USB lower device, interface and pipe objects that build and submit URBs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/kernel/usb.h"
#include "platform/kernel/wdm.h"

namespace kernel {

class PnpDevice;

// One per driver module, created by the module's DriverEntry (below).
class Driver {
 public:
  Driver() = default;
  virtual ~Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The driver's hook in DriverEntry; registryPath is the service key.
  virtual NTSTATUS DriverEntry(const std::string& registryPath) = 0;
  virtual NTSTATUS AddDevice(DEVICE_OBJECT* physicalDevice) = 0;
  virtual void Unload() {}

  DRIVER_OBJECT* DriverObject() const { return driverObject_; }

  // The framework's DriverEntry: binds driver (owned from now on) to the
  // driver object, routes every request kind to the devices' operations and
  // runs the hook.
  static NTSTATUS FrameworkEntry(DRIVER_OBJECT* object, const char* registryPath, Driver* driver);
  static Driver* Instance(DRIVER_OBJECT* object);

 private:
  static NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);
  static NTSTATUS AddDeviceRoutine(DRIVER_OBJECT* object, DEVICE_OBJECT* physicalDevice);
  static void UnloadRoutine(DRIVER_OBJECT* object);
  DRIVER_OBJECT* driverObject_ = nullptr;
};

// Exports the module's DriverEntry for the driver class C.
#define KERNEL_DRIVER_ENTRY(C)                                                                                   \
  extern "C" __attribute__((visibility("default"))) kernel::NTSTATUS DriverEntry(kernel::DRIVER_OBJECT* object,  \
                                                                                 const char* registryPath) {    \
    return kernel::Driver::FrameworkEntry(object, registryPath, new (std::nothrow) C);                          \
  }

// A Plug and Play device, constructed in its device object's extension.
// Requests reach the virtual operations with the outstanding-request count
// raised; an operation releases it when it completes the request (Complete,
// PassDown) or, for a request it pends, in its completion routine. Plug and
// Play and power requests are routed here and call the On... operations.
class PnpDevice {
 public:
  // device: created with IoCreateDevice under its name; linkName: the
  // symbolic link to create for it ("" for none).
  PnpDevice(DEVICE_OBJECT* device, const std::string& linkName);
  virtual ~PnpDevice();
  PnpDevice(const PnpDevice&) = delete;
  PnpDevice& operator=(const PnpDevice&) = delete;

  // Operations a driver supplies. The defaults answer "not implemented"
  // (SystemControl and power requests go down the stack).
  virtual NTSTATUS Create(IRP* irp);
  virtual NTSTATUS Close(IRP* irp);
  virtual NTSTATUS Read(IRP* irp);
  virtual NTSTATUS Write(IRP* irp);
  virtual NTSTATUS DeviceControl(IRP* irp);
  virtual NTSTATUS CleanUp(IRP* irp);
  virtual NTSTATUS SystemControl(IRP* irp);
  virtual NTSTATUS OnStartDevice(IRP* irp);
  virtual NTSTATUS OnStopDevice(IRP* irp);
  virtual NTSTATUS OnRemoveDevice(IRP* irp);

  NTSTATUS ConstructorStatus() const { return constructorStatus_; }
  DEVICE_OBJECT* DeviceObject() const { return device_; }
  DEVICE_OBJECT* LowerDeviceObject() const { return lower_; }
  static PnpDevice* FromDeviceObject(DEVICE_OBJECT* device);

  // Releases the request's count and completes it.
  NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0);
  // Releases the request's count and hands it unchanged to the device below.
  NTSTATUS PassDown(IRP* irp);
  void IncrementOutstandingRequestCount();
  void DecrementOutstandingRequestCount();
  int OutstandingRequestCount();

  void SetPowerState(DEVICE_POWER_STATE state);
  // Clears DO_DEVICE_INITIALIZING: requests may come.
  void MarkInitialized();

  // Set by the lower-device object that attaches this device to its stack.
  void SetLowerDevice(DEVICE_OBJECT* lower);

 protected:
  // A derived class's construction that failed: the creator sees it in
  // ConstructorStatus and destroys the object.
  void SetConstructorStatus(NTSTATUS status) { constructorStatus_ = status; }

 private:
  friend class Driver;
  enum class State { Stopped, Started, SurpriseRemoved, Removed };
  NTSTATUS Route(IRP* irp);
  NTSTATUS HandlePnp(IRP* irp);
  NTSTATUS HandlePower(IRP* irp);
  NTSTATUS ForwardAndWait(IRP* irp);
  static void DeleteRoutine(DEVICE_OBJECT* device);

  DEVICE_OBJECT* device_;
  DEVICE_OBJECT* lower_ = nullptr;
  char link_[48] = {};  // fixed, so the object stays small in its extension
  NTSTATUS constructorStatus_ = STATUS_SUCCESS;
  std::atomic<State> state_{State::Stopped};
  bool wasStarted_ = false;
  std::mutex countMutex_;
  std::condition_variable idle_;  // signalled when the count falls to 0
  int outstanding_ = 0;
};

class UsbInterface;
class UsbPipe;

// The USB device below a function driver: configuration and URBs.
class UsbLowerDevice {
 public:
  enum ActivateResult {
    ConfigurationActivated,       // configuration set, every pipe found
    ConfigurationWithoutAllPipes, // configuration set, a pipe's endpoint is missing
    NoDescriptor,                 // the configuration descriptor could not be read
    NoSuchConfiguration,
    NoSuchInterface,
    SelectConfigurationFailed,
    NoResources,
  };
  static bool IsConfigured(ActivateResult r) {
    return r == ConfigurationActivated || r == ConfigurationWithoutAllPipes;
  }

  UsbLowerDevice() = default;
  ~UsbLowerDevice();
  UsbLowerDevice(const UsbLowerDevice&) = delete;
  UsbLowerDevice& operator=(const UsbLowerDevice&) = delete;

  // Attaches owner's device object above physicalDevice.
  NTSTATUS Initialize(PnpDevice* owner, DEVICE_OBJECT* physicalDevice);
  ActivateResult ActivateConfiguration(UCHAR configurationValue, ULONG descriptorBufferSize = 1024);
  NTSTATUS DeActivateConfiguration();
  void ReleaseResources();

  // Null when memory runs out. Free with FreeUrb.
  URB* BuildVendorRequest(PVOID buffer, ULONG length, UCHAR requestTypeReservedBits, UCHAR request, USHORT value,
                          bool in, bool shortOk = false, URB* link = nullptr, USHORT index = 0);
  static void FreeUrb(URB* urb);

  // Synchronous: waits for the URB (timeoutMs 0: without limit).
  NTSTATUS SubmitUrb(URB* urb, ULONG timeoutMs = 0);
  // Asynchronous, on the caller's request: done runs when it completes
  // (it must release what it holds and let completion go on). Returns STATUS_PENDING.
  NTSTATUS SubmitUrb(IRP* irp, URB* urb, IO_COMPLETION_ROUTINE done, PVOID context);

  DEVICE_OBJECT* LowerDeviceObject() const { return lower_; }

 private:
  friend class UsbInterface;
  friend class UsbPipe;
  static constexpr int kMaxInterfaces = 2;
  static constexpr int kMaxPipes = 6;
  bool ReadDescriptor(UCHAR type, UCHAR index, UCHAR* buffer, ULONG length, ULONG* got);

  DEVICE_OBJECT* lower_ = nullptr;
  UCHAR* configDescriptor_ = nullptr;
  UsbInterface* interfaces_[kMaxInterfaces] = {};
  UsbPipe* pipes_[kMaxPipes] = {};
};

class UsbInterface {
 public:
  void Initialize(UsbLowerDevice& device, UCHAR interfaceNumber = 0, UCHAR configurationValue = 1,
                  UCHAR alternateSetting = 0);
  bool IsConfigured() const { return configured_; }
  UCHAR InterfaceNumber() const { return number_; }

 private:
  friend class UsbLowerDevice;
  UsbLowerDevice* device_ = nullptr;
  UCHAR number_ = 0;
  UCHAR configuration_ = 1;
  UCHAR alternate_ = 0;
  bool configured_ = false;
};

class UsbPipe {
 public:
  void Initialize(UsbLowerDevice& device, UCHAR endpointAddress, ULONG maximumTransferSize);
  UCHAR EndpointAddress() const { return endpoint_; }
  ULONG MaximumTransferSize() const { return maximumTransfer_; }
  bool IsOpen() const { return open_; }

  // Null when memory runs out or length exceeds the maximum transfer size.
  URB* BuildBulkTransfer(PVOID buffer, ULONG length, bool in, URB* link = nullptr, bool shortOk = false);
  URB* BuildBulkTransfer(MDL* mdl, ULONG length, bool in, URB* link = nullptr, bool shortOk = false);
  URB* BuildInterruptTransfer(PVOID buffer, ULONG length, bool shortOk = true, URB* link = nullptr);

 private:
  friend class UsbLowerDevice;
  URB* Build(PVOID buffer, MDL* mdl, ULONG length, bool in, bool shortOk, URB* link);
  UsbLowerDevice* device_ = nullptr;
  UCHAR endpoint_ = 0;
  ULONG maximumTransfer_ = 0;
  bool open_ = false;
};

}  // namespace kernel
