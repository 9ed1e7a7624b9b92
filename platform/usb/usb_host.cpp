// The process's USB host: backends, their devices and the plug events.
#include "platform/usb/usb_host.h"

#include <algorithm>

namespace usb {

namespace {

// Factories may be registered from static initialisers of any module, so
// their list lives in a function-local static (no initialisation order).
struct FactoryList {
  std::mutex mutex;
  std::vector<Host::BackendFactory> factories;
  std::size_t taken = 0;  // factories already run
};

FactoryList& Factories() {
  static FactoryList* list = new FactoryList;  // never destroyed: used from static destructors too
  return *list;
}

}  // namespace

Host& Host::Instance() {
  static Host* host = new Host;  // lives as long as the process, like the kernel it stands for
  return *host;
}

void Host::AddBackend(BackendPtr backend) {
  if (!backend) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(backends_.begin(), backends_.end(), backend) == backends_.end()) backends_.push_back(std::move(backend));
}

void Host::RemoveBackend(const BackendPtr& backend) {
  if (!backend) return;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(backends_.begin(), backends_.end(), backend);
    if (it != backends_.end()) {
      backends_.erase(it);
      found = true;
    }
  }
  // A host controller that goes away takes its devices with it.
  if (found)
    for (const DevicePtr& device : backend->Enumerate()) NotifyRemoved(device);
}

std::vector<DevicePtr> Host::Enumerate() {
  EnsureFactories();
  std::vector<BackendPtr> backends;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    backends = backends_;
  }
  // Backends are asked outside the lock: one may report plug events while
  // it enumerates.
  std::vector<DevicePtr> devices;
  for (const BackendPtr& backend : backends)
    for (DevicePtr& device : backend->Enumerate())
      if (device) devices.push_back(std::move(device));
  return devices;
}

void Host::SetListener(Listener* listener) {
  // Waits for a notification in flight, so the old listener is not called
  // after this returns (a listener may replace itself from inside a call).
  std::lock_guard<std::recursive_mutex> notify(notifyMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = listener;
}

void Host::NotifyArrived(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard<std::recursive_mutex> notify(notifyMutex_);
  Listener* listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->Arrived(device);
}

void Host::NotifyRemoved(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard<std::recursive_mutex> notify(notifyMutex_);
  Listener* listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->Removed(device);
}

void Host::RegisterFactory(BackendFactory factory) {
  if (!factory) return;
  {
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.factories.push_back(std::move(factory));
  }
  // A module loaded after the host was first used still gets its backend.
  Host& host = Instance();
  bool late;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    late = host.factoriesRun_;
  }
  if (late) {
    host.EnsureFactories();  // waits until the first run is over
    host.RunNewFactories();
  }
}

void Host::EnsureFactories() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (factoriesRun_) {
    // Another thread may be running them: wait, unless it is this one (a
    // factory that uses the host while it builds its backend).
    if (factoryThread_ != std::this_thread::get_id())
      factoriesCv_.wait(lock, [this] { return factoryThread_ == std::thread::id(); });
    return;
  }
  factoriesRun_ = true;
  factoryThread_ = std::this_thread::get_id();
  lock.unlock();

  RunNewFactories();

  lock.lock();
  factoryThread_ = std::thread::id();
  factoriesCv_.notify_all();
}

void Host::RunNewFactories() {
  // Each factory is taken exactly once, in registration order.
  for (;;) {
    BackendFactory factory;
    {
      FactoryList& list = Factories();
      std::lock_guard<std::mutex> lock(list.mutex);
      if (list.taken >= list.factories.size()) return;
      factory = list.factories[list.taken++];
    }
    BackendPtr backend;
    try {
      backend = factory();
    } catch (...) {
      backend = nullptr;  // a backend that cannot start is simply absent
    }
    if (backend) AddBackend(std::move(backend));
  }
}

}  // namespace usb
