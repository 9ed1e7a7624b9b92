// The recording backend.
#include "platform/usb/recording_backend.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/clock.h"

namespace usb {

Bytes DefaultDeviceDescriptor() {
  return {18, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 64,  // USB 2.0, vendor class, ep0 64 bytes
          0x09, 0x12, 0x02, 0x00,                      // test ids 1209:0002
          0x00, 0x01, 0, 0, 0, 1};                     // one configuration
}

Bytes DefaultConfigurationDescriptor() {
  return {9, 0x02, 39, 0, 1, 1, 0, 0x80, 50,  // configuration 1, one interface
          9, 0x04, 0, 0, 3, 0xFF, 0, 0, 0,    // interface 0, three endpoints
          7, 0x05, 0x01, 0x02, 64, 0, 0,      // 0x01 bulk OUT
          7, 0x05, 0x82, 0x02, 64, 0, 0,      // 0x82 bulk IN
          7, 0x05, 0x83, 0x03, 16, 0, 1};     // 0x83 interrupt IN
}

// The device starts unplugged with configuration 0. Until a RecordingBackend plugs it, it reports
// empty descriptors and every call fails with NoDevice.
RecordingDevice::RecordingDevice(std::string id)
    : id_(std::move(id)), deviceDescriptor_(DefaultDeviceDescriptor()),
      configurations_{DefaultConfigurationDescriptor()} {}

// This replaces any standing reply for bRequest. One-shot replies queued by AnswerOnce are still
// used first.
void RecordingDevice::Answer(std::uint8_t bRequest, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[bRequest] = std::move(reply);
}

// Replies queue per bRequest and Control takes the front one on each call. Two AnswerOnce calls
// therefore answer the next two such requests in order, and after that the standing reply applies.
void RecordingDevice::AnswerOnce(std::uint8_t bRequest, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  onceAnswers_[bRequest].push_back(std::move(reply));
}

// The bytes are appended to what the endpoint still holds, and Transfer takes from the front.
// Feeding {1,2} then {3} and reading 2 bytes yields {1,2} and leaves {3}.
void RecordingDevice::Feed(std::uint8_t endpoint, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bytes& feed = feeds_[endpoint];
  feed.insert(feed.end(), bytes.begin(), bytes.end());
}

// Passing Ok erases the entry instead of storing Ok, so the map holds only failing endpoints and
// Transfer needs just one lookup.
void RecordingDevice::FailEndpoint(std::uint8_t endpoint, Status status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status == Status::Ok) failedEndpoints_.erase(endpoint);
  else failedEndpoints_[endpoint] = status;
}

void RecordingDevice::SetConfigurationStatus(Status status) {
  std::lock_guard<std::mutex> lock(mutex_);
  configurationStatus_ = status;
}

void RecordingDevice::SetDescriptors(Bytes device, std::vector<Bytes> configurations) {
  std::lock_guard<std::mutex> lock(mutex_);
  deviceDescriptor_ = std::move(device);
  configurations_ = std::move(configurations);
}

// Holding only sets the flag. Calls already past Arrive run on; later calls block in Arrive while
// the device stays plugged.
void RecordingDevice::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

// The notify happens after the lock is dropped, so the woken waiters in Arrive can take the mutex
// at once.
void RecordingDevice::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  cv_.notify_all();
}

bool RecordingDevice::AnswersAtOnce() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !held_;
}

// Arrive raises waiting_ and notifies this same cv_, which wakes this wait. The result is false
// when the timeout passes first: with two calls held, WaitHeld(2) returns true once both have
// arrived.
bool RecordingDevice::WaitHeld(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

std::vector<Record> RecordingDevice::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<Record> RecordingDevice::Controls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Record> out;
  for (const Record& r : records_)
    if (r.kind == Record::Kind::Control) out.push_back(r);
  return out;
}

// With keep off, Arrive clears records_ before each call so only the call in progress remains, and
// Control and Transfer copy no data bytes. Turning it back on does not restore dropped records.
void RecordingDevice::KeepRecords(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
}

void RecordingDevice::ClearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

bool RecordingDevice::Plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

int RecordingDevice::Configuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configuration_;
}

// Unplugging resets the configuration to 0. The notify wakes held calls, so Arrive sees the device
// unplugged and fails them with NoDevice.
void RecordingDevice::SetPlugged(bool plugged) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = plugged;
    if (!plugged) configuration_ = 0;
  }
  cv_.notify_all();
}

// The caller passes mutex_ already locked. The wait releases it, so scripting calls and Release
// can run meanwhile. An index is returned rather than a reference because other calls pushing
// records during the wait may reallocate records_.
bool RecordingDevice::Arrive(std::unique_lock<std::mutex>& lock, Record record, std::size_t* index) {
  record.timeMs = win32::clock::NowMs();
  if (!keep_) records_.clear();  // the one in progress only
  *index = records_.size();
  records_.push_back(std::move(record));
  // A call waits only while the device is both held and plugged; a held but unplugged device falls
  // straight through to NoDevice.
  if (held_ && plugged_) {
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !held_ || !plugged_; });
    --waiting_;
  }
  // The record is kept with status NoDevice, so a call refused or released by an unplug still
  // shows in Records.
  if (!plugged_) {
    records_[*index].status = Status::NoDevice;
    return false;
  }
  return true;
}

std::vector<std::uint8_t> RecordingDevice::DeviceDescriptor() {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_ ? deviceDescriptor_ : Bytes{};
}

std::vector<std::uint8_t> RecordingDevice::ConfigurationDescriptor(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative or out-of-range index gives an empty vector, the same as an unplugged device.
  if (!plugged_ || index < 0 || static_cast<std::size_t>(index) >= configurations_.size()) return {};
  return configurations_[static_cast<std::size_t>(index)];
}

// The call is recorded before the status is applied, so a scripted failure is recorded too.
// configuration_ changes only when configurationStatus_ is Ok.
Status RecordingDevice::SetConfiguration(int value) {
  std::unique_lock<std::mutex> lock(mutex_);
  Record r;
  r.kind = Record::Kind::SetConfiguration;
  r.configuration = value;
  std::size_t at;
  if (!Arrive(lock, std::move(r), &at)) return Status::NoDevice;
  const Status s = configurationStatus_;
  if (s == Status::Ok) configuration_ = value;
  records_[at].status = s;
  return s;
}

Status RecordingDevice::Control(const SetupPacket& setup, void* data, std::uint32_t* transferred) {
  *transferred = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  Record r;
  r.kind = Record::Kind::Control;
  r.setup = setup;
  // The direction comes from bit 7. An OUT request's bytes are copied into the record before any
  // wait; for an IN request the record later receives the answer.
  const bool in = setup.bmRequestType & 0x80;
  if (!in && data && setup.wLength && keep_)
    r.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + setup.wLength);
  std::size_t at;
  if (!Arrive(lock, std::move(r), &at)) return Status::NoDevice;
  Reply reply;
  // A default Reply is Ok with no data, so an unscripted IN request succeeds with 0 bytes.
  auto once = onceAnswers_.find(setup.bRequest);
  if (once != onceAnswers_.end() && !once->second.empty()) {
    reply = std::move(once->second.front());
    once->second.pop_front();
  } else if (auto it = answers_.find(setup.bRequest); it != answers_.end()) {
    reply = it->second;
  }
  records_[at].status = reply.status;
  if (reply.status != Status::Ok) return reply.status;
  if (in) {
    // IN answers are cut to the smaller of the reply size and wLength, and null data moves
    // nothing. A 5-byte reply to wLength 2 copies and records 2 bytes. OUT requests always report
    // the full wLength as moved.
    const std::size_t n = std::min<std::size_t>(reply.data.size(), data ? setup.wLength : 0);
    if (n) std::memcpy(data, reply.data.data(), n);
    if (keep_) records_[at].data.assign(reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(n));
    *transferred = static_cast<std::uint32_t>(n);
  } else {
    *transferred = setup.wLength;
  }
  return Status::Ok;
}

// Order is as in Control: zero the count, record, wait, then check failure. A failed endpoint
// therefore leaves its feed untouched.
Status RecordingDevice::Transfer(std::uint8_t endpoint, void* data, std::uint32_t length,
                                 std::uint32_t* transferred) {
  *transferred = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  Record r;
  r.kind = Record::Kind::Transfer;
  r.endpoint = endpoint;
  r.length = length;
  const bool in = endpoint & 0x80;
  if (!in && data && length && keep_)
    r.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
  std::size_t at;
  if (!Arrive(lock, std::move(r), &at)) return Status::NoDevice;
  // A failure set with FailEndpoint applies to both IN and OUT transfers on that endpoint.
  if (auto f = failedEndpoints_.find(endpoint); f != failedEndpoints_.end()) {
    records_[at].status = f->second;
    return f->second;
  }
  if (in) {
    Bytes& feed = feeds_[endpoint];
    // A transfer takes only what is fed and never waits for more. With 3 bytes fed and length 64,
    // n is 3 and the feed is emptied; an empty feed gives Ok with 0 bytes.
    const std::size_t n = std::min<std::size_t>(feed.size(), data ? length : 0);
    if (n) std::memcpy(data, feed.data(), n);
    if (keep_) records_[at].data.assign(feed.begin(), feed.begin() + static_cast<std::ptrdiff_t>(n));
    feed.erase(feed.begin(), feed.begin() + static_cast<std::ptrdiff_t>(n));
    *transferred = static_cast<std::uint32_t>(n);
  } else {
    *transferred = length;
  }
  return Status::Ok;
}

std::vector<DevicePtr> RecordingBackend::Enumerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {devices_.begin(), devices_.end()};
}

RecordingDevicePtr RecordingBackend::Plug(const std::string& id) {
  auto device = std::make_shared<RecordingDevice>(id);
  Plug(device);
  return device;
}

// Plugging the same device twice is ignored, so arrival is reported once. The lock is dropped
// before notifying, so a listener that enumerates this backend during NotifyArrived does not block
// on mutex_. SetPlugged comes first so the listener can already talk to the device.
void RecordingBackend::Plug(const RecordingDevicePtr& device) {
  if (!device) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
    devices_.push_back(device);
  }
  device->SetPlugged(true);
  Host::Instance().NotifyArrived(device);
}

// The device leaves the list first, then is unplugged (failing its waiting calls), then is
// reported removed. A device not in the list is ignored.
void RecordingBackend::Unplug(const RecordingDevicePtr& device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return;
    devices_.erase(it);
  }
  device->SetPlugged(false);
  Host::Instance().NotifyRemoved(device);
}

// This works on a copy because Unplug takes mutex_ and erases from devices_.
void RecordingBackend::UnplugAll() {
  std::vector<RecordingDevicePtr> devices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    devices = devices_;
  }
  for (const RecordingDevicePtr& d : devices) Unplug(d);
}

}  // namespace usb
