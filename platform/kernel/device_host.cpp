// The device host: the Plug and Play manager of this process. It loads the
// adapter driver, and for each adapter of the USB host creates the bus
// device, lets the driver add its device and starts it; when the adapter
// goes away it removes the device again. Plug events are carried out one at
// a time on a thread of their own, in the order they were reported.
#include <dlfcn.h>

#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/usb_bus.h"
#include "platform/win32/win32.h"

namespace kernel::device_host {
namespace {

struct Adapter {
  usb::DevicePtr device;
  DEVICE_OBJECT* pdo = nullptr;
  NTSTATUS status = STATUS_SUCCESS;  // of AddDevice, then of the start
  std::string name;                  // of the function device
};

// Sends a Plug and Play request to the top of the PDO's stack and waits.
NTSTATUS SendPnp(DEVICE_OBJECT* pdo, UCHAR minor) {
  DEVICE_OBJECT* top;
  {
    std::lock_guard<std::recursive_mutex> lock(ObjectLock());
    top = IoGetAttachedDevice(pdo);
    ObReferenceDevice(top);
  }
  IRP* irp = IoAllocateIrp(top->StackSize);
  if (!irp) {
    ObDereferenceDevice(top);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  irp->Flags |= IRP_SYNCHRONOUS_API;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = minor;
  const NTSTATUS status = IoCallDriverAndWait(top, irp);
  IoFreeIrp(irp);
  ObDereferenceDevice(top);
  return status;
}

class DeviceHost final : public usb::Listener {
 public:
  void Start() {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (started_) return;
    started_ = true;
    driverStatus_ = LoadAdapterDriver();
    worker_ = std::thread([this] { Run(); });
    workerId_ = worker_.get_id();
    worker_.detach();  // lives as long as the process
    usb::Host& host = usb::Host::Instance();
    host.SetListener(this);
    // Backends start here (factories) and may report their devices as
    // arrivals at once; those already known are skipped.
    for (const usb::DevicePtr& device : host.Enumerate()) Post(Event{true, device}, true);
  }

  NTSTATUS DriverStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    return driverStatus_;
  }
  DRIVER_OBJECT* Driver() {
    std::lock_guard<std::mutex> lock(mutex_);
    return driver_;
  }
  NTSTATUS StartStatus(const usb::DevicePtr& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Adapter* a = Find(device);
    return a ? a->status : STATUS_NO_SUCH_DEVICE;
  }
  std::string DeviceName(const usb::DevicePtr& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Adapter* a = Find(device);
    return a ? a->name : std::string();
  }

  void Arrived(const usb::DevicePtr& device) override { Post(Event{true, device}, CanWait()); }
  void Removed(const usb::DevicePtr& device) override { Post(Event{false, device}, CanWait()); }

 private:
  struct Event {
    bool arrival;
    usb::DevicePtr device;
  };
  struct Pending {
    Event event;
    bool done = false;
  };

  // A report from inside a USB call (or from the plug thread itself) must
  // not wait: the event may need that very call to end first.
  bool CanWait() const { return bus::UsbCallDepth() == 0 && std::this_thread::get_id() != workerId_; }

  NTSTATUS LoadAdapterDriver() {
    std::vector<std::string> candidates;
    candidates.push_back(win32::ProgramFolder() + kDriverModule);
    // Beside this library: the program folder of the installation, also
    // for programs that run from elsewhere (tests).
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&::kernel::device_host::Start), &self) && self.dli_fname) {
      std::string folder = self.dli_fname;
      folder.erase(folder.find_last_of('/') + 1);
      if (!folder.empty()) candidates.push_back(folder + kDriverModule);
    }
    if (const char* bin = std::getenv("KLT_BIN_DIR"); bin && *bin)
      candidates.push_back(std::string(bin) + "/" + kDriverModule);
    NTSTATUS status = STATUS_DRIVER_UNABLE_TO_LOAD;
    for (const std::string& path : candidates) {
      DRIVER_OBJECT* driver = nullptr;
      status = LoadDriver(path, kServiceName, &driver);
      if (NT_SUCCESS(status)) {
        std::lock_guard<std::mutex> lock(mutex_);
        driver_ = driver;
        return status;
      }
      if (status != STATUS_DRIVER_UNABLE_TO_LOAD) break;  // found, but its entry refused
    }
    return status;
  }

  void Post(Event event, bool wait) {
    if (!event.device) return;
    auto pending = std::make_shared<Pending>();
    pending->event = std::move(event);
    std::unique_lock<std::mutex> lock(queueMutex_);
    queue_.push_back(pending);
    queueCv_.notify_all();
    if (wait) queueCv_.wait(lock, [&] { return pending->done; });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
      queueCv_.wait(lock, [this] { return !queue_.empty(); });
      std::shared_ptr<Pending> next = queue_.front();
      queue_.pop_front();
      lock.unlock();
      if (next->event.arrival) Add(next->event.device);
      else Remove(next->event.device);
      lock.lock();
      next->done = true;
      queueCv_.notify_all();
    }
  }

  Adapter* Find(const usb::DevicePtr& device) {
    for (Adapter& a : adapters_)
      if (a.device == device) return &a;
    return nullptr;
  }

  void Add(const usb::DevicePtr& device) {
    DRIVER_OBJECT* driver;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Find(device)) return;
      driver = driver_;
    }
    Adapter adapter;
    adapter.device = device;
    adapter.status = bus::CreatePdo(device, &adapter.pdo);
    if (NT_SUCCESS(adapter.status)) {
      if (!driver || !driver->DriverExtension || !driver->DriverExtension->AddDevice) {
        adapter.status = driverStatus_;
      } else {
        adapter.status = driver->DriverExtension->AddDevice(driver, adapter.pdo);
        DEVICE_OBJECT* fdo = nullptr;
        {
          std::lock_guard<std::recursive_mutex> lock(ObjectLock());
          fdo = adapter.pdo->AttachedDevice;
          if (fdo) adapter.name = fdo->Name;
        }
        if (NT_SUCCESS(adapter.status) && fdo) {
          adapter.status = SendPnp(adapter.pdo, IRP_MN_START_DEVICE);
          if (!NT_SUCCESS(adapter.status)) {
            // A device that does not start is removed again; the bus device
            // stays until the adapter goes away.
            SendPnp(adapter.pdo, IRP_MN_REMOVE_DEVICE);
            adapter.name.clear();
          }
        } else {
          adapter.name.clear();
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    adapters_.push_back(std::move(adapter));
  }

  void Remove(const usb::DevicePtr& device) {
    Adapter adapter;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Adapter* a = Find(device);
      if (!a) return;
      adapter = std::move(*a);
      adapters_.erase(adapters_.begin() + (a - adapters_.data()));
    }
    if (!adapter.pdo) return;
    bus::MarkGone(adapter.pdo);  // what waits for the adapter ends now, with an error
    bool stack;
    {
      std::lock_guard<std::recursive_mutex> lock(ObjectLock());
      stack = adapter.pdo->AttachedDevice != nullptr;
    }
    if (stack) {
      SendPnp(adapter.pdo, IRP_MN_SURPRISE_REMOVAL);
      SendPnp(adapter.pdo, IRP_MN_REMOVE_DEVICE);
    }
    bus::DeletePdo(adapter.pdo);
  }

  std::mutex startMutex_;
  bool started_ = false;

  std::mutex mutex_;  // adapters_, driver_, driverStatus_
  std::vector<Adapter> adapters_;
  DRIVER_OBJECT* driver_ = nullptr;
  NTSTATUS driverStatus_ = STATUS_DRIVER_UNABLE_TO_LOAD;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::shared_ptr<Pending>> queue_;
  std::thread worker_;
  std::thread::id workerId_;
};

DeviceHost& Host() {
  static auto* host = new DeviceHost;  // never destroyed: plug events may come during exit
  return *host;
}

}  // namespace

void Start() { Host().Start(); }
NTSTATUS DriverStatus() { return Host().DriverStatus(); }
DRIVER_OBJECT* AdapterDriver() { return Host().Driver(); }
NTSTATUS StartStatus(const usb::DevicePtr& device) { return Host().StartStatus(device); }
std::string DeviceName(const usb::DevicePtr& device) { return Host().DeviceName(device); }

}  // namespace kernel::device_host
