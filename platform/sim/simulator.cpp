// The simulated adapters of this process: one slot per configured adapter,
// the USB device of each plugged one, the backend that hands them to the
// USB host, and the test handle of sim.h.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/sim/firmware.h"
#include "platform/sim/sim.h"
#include "platform/sim/store.h"

namespace sim {
namespace {

// Requests and test calls reach an adapter in the order they arrive.
class TicketLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(mutex_);
    const std::uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard<std::mutex> l(mutex_);
    ++serving_;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0, serving_ = 0;
};

class SimDevice;

struct FailRule {
  int count = 0;
  usb::Status status = usb::Status::Stall;
  int bRequest = -1;
  int endpoint = -1;
};

// Holds whose request waited out its bound, by adapter id, until a test
// takes them (TakeRunOutHolds).
struct RunOutHolds {
  std::mutex mutex;
  std::vector<std::string> ids;
};
RunOutHolds& RunOut() {
  static RunOutHolds runOut;
  return runOut;
}

// A request held on its way in, outside the adapter's lock, so that the
// test that holds it can look at the adapter, unplug it or change faults
// meanwhile. The holding thread's own requests pass (it is the one that
// lets the held one go on). Every request of the shipped library passes
// here, so a disarmed hold costs one load; each waiter waits for the
// release that follows its own arrival, and a release that arms anew does
// so before the released one wakes, so its next request is held.
class Hold {
 public:
  void Arm(const std::string& id, int requests, int endpoint, std::chrono::milliseconds bound) {
    std::lock_guard<std::mutex> l(mutex_);
    ArmLocked(id, requests, endpoint, bound);
  }
  // endpoint 0 for a control request.
  void Pass(int endpoint) {
    // A request that comes after the arm, by anything that orders the two,
    // sees it; one that races with it may pass as if it came first.
    if (!armed_.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> l(mutex_);
    if (skip_ < 0 || std::this_thread::get_id() == owner_) return;
    if (endpoint_ >= 0 && endpoint_ != endpoint) return;
    if (skip_-- > 0) return;
    armed_.store(false, std::memory_order_relaxed);
    const std::uint64_t mine = releases_;
    const std::chrono::milliseconds bound = bound_;
    ++waiting_;
    if (cv_.wait_for(l, bound, [&] { return releases_ != mine; })) return;
    // Only a test that never lets it go reaches the bound: it goes on, and
    // the test hears of it.
    --waiting_;
    std::fprintf(stderr, "sim: a request held at adapter %s waited out its bound of %lld ms unreleased\n",
                 id_.c_str(), static_cast<long long>(bound.count()));
    std::lock_guard<std::mutex> r(RunOut().mutex);
    RunOut().ids.push_back(id_);
  }
  bool Waiting() {
    std::lock_guard<std::mutex> l(mutex_);
    return waiting_ > 0;
  }
  // With again >= 0 armed anew in the same step, as Arm(id, again) with
  // any endpoint: the released waiter wakes only after it, so its next
  // request is held whatever the scheduling.
  void Release(int again = -1) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      skip_ = -1;
      armed_.store(false, std::memory_order_relaxed);
      waiting_ = 0;
      ++releases_;
      if (again >= 0) ArmLocked(id_, again, -1, kHoldBound);
    }
    cv_.notify_all();
  }

 private:
  void ArmLocked(const std::string& id, int requests, int endpoint, std::chrono::milliseconds bound) {
    id_ = id;
    skip_ = requests < 0 ? -1 : requests;
    endpoint_ = endpoint;
    bound_ = bound;
    owner_ = std::this_thread::get_id();
    armed_.store(skip_ >= 0, std::memory_order_relaxed);
  }

  std::atomic<bool> armed_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string id_;
  int skip_ = -1, endpoint_ = -1;
  std::chrono::milliseconds bound_{0};
  std::thread::id owner_;
  int waiting_ = 0;             // requests held and not yet released
  std::uint64_t releases_ = 0;  // a waiter goes on when this moves
};

struct Slot {
  AdapterConfig config;
  std::string imageFolder;
  std::uint16_t vendorId = kDefaultVendorId, productId = kDefaultProductId;
  TicketLock lock;
  std::array<std::unique_ptr<MappedFile>, 3> images;
  std::unique_ptr<MappedFile> state;
  std::unique_ptr<Firmware> firmware;  // null while unplugged
  std::shared_ptr<SimDevice> device;
  bool configured = false;
  AdapterFaults faults;
  int unplugAfter = -1;
  FailRule fail;
  Hold hold;
  bool logging = false;
  std::vector<LogEntry> log;
  std::uint64_t requests = 0;  // control requests and transfers that reached the adapter

  std::string ImagePath(Bus bus) const {
    static const char* const kBus[3] = {"I2C", "SPI", "MCW"};
    return imageFolder + "/" + config.id + "-" + kBus[static_cast<int>(bus)] + "-" + config.chip[static_cast<int>(bus)] +
           ".img";
  }
  std::string StatePath() const { return imageFolder + "/" + config.id + ".state"; }
};
using SlotPtr = std::shared_ptr<Slot>;

std::unique_ptr<MappedFile> OpenImage(const Slot& slot, Bus bus, std::string* error) {
  const ChipModel* model = FindChipModel(bus, slot.config.chip[static_cast<int>(bus)]);
  if (!model) return nullptr;
  const std::string path = slot.ImagePath(bus);
  auto file = MappedFile::Open(path, model->size + kTrailerSize, [model](std::uint8_t* p) { InitImage(*model, p); },
                               error);
  if (!file) return nullptr;
  const std::uint8_t* trailer = file->data() + model->size;
  if (std::memcmp(trailer, kImageMagic, sizeof kImageMagic) != 0 ||
      std::strncmp(reinterpret_cast<const char*>(trailer + kTrailerNameOffset), model->name,
                   kTrailerNvOffset - kTrailerNameOffset) != 0) {
    *error = path + " is not an image of a " + model->name;
    return nullptr;
  }
  return file;
}

std::unique_ptr<MappedFile> OpenState(const Slot& slot, std::string* error) {
  const AdapterConfig& c = slot.config;
  auto file = MappedFile::Open(
      slot.StatePath(), kStateFileSize,
      [&c](std::uint8_t* p) {
        std::memcpy(p, kStateMagic, sizeof kStateMagic);
        std::memcpy(p + kStateNickname, c.nickname.data(), std::min<std::size_t>(c.nickname.size(), 8));
        p[kStateFirmware] = static_cast<std::uint8_t>(kDefaultFirmware);
        p[kStateFirmware + 1] = static_cast<std::uint8_t>(kDefaultFirmware >> 8);
      },
      error);
  if (file && std::memcmp(file->data(), kStateMagic, sizeof kStateMagic) != 0) {
    *error = slot.StatePath() + " is not an adapter state file";
    return nullptr;
  }
  return file;
}

std::vector<std::uint8_t> DeviceDescriptorBytes(const Slot& slot, std::uint16_t firmware) {
  return {18, 0x01, 0x00, 0x02,  // USB 2.0
          0xFF, 0x00, 0x00, 64,  // vendor class, control packets of 64
          static_cast<std::uint8_t>(slot.vendorId), static_cast<std::uint8_t>(slot.vendorId >> 8),
          static_cast<std::uint8_t>(slot.productId), static_cast<std::uint8_t>(slot.productId >> 8),
          static_cast<std::uint8_t>(firmware), static_cast<std::uint8_t>(firmware >> 8),
          0, 0, 0, 1};
}

std::vector<std::uint8_t> ConfigurationDescriptorBytes() {
  return {
      9, 0x02, 39, 0, 1, 1, 0, 0x80, 250,  // one interface, bus powered, 500 mA
      9, 0x04, 0, 0, 3, 0xFF, 0, 0, 0,     // interface 0: three endpoints, vendor class
      7, 0x05, 0x01, 0x02, 64, 0, 0,       // bulk OUT 0x01
      7, 0x05, 0x82, 0x02, 64, 0, 0,       // bulk IN 0x82
      7, 0x05, 0x83, 0x03, 16, 0, 1,       // auxiliary interrupt IN 0x83
  };
}

class SimDevice : public usb::Device, public std::enable_shared_from_this<SimDevice> {
 public:
  explicit SimDevice(SlotPtr slot) : slot_(std::move(slot)), id_("sim:" + slot_->config.id) {}
  std::string Id() const override { return id_; }
  std::vector<std::uint8_t> DeviceDescriptor() override {
    std::lock_guard<TicketLock> lock(slot_->lock);
    return DeviceDescriptorBytes(*slot_, Current() ? slot_->firmware->Snapshot().firmware : kDefaultFirmware);
  }
  std::vector<std::uint8_t> ConfigurationDescriptor(int index) override {
    if (index != 0) return {};
    return ConfigurationDescriptorBytes();
  }
  usb::Status SetConfiguration(int value) override {
    std::lock_guard<TicketLock> lock(slot_->lock);
    if (!Current()) return usb::Status::NoDevice;
    if (value != 0 && value != 1) return usb::Status::Stall;
    slot_->configured = value == 1;
    return usb::Status::Ok;
  }
  usb::Status Control(const usb::SetupPacket& setup, void* data, std::uint32_t* transferred) override;
  usb::Status Transfer(std::uint8_t endpoint, void* data, std::uint32_t length, std::uint32_t* transferred) override;
  // The adapter's time is the process clock's: nothing waits on another thread.
  bool AnswersAtOnce() const override { return true; }

 private:
  bool Current() const { return slot_->device.get() == this && slot_->firmware; }
  std::optional<usb::Status> Faults(bool control, int request);
  void Record(LogEntry entry) {
    if (slot_->logging) slot_->log.push_back(std::move(entry));
  }
  SlotPtr slot_;
  std::string id_;
};

class Simulator;
Simulator& Sim();

void DetachLocked(Slot& slot) {
  slot.hold.Release();  // a held request finds the adapter gone
  slot.firmware.reset();
  for (auto& image : slot.images) image.reset();
  slot.state.reset();
  slot.device.reset();
  slot.configured = false;
}

std::optional<usb::Status> SimDevice::Faults(bool control, int request) {
  Slot& s = *slot_;
  if (s.unplugAfter >= 0 && s.unplugAfter-- == 0) {
    // Dropped off the bus in the middle of things: this request fails and
    // the host hears of the removal from elsewhere, as from a hub.
    std::shared_ptr<SimDevice> self = s.device;
    DetachLocked(s);
    std::thread([self] { usb::Host::Instance().NotifyRemoved(self); }).detach();
    return usb::Status::NoDevice;
  }
  if (s.fail.count > 0) {
    const bool match = control ? (s.fail.endpoint < 0 && (s.fail.bRequest < 0 || s.fail.bRequest == request))
                               : (s.fail.bRequest < 0 && (s.fail.endpoint < 0 || s.fail.endpoint == request));
    if (match) {
      --s.fail.count;
      return s.fail.status;
    }
  }
  return std::nullopt;
}

usb::Status SimDevice::Control(const usb::SetupPacket& setup, void* data, std::uint32_t* transferred) {
  std::uint32_t ignored = 0;
  if (!transferred) transferred = &ignored;
  *transferred = 0;
  slot_->hold.Pass(0);
  std::lock_guard<TicketLock> lock(slot_->lock);
  if (!Current()) return usb::Status::NoDevice;
  ++slot_->requests;
  const bool logging = slot_->logging;  // the entry's copies only when they are kept
  LogEntry entry;
  entry.kind = LogEntry::Kind::Control;
  entry.setup = setup;
  auto* bytes = static_cast<std::uint8_t*>(data);
  const bool in = setup.bmRequestType & 0x80;
  if (logging && !in && bytes) entry.data.assign(bytes, bytes + setup.wLength);
  usb::Status status;
  if (auto fault = Faults(true, setup.bRequest)) {
    status = *fault;
  } else {
    status = slot_->firmware->Control(setup, bytes, transferred);
    if (logging && in && bytes) entry.data.assign(bytes, bytes + *transferred);
  }
  entry.status = status;
  Record(std::move(entry));
  return status;
}

usb::Status SimDevice::Transfer(std::uint8_t endpoint, void* data, std::uint32_t length, std::uint32_t* transferred) {
  std::uint32_t ignored = 0;
  if (!transferred) transferred = &ignored;
  *transferred = 0;
  slot_->hold.Pass(endpoint);
  std::lock_guard<TicketLock> lock(slot_->lock);
  if (!Current()) return usb::Status::NoDevice;
  ++slot_->requests;
  const bool logging = slot_->logging;
  auto* bytes = static_cast<std::uint8_t*>(data);
  LogEntry entry;
  entry.endpoint = endpoint;
  entry.requested = length;
  entry.kind = endpoint == 0x01 ? LogEntry::Kind::BulkOut : endpoint == 0x82 ? LogEntry::Kind::BulkIn
                                                                            : LogEntry::Kind::AuxIn;
  if (logging && endpoint == 0x01 && bytes) entry.data.assign(bytes, bytes + length);
  usb::Status status;
  if (auto fault = Faults(false, endpoint)) {
    status = *fault;
  } else if (!slot_->configured || (endpoint != 0x01 && endpoint != 0x82 && endpoint != 0x83)) {
    status = usb::Status::Stall;  // no such endpoint in the current configuration
  } else if (!bytes && length) {
    status = usb::Status::Error;
  } else if (endpoint == 0x01) {
    status = slot_->firmware->BulkOut(bytes, length, transferred);
  } else {
    status = endpoint == 0x82 ? slot_->firmware->BulkIn(bytes, length, transferred)
                              : slot_->firmware->AuxIn(bytes, length, transferred);
    if (logging) entry.data.assign(bytes, bytes + *transferred);
  }
  entry.status = status;
  Record(std::move(entry));
  return status;
}

// ---- the simulator ---------------------------------------------------------------

class Backend : public usb::Backend {
 public:
  std::string Name() const override { return "sim"; }
  std::vector<usb::DevicePtr> Enumerate() override;
};

class Simulator {
 public:
  std::mutex mutex;
  std::vector<SlotPtr> slots;
  bool loaded = false;
  std::string error;
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();

  void EnsureLoaded() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (loaded) return;
    }
    // At start-up nobody listens yet: the devices are simply there when
    // the host enumerates.
    Load(DefaultConfigPath(), nullptr, false);
  }
  SlotPtr Find(const std::string& id) {
    EnsureLoaded();
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& s : slots)
      if (s->config.id == id) return s;
    return nullptr;
  }
  void SetError(const std::string& message) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      error = message;
    }
    if (!message.empty()) std::fprintf(stderr, "KltUsbSim: %s\n", message.c_str());
  }
  bool Plug(const SlotPtr& slot, bool notify, std::string* error);
  bool Unplug(const SlotPtr& slot);
  void UnplugAll() {
    std::vector<SlotPtr> old;
    {
      std::lock_guard<std::mutex> lock(mutex);
      old = slots;
    }
    for (auto& s : old) Unplug(s);
  }
  bool Load(const std::string& path, std::string* error, bool notify);
};

Simulator& Sim() {
  static Simulator* sim = new Simulator;  // lives as long as the process, like the adapters' host
  return *sim;
}

std::vector<usb::DevicePtr> Backend::Enumerate() {
  Sim().EnsureLoaded();
  std::vector<SlotPtr> slots;
  {
    std::lock_guard<std::mutex> lock(Sim().mutex);
    slots = Sim().slots;
  }
  std::vector<usb::DevicePtr> devices;
  for (auto& s : slots) {
    std::lock_guard<TicketLock> lock(s->lock);
    if (s->device) devices.push_back(s->device);
  }
  return devices;
}

bool Simulator::Plug(const SlotPtr& slot, bool notify, std::string* error) {
  std::shared_ptr<SimDevice> device;
  {
    std::lock_guard<TicketLock> lock(slot->lock);
    if (slot->firmware) return true;
    if (!MakeFolders(slot->imageFolder, error)) return false;
    auto state = OpenState(*slot, error);
    if (!state) return false;
    if (slot->config.firmware >= 0) {
      state->data()[kStateFirmware] = static_cast<std::uint8_t>(slot->config.firmware);
      state->data()[kStateFirmware + 1] = static_cast<std::uint8_t>(slot->config.firmware >> 8);
    }
    std::array<std::unique_ptr<MappedFile>, 3> images;
    std::array<const ChipModel*, 3> models{};
    std::array<std::uint8_t*, 3> memory{};
    for (int bus = 0; bus < 3; ++bus) {
      if (slot->config.chip[bus].empty()) continue;
      models[bus] = FindChipModel(static_cast<Bus>(bus), slot->config.chip[bus]);
      images[bus] = OpenImage(*slot, static_cast<Bus>(bus), error);
      if (!images[bus]) return false;
      memory[bus] = images[bus]->data();
    }
    slot->firmware = std::make_unique<Firmware>(models, memory, state->data(), slot->config.externalSupply,
                                                &slot->faults, slot->config.timing);
    slot->images = std::move(images);
    slot->state = std::move(state);
    device = std::make_shared<SimDevice>(slot);
    slot->device = device;
    slot->configured = false;
  }
  if (notify) usb::Host::Instance().NotifyArrived(device);
  return true;
}

bool Simulator::Unplug(const SlotPtr& slot) {
  std::shared_ptr<SimDevice> device;
  {
    std::lock_guard<TicketLock> lock(slot->lock);
    if (!slot->firmware) return false;
    device = slot->device;
    DetachLocked(*slot);
  }
  usb::Host::Instance().NotifyRemoved(device);
  return true;
}

bool Simulator::Load(const std::string& path, std::string* errorOut, bool notify) {
  std::string message;
  Config config;
  const bool parsed = ParseConfig(path, &config, &message);
  UnplugAll();
  std::vector<SlotPtr> fresh;
  if (parsed) {
    for (const AdapterConfig& a : config.adapters) {
      auto slot = std::make_shared<Slot>();
      slot->config = a;
      slot->imageFolder = config.imageFolder;
      slot->vendorId = config.vendorId;
      slot->productId = config.productId;
      fresh.push_back(std::move(slot));
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Logs and faults stay with the ids that remain.
    for (auto& s : fresh)
      for (auto& old : slots)
        if (old->config.id == s->config.id) {
          std::lock_guard<TicketLock> l(old->lock);
          s->logging = old->logging;
          s->log = std::move(old->log);
          s->faults = old->faults;
          s->fail = old->fail;
        }
    slots = fresh;
    loaded = true;
  }
  bool ok = parsed;
  for (auto& s : fresh)
    if (s->config.plugged && ok && !Plug(s, notify, &message)) ok = false;
  if (!ok) {
    // Half a configuration is none: what was plugged goes again.
    UnplugAll();
    std::lock_guard<std::mutex> lock(mutex);
    slots.clear();
  }
  SetError(ok ? "" : message);
  if (errorOut) *errorOut = ok ? "" : message;
  return ok;
}

// The backend joins the USB host of every process that loads the platform.
[[maybe_unused]] const bool kRegistered = [] {
  usb::Host::RegisterFactory([]() -> usb::BackendPtr {
    Sim().EnsureLoaded();
    return Sim().backend;
  });
  return true;
}();

template <class F>
auto WithSlot(const std::string& id, F f) -> decltype(f(std::declval<Slot&>())) {
  SlotPtr slot = Sim().Find(id);
  if (!slot) return decltype(f(std::declval<Slot&>()))();
  std::lock_guard<TicketLock> lock(slot->lock);
  return f(*slot);
}

// The image of a bus, mapped while the adapter is plugged, else opened
// for the call.
template <class F>
auto WithImage(const std::string& id, Bus bus, F f) -> decltype(f(std::declval<const ChipModel&>(), nullptr)) {
  using R = decltype(f(std::declval<const ChipModel&>(), nullptr));
  return WithSlot(id, [&](Slot& s) -> R {
    const ChipModel* model = FindChipModel(bus, s.config.chip[static_cast<int>(bus)]);
    if (!model) return R();
    std::unique_ptr<MappedFile> temporary;
    MappedFile* file = s.images[static_cast<int>(bus)].get();
    if (!file) {
      std::string error;
      if (!MakeFolders(s.imageFolder, &error)) return R();
      temporary = OpenImage(s, bus, &error);
      file = temporary.get();
    }
    if (!file) return R();
    return f(*model, file->data());
  });
}

std::string Hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, " %02X", v);
    out += b;
  }
  return out;
}

}  // namespace

// ---- sim.h ----------------------------------------------------------------------------

bool LoadConfig(const std::string& path, std::string* error) { return Sim().Load(path, error, true); }

void Reset() {
  Sim().UnplugAll();
  std::lock_guard<std::mutex> lock(Sim().mutex);
  Sim().slots.clear();
  Sim().loaded = true;
}

std::string ConfigError() {
  std::lock_guard<std::mutex> lock(Sim().mutex);
  return Sim().error;
}

std::vector<std::string> AdapterIds() {
  Sim().EnsureLoaded();
  std::lock_guard<std::mutex> lock(Sim().mutex);
  std::vector<std::string> ids;
  for (auto& s : Sim().slots) ids.push_back(s->config.id);
  return ids;
}

bool IsPlugged(const std::string& id) {
  return WithSlot(id, [](Slot& s) { return s.firmware != nullptr; });
}

bool Plug(const std::string& id) {
  SlotPtr slot = Sim().Find(id);
  if (!slot) return false;
  std::string error;
  const bool ok = Sim().Plug(slot, true, &error);
  if (!ok) Sim().SetError(error);
  return ok;
}

bool Unplug(const std::string& id) {
  SlotPtr slot = Sim().Find(id);
  return slot && Sim().Unplug(slot);
}

usb::DevicePtr Device(const std::string& id) {
  return WithSlot(id, [](Slot& s) -> usb::DevicePtr { return s.device; });
}

bool GetState(const std::string& id, AdapterState* state) {
  return WithSlot(id, [&](Slot& s) {
    if (!s.firmware) {
      *state = AdapterState();
      return true;
    }
    *state = s.firmware->Snapshot();
    state->plugged = true;
    state->configured = s.configured;
    state->requests = s.requests;
    return true;
  });
}

bool SetFirmware(const std::string& id, std::uint16_t word) {
  return WithSlot(id, [&](Slot& s) {
    std::string error;
    std::unique_ptr<MappedFile> temporary;
    MappedFile* file = s.state.get();
    if (!file && MakeFolders(s.imageFolder, &error)) temporary = OpenState(s, &error), file = temporary.get();
    if (!file) return false;
    file->data()[kStateFirmware] = static_cast<std::uint8_t>(word);
    file->data()[kStateFirmware + 1] = static_cast<std::uint8_t>(word >> 8);
    return true;
  });
}

std::string ChipName(const std::string& id, Bus bus) {
  return WithSlot(id, [&](Slot& s) { return s.config.chip[static_cast<int>(bus)]; });
}

std::size_t ImageSize(const std::string& id, Bus bus) {
  return WithSlot(id, [&](Slot& s) -> std::size_t {
    const ChipModel* model = FindChipModel(bus, s.config.chip[static_cast<int>(bus)]);
    return model ? model->size : 0;
  });
}

Bytes ReadImage(const std::string& id, Bus bus, std::size_t offset, std::size_t length) {
  return WithImage(id, bus, [&](const ChipModel& m, std::uint8_t* p) {
    if (offset >= m.size) return Bytes();
    const std::size_t n = std::min(length, m.size - offset);
    return Bytes(p + offset, p + offset + n);
  });
}

bool PokeImage(const std::string& id, Bus bus, std::size_t offset, const Bytes& bytes) {
  return WithImage(id, bus, [&](const ChipModel& m, std::uint8_t* p) {
    if (offset > m.size || bytes.size() > m.size - offset) return false;
    std::copy(bytes.begin(), bytes.end(), p + offset);
    return true;
  });
}

bool FillImage(const std::string& id, Bus bus, std::uint8_t value) {
  return WithImage(id, bus, [&](const ChipModel& m, std::uint8_t* p) {
    std::memset(p, value, m.size);
    return true;
  });
}

Bytes ReadRegisters(const std::string& id, Bus bus) {
  return WithImage(id, bus, [&](const ChipModel& m, std::uint8_t* p) {
    const std::uint8_t* nv = p + m.size + kTrailerNvOffset;
    std::size_t n = 0;
    switch (m.family) {
      case Family::Eeprom25: n = 1; break;
      case Family::FlashW25: n = 2; break;
      case Family::Eeprom24: n = m.swp ? 1 : 0; break;
      case Family::Eeprom93: n = m.protectReg ? 4 : 0; break;
      default: break;
    }
    return Bytes(nv, nv + n);
  });
}

bool PokeRegisters(const std::string& id, Bus bus, const Bytes& bytes) {
  return WithImage(id, bus, [&](const ChipModel& m, std::uint8_t* p) {
    if (bytes.size() > kNvSize) return false;
    std::copy(bytes.begin(), bytes.end(), p + m.size + kTrailerNvOffset);
    return true;
  });
}

std::string LogEntry::ToString() const {
  char head[64];
  std::string out;
  if (kind == Kind::Control) {
    std::snprintf(head, sizeof head, "%02X %02X %04X %04X", setup.bmRequestType, setup.bRequest, setup.wValue,
                  setup.wIndex);
    out = head;
    if (setup.bmRequestType & 0x80) {
      std::snprintf(head, sizeof head, " [%u] ->", setup.wLength);
      out += head + Hex(data);
    } else if (!data.empty()) {
      out += Hex(data);
    }
  } else if (kind == Kind::BulkOut) {
    std::snprintf(head, sizeof head, "OUT %02X", endpoint);
    out = head + Hex(data);
  } else {
    std::snprintf(head, sizeof head, "IN %02X [%u] ->", endpoint, requested);
    out = head + Hex(data);
  }
  static const char* const kStatus[] = {"Ok", "Stall", "Timeout", "NoDevice", "Error"};
  if (status != usb::Status::Ok) out += std::string(" !") + kStatus[static_cast<int>(status)];
  return out;
}

void EnableLog(const std::string& id, bool on) {
  WithSlot(id, [&](Slot& s) { s.logging = on; });
}

std::vector<LogEntry> Log(const std::string& id) {
  return WithSlot(id, [](Slot& s) { return s.log; });
}

void ClearLog(const std::string& id) {
  WithSlot(id, [](Slot& s) { s.log.clear(); });
}

std::string FormatLog(const std::vector<LogEntry>& entries) {
  std::string out;
  for (const LogEntry& e : entries) out += e.ToString() + "\n";
  return out;
}

Bytes BulkOutBytes(const std::vector<LogEntry>& entries) {
  Bytes out;
  for (const LogEntry& e : entries)
    if (e.kind == LogEntry::Kind::BulkOut) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

void UnplugAfter(const std::string& id, int requests) {
  WithSlot(id, [&](Slot& s) { s.unplugAfter = requests < 0 ? -1 : requests; });
}

void FailRequests(const std::string& id, int count, usb::Status status, int bRequest, int endpoint) {
  WithSlot(id, [&](Slot& s) { s.fail = FailRule{count, status, bRequest, endpoint}; });
}

void SetChipAbsent(const std::string& id, Bus bus, bool absent) {
  WithSlot(id, [&](Slot& s) {
    s.faults.chip[static_cast<int>(bus)].absent = absent;
    if (s.firmware) s.firmware->ApplyLines();
  });
}

void SetChipStuckBusy(const std::string& id, Bus bus, bool stuck) {
  WithSlot(id, [&](Slot& s) { s.faults.chip[static_cast<int>(bus)].stuckBusy = stuck; });
}

void FlipReadBits(const std::string& id, std::uint8_t mask, int count) {
  WithSlot(id, [&](Slot& s) {
    s.faults.flipMask = mask;
    s.faults.flipCount = count;
  });
}

void HoldAfter(const std::string& id, int requests, int endpoint, std::chrono::milliseconds bound) {
  WithSlot(id, [&](Slot& s) { s.hold.Arm(id, requests, endpoint, bound); });
}

bool Held(const std::string& id) {
  SlotPtr slot = Sim().Find(id);
  return slot && slot->hold.Waiting();
}

void ReleaseHold(const std::string& id, int holdAgainAfter) {
  if (SlotPtr slot = Sim().Find(id)) slot->hold.Release(holdAgainAfter);
}

std::vector<std::string> TakeRunOutHolds() {
  std::lock_guard<std::mutex> l(RunOut().mutex);
  return std::exchange(RunOut().ids, {});
}

void ClearFaults(const std::string& id) {
  WithSlot(id, [](Slot& s) {
    s.faults = AdapterFaults();
    s.unplugAfter = -1;
    s.fail = FailRule();
    s.hold.Release();
    if (s.firmware) s.firmware->ApplyLines();
  });
}

// ---- test rig ---------------------------------------------------------------------------

TestRig::TestRig() {
  std::string pattern = (std::filesystem::temp_directory_path() / "klt-sim-XXXXXX").string();
  if (::mkdtemp(pattern.data())) folder_ = pattern;
}

TestRig::~TestRig() {
  Reset();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

TestRig& TestRig::Add(const AdapterSpec& spec) {
  specs_.push_back(spec);
  return *this;
}

bool TestRig::Write() {
  if (folder_.empty()) return false;
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << "[Simulator]\r\nImageFolder=images\r\n";
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const AdapterSpec& a = specs_[i];
    char firmware[16];
    std::snprintf(firmware, sizeof firmware, "0x%04X", static_cast<unsigned>(a.firmware) & 0xFFFF);
    out << "[Adapter" << i << "]\r\nId=" << a.id << "\r\nPlugged=" << (a.plugged ? 1 : 0) << "\r\nNickname="
        << a.nickname << "\r\nFirmware=" << firmware << "\r\nExternalSupply=" << (a.externalSupply ? 1 : 0)
        << "\r\nSPI=" << a.spi << "\r\nI2C=" << a.i2c << "\r\nMCW=" << a.mcw << "\r\n";
    if (!a.timing.empty()) out << "Timing=" << a.timing << "\r\n";
  }
  return static_cast<bool>(out.flush());
}

bool TestRig::Load(std::string* error) {
  if (!Write()) {
    if (error) *error = "cannot write " + ConfigPath();
    return false;
  }
  return LoadConfig(ConfigPath(), error);
}

}  // namespace sim
