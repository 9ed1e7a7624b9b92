// The libusb backend: allowed devices, their transfers and hot-plug events.
#include "platform/usb/libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win32/win32.h"

namespace usb {
namespace {

// An IN transfer ends with what has arrived by then (the driver above never
// waits for ever); OUT and control transfers get longer.
constexpr unsigned kInTimeoutMs = 1000;
constexpr unsigned kOutTimeoutMs = 5000;
constexpr unsigned kControlTimeoutMs = 5000;

// Four libusb codes get their own Status; every other code becomes Status::Error.
Status FromLibusb(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return Status::Ok;
    case LIBUSB_ERROR_PIPE: return Status::Stall;
    case LIBUSB_ERROR_TIMEOUT: return Status::Timeout;
    case LIBUSB_ERROR_NO_DEVICE: return Status::NoDevice;
    default: return Status::Error;
  }
}

// Builds the id from bus and port path, so bus 1 with ports 2 then 4 gives "usb:1-2.4". When
// libusb reports no ports (n <= 0), the device address is appended instead, giving for example
// "usb:1-7".
std::string DeviceId(libusb_device* device) {
  std::string id = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
  std::uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, 8);
  for (int i = 0; i < n; ++i) id += (i ? "." : "") + std::to_string(ports[i]);
  if (n <= 0) id += std::to_string(libusb_get_device_address(device));
  return id;
}

class LibusbDevice final : public Device {
 public:
  // Takes its own reference on the device and owns the handle. Auto-detach lets claiming interface
  // 0 succeed while a kernel driver is bound.
  LibusbDevice(libusb_device* device, libusb_device_handle* handle)
      : device_(libusb_ref_device(device)), handle_(handle), id_(DeviceId(device)) {
    libusb_set_auto_detach_kernel_driver(handle_, 1);
  }
  // The interface is released while the handle is still open, then the handle is closed, then the
  // reference taken in the constructor is dropped.
  ~LibusbDevice() override {
    if (claimed_) libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    libusb_unref_device(device_);
  }

  libusb_device* Raw() const { return device_; }
  // Blocks until any call already holding mutex_ finishes; from then on, each handle-using call
  // returns NoDevice or an empty result.
  void MarkGone() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
  }

  std::string Id() const override { return id_; }

  std::vector<std::uint8_t> DeviceDescriptor() override {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device_, &d) != LIBUSB_SUCCESS) return {};
    // Serialises the standard 18-byte layout with multi-byte fields little-endian, so idVendor
    // 0x1234 becomes 0x34, 0x12.
    return {d.bLength, d.bDescriptorType, static_cast<std::uint8_t>(d.bcdUSB), static_cast<std::uint8_t>(d.bcdUSB >> 8),
            d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol, d.bMaxPacketSize0,
            static_cast<std::uint8_t>(d.idVendor), static_cast<std::uint8_t>(d.idVendor >> 8),
            static_cast<std::uint8_t>(d.idProduct), static_cast<std::uint8_t>(d.idProduct >> 8),
            static_cast<std::uint8_t>(d.bcdDevice), static_cast<std::uint8_t>(d.bcdDevice >> 8), d.iManufacturer,
            d.iProduct, d.iSerialNumber, d.bNumConfigurations};
  }

  std::vector<std::uint8_t> ConfigurationDescriptor(int index) override {
    if (index < 0 || index > 255) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return {};
    std::uint8_t head[9];
    const auto i = static_cast<std::uint8_t>(index);
    // Reads the 9-byte header first to learn wTotalLength from bytes 2 and 3: head[2] = 0x20 and
    // head[3] = 0x00 give 32. It then fetches that many bytes and trims the result to what
    // arrived.
    if (libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, i, head, sizeof(head)) < 4) return {};
    const int total = head[2] | (head[3] << 8);
    if (total < 9) return {};
    std::vector<std::uint8_t> all(static_cast<std::size_t>(total));
    const int got = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, i, all.data(), total);
    if (got < 9) return {};
    all.resize(static_cast<std::size_t>(got));
    return all;
  }

  Status SetConfiguration(int value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return Status::NoDevice;
    // Value 0 unconfigures the device: interface 0 is released first, and -1 is passed to libusb
    // for the unconfigured state.
    if (value == 0) {
      if (claimed_) libusb_release_interface(handle_, 0);
      claimed_ = false;
      return FromLibusb(libusb_set_configuration(handle_, -1));
    }
    int current = -1;
    // The configuration is set only when the device reports a different one or cannot be asked.
    // Interface 0 is then claimed once and stays claimed until unconfigured or destroyed.
    if (libusb_get_configuration(handle_, &current) != LIBUSB_SUCCESS || current != value) {
      const int r = libusb_set_configuration(handle_, value);
      if (r != LIBUSB_SUCCESS) return FromLibusb(r);
    }
    if (!claimed_) {
      const int r = libusb_claim_interface(handle_, 0);
      if (r != LIBUSB_SUCCESS) return FromLibusb(r);
      claimed_ = true;
    }
    return Status::Ok;
  }

  Status Control(const SetupPacket& setup, void* data, std::uint32_t* transferred) override {
    *transferred = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return Status::NoDevice;
    // With no buffer, a zero length is sent whatever wLength says; on success r is the byte count.
    const int r = libusb_control_transfer(handle_, setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
                                          static_cast<unsigned char*>(data), data ? setup.wLength : 0,
                                          kControlTimeoutMs);
    if (r < 0) return FromLibusb(r);
    *transferred = static_cast<std::uint32_t>(r);
    return Status::Ok;
  }

  Status Transfer(std::uint8_t endpoint, void* data, std::uint32_t length, std::uint32_t* transferred) override {
    *transferred = 0;
    // libusb takes an int length, so anything above INT_MAX is refused before the cast.
    if (length > 0x7FFFFFFF) return Status::Error;
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return Status::NoDevice;
    // Bit 7 of the endpoint address marks IN, so 0x81 is IN and 0x02 is OUT.
    const bool in = endpoint & 0x80;
    int moved = 0;
    const int r = libusb_bulk_transfer(handle_, endpoint, static_cast<unsigned char*>(data), static_cast<int>(length),
                                       &moved, in ? kInTimeoutMs : kOutTimeoutMs);
    *transferred = static_cast<std::uint32_t>(std::max(moved, 0));
    if (r == LIBUSB_ERROR_TIMEOUT && in) return Status::Ok;  // a short read: what there was
    return FromLibusb(r);
  }

 private:
  libusb_device* device_;
  libusb_device_handle* handle_;
  const std::string id_;
  std::mutex mutex_;
  bool claimed_ = false;
  bool gone_ = false;
};

class LibusbBackend final : public Backend, public std::enable_shared_from_this<LibusbBackend> {
 public:
  LibusbBackend(libusb_context* context, std::vector<UsbId> ids) : context_(context), ids_(std::move(ids)) {}

  // Starts event handling and hot-plug reports (where the platform has them).
  void Start() {
    // Without hot-plug support, the device set stays as the first Enumerate found it.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
      // Matches any vendor, product and class; filtering against ids_ happens in Allowed when
      // events are handled.
      libusb_hotplug_register_callback(
          context_, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
          LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
          &LibusbBackend::HotplugCallback, this, nullptr);
    }
    // Both threads live as long as the process, as the backend does.
    std::thread([this] {
      // libusb_handle_events is what runs HotplugCallback, on this thread.
      for (;;) libusb_handle_events(context_);
    }).detach();
    std::thread([this] { NotifyLoop(); }).detach();
  }

  std::string Name() const override { return "libusb"; }

  std::vector<DevicePtr> Enumerate() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bus is scanned only once; later changes arrive through NotifyLoop.
    if (!enumerated_) {
      enumerated_ = true;
      libusb_device** list = nullptr;
      const ssize_t n = libusb_get_device_list(context_, &list);
      for (ssize_t i = 0; i < n; ++i) AddLocked(list[i]);
      // Passing 1 drops the list's references; kept devices survive on the reference their
      // constructor took.
      if (list) libusb_free_device_list(list, 1);
    }
    return {devices_.begin(), devices_.end()};
  }

 private:
  struct Event {
    bool arrived;
    libusb_device* device;  // referenced
  };

  bool Allowed(libusb_device* device) const {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) return false;
    return std::find(ids_.begin(), ids_.end(), UsbId{d.idVendor, d.idProduct}) != ids_.end();
  }

  // The new device, or null when it is not an adapter, known already or cannot be opened.
  std::shared_ptr<LibusbDevice> AddLocked(libusb_device* device) {
    if (!Allowed(device)) return nullptr;
    // Compared by raw pointer, so an arrival report for a device the first scan already added is
    // ignored.
    for (const auto& d : devices_)
      if (d->Raw() == device) return nullptr;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != LIBUSB_SUCCESS) return nullptr;  // no access: see the udev rule
    auto added = std::make_shared<LibusbDevice>(device, handle);
    devices_.push_back(added);
    return added;
  }

  // Takes a reference so the device stays valid until the notifier handles the event. Returning 0
  // keeps the callback registered.
  static int HotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    // Nothing that blocks here: the report goes to the notifier thread.
    auto* backend = static_cast<LibusbBackend*>(self);
    {
      std::lock_guard<std::mutex> lock(backend->eventMutex_);
      backend->events_.push_back({event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
    }
    backend->eventCv_.notify_one();
    return 0;
  }

  void NotifyLoop() {
    for (;;) {
      Event event;
      {
        std::unique_lock<std::mutex> lock(eventMutex_);
        // Events are handled one at a time, in arrival order, with eventMutex_ released before any
        // work.
        eventCv_.wait(lock, [this] { return !events_.empty(); });
        event = events_.front();
        events_.pop_front();
      }
      std::shared_ptr<LibusbDevice> changed;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (event.arrived) {
          // Null when the device is filtered out, already known or cannot be opened; then nobody
          // is notified.
          changed = AddLocked(event.device);
        } else {
          for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            if ((*it)->Raw() == event.device) {
              changed = *it;
              // Holders of the shared pointer keep the object alive after erasure, but MarkGone
              // makes their further calls fail.
              changed->MarkGone();
              devices_.erase(it);
              break;
            }
          }
        }
      }
      // Drops the reference taken in HotplugCallback; a device kept in devices_ holds its own.
      libusb_unref_device(event.device);
      if (changed) {
        // The host is notified after mutex_ is released, so it can call Enumerate from these
        // callbacks.
        if (event.arrived) Host::Instance().NotifyArrived(changed);
        else Host::Instance().NotifyRemoved(changed);
      }
    }
  }

  libusb_context* context_;
  const std::vector<UsbId> ids_;
  std::mutex mutex_;
  bool enumerated_ = false;
  std::vector<std::shared_ptr<LibusbDevice>> devices_;
  std::mutex eventMutex_;
  std::condition_variable eventCv_;
  std::deque<Event> events_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts one to four hex digits without a prefix: "1a2B" gives 0x1A2B, while "0x12" fails on 'x'.
// Four digits cap v at 0xFFFF, so the cast loses nothing.
bool ParseHex16(const std::string& s, std::uint16_t* value) {
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *value = static_cast<std::uint16_t>(v);
  return true;
}

// Registered with the host when the library loads; runs on its first use.
[[maybe_unused]] const bool factoryRegistered = [] {
  // Only the factory is registered at load time; the ini file is read each time the factory runs.
  Host::RegisterFactory([] { return CreateLibusbBackend(ConfiguredIds()); });
  return true;
}();

}  // namespace

// Tokens are split on commas, spaces and tabs, and ';' ends the scan. For "1234:5678, 1234:5678
// abcd ; x" this returns one id and reports "abcd". Duplicates are dropped and first-seen order is
// kept.
std::vector<UsbId> ParseIdList(const std::string& text, std::string* error) {
  std::vector<UsbId> ids;
  std::string bad;
  std::string token;
  auto flush = [&] {
    if (token.empty()) return;
    const std::size_t colon = token.find(':');
    UsbId id;
    if (colon == std::string::npos || !ParseHex16(token.substr(0, colon), &id.vendor) ||
        !ParseHex16(token.substr(colon + 1), &id.product)) {
      // Splits at the first colon, so "12:34:56" fails because ':' is not a hex digit in the
      // product part.
      bad += (bad.empty() ? "" : " ") + token;
    } else if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
      ids.push_back(id);
    }
    token.clear();
  };
  for (char c : text) {
    if (c == ';') break;  // a comment to the end
    if (c == ',' || c == ' ' || c == '\t') flush();
    else token.push_back(c);
  }
  flush();
  // error may be null; when given, it is cleared whenever every token parsed.
  if (error) *error = bad.empty() ? "" : "not a vendor:product id: " + bad;
  return ids;
}

std::vector<UsbId> ConfiguredIds() {
  const std::string ini = win32::ProgramFolder() + "KltUsb.ini";
  char value[1024] = {};
  // The default is empty, so a missing key yields no ids and CreateLibusbBackend returns null.
  win32::GetPrivateProfileStringA("libusb", "Adapters", "", value, sizeof(value), ini.c_str());
  return ParseIdList(value);
}

BackendPtr CreateLibusbBackend(const std::vector<UsbId>& ids) {
  if (ids.empty()) return nullptr;  // no adapter allowed: libusb is not even started
  libusb_context* context = nullptr;
  // A failed libusb_init also yields null, the same as no allowed adapters.
  if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
  auto backend = std::make_shared<LibusbBackend>(context, ids);
  backend->Start();
  return backend;
}

}  // namespace usb
