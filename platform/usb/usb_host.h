// The USB host-controller interface: what the driver framework's USB lower
// device needs of a host controller, whatever sits behind it (simulated
// adapters, real ones through libusb, a recording backend for tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace usb {

enum class Status {
  Ok,
  Stall,     // the device refused the request
  Timeout,
  NoDevice,  // unplugged
  Error,
};

struct SetupPacket {
  std::uint8_t bmRequestType = 0;  // 0x40 vendor OUT, 0xC0 vendor IN
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;
};

// One plugged device. Calls for one device may come from several threads;
// a device serialises them itself, in the order they arrive.
class Device {
 public:
  virtual ~Device() = default;
  // A stable name for logs and configuration ("sim:0", "usb:1-2").
  virtual std::string Id() const = 0;
  virtual std::vector<std::uint8_t> DeviceDescriptor() = 0;
  virtual std::vector<std::uint8_t> ConfigurationDescriptor(int index) = 0;
  // 0 deactivates the configuration.
  virtual Status SetConfiguration(int value) = 0;
  // Data stage of setup.wLength bytes in data; *transferred receives what moved.
  virtual Status Control(const SetupPacket& setup, void* data, std::uint32_t* transferred) = 0;
  // Bulk or interrupt transfer; IN when (endpoint & 0x80). An IN transfer
  // completes with what the device has (a short transfer), never blocks for ever.
  virtual Status Transfer(std::uint8_t endpoint, void* data, std::uint32_t length, std::uint32_t* transferred) = 0;
  // True while every call returns without waiting for the device or another
  // thread: the bus may then carry out on the caller's thread even a request
  // that would otherwise pend, as a driver completing a request at once does.
  virtual bool AnswersAtOnce() const { return false; }
};
using DevicePtr = std::shared_ptr<Device>;

// A source of devices (one kind of host controller).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;
  // Devices present now.
  virtual std::vector<DevicePtr> Enumerate() = 0;
};
using BackendPtr = std::shared_ptr<Backend>;

// Arrival and removal, reported to whoever listens (the device host).
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void Arrived(const DevicePtr& device) = 0;
  virtual void Removed(const DevicePtr& device) = 0;
};

// The host: the backends of this process and their devices.
class Host {
 public:
  static Host& Instance();

  void AddBackend(BackendPtr backend);
  // The backend's devices present now are reported removed.
  void RemoveBackend(const BackendPtr& backend);
  std::vector<DevicePtr> Enumerate();

  // Once this returns, the previous listener is no longer called.
  void SetListener(Listener* listener);
  // Backends report plug events here; forwarded to the listener. The device
  // host handles an arrival before NotifyArrived returns, calling into the
  // device meanwhile: a backend must not hold a lock its device calls take.
  void NotifyArrived(const DevicePtr& device);
  void NotifyRemoved(const DevicePtr& device);

  // Backends that register themselves when the host is first used (the
  // simulator, libusb). Factories run once, in registration order.
  using BackendFactory = std::function<BackendPtr()>;
  // A factory registered after the first use runs at once.
  static void RegisterFactory(BackendFactory factory);

 private:
  Host() = default;
  void EnsureFactories();
  void RunNewFactories();
  std::mutex mutex_;
  bool factoriesRun_ = false;
  std::vector<BackendPtr> backends_;
  Listener* listener_ = nullptr;
  std::recursive_mutex notifyMutex_;  // held while a listener is called
  std::condition_variable factoriesCv_;
  std::thread::id factoryThread_;  // the thread running the first factories, while it does
};

}  // namespace usb
