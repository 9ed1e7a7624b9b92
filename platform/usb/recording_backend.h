// A USB backend for tests: devices that answer from a script and record
// every call made on them.
//
//   auto backend = std::make_shared<usb::RecordingBackend>();
//   usb::Host::Instance().AddBackend(backend);
//   auto dev = backend->Plug("rec0");                 // arrival reported
//   dev->Answer(0xBD, {usb::Status::Ok, {0x00, 0x03}});
//   ... user-mode calls ...
//   dev->Records();                                   // what reached the device
//   backend->Unplug(dev);                             // removal reported
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb_host.h"

namespace usb {

using Bytes = std::vector<std::uint8_t>;

struct Record {
  enum class Kind { Control, Transfer, SetConfiguration };
  Kind kind = Kind::Control;
  SetupPacket setup;            // Control
  std::uint8_t endpoint = 0;    // Transfer
  std::uint32_t length = 0;     // Transfer: bytes asked
  Bytes data;                   // OUT: bytes sent; IN: bytes answered
  int configuration = 0;        // SetConfiguration
  Status status = Status::Ok;
  std::int64_t timeMs = 0;      // process clock when the call arrived
};

struct Reply {
  Status status = Status::Ok;
  Bytes data;  // IN: the bytes answered (cut to the length asked)
};

class RecordingDevice : public Device {
 public:
  explicit RecordingDevice(std::string id);

  // ---- script (may change at any time) ----
  // Vendor request bRequest: one-shot replies first, in order, then the
  // standing one. Without either: Ok, and IN requests answer no bytes.
  void Answer(std::uint8_t bRequest, Reply reply);
  void AnswerOnce(std::uint8_t bRequest, Reply reply);
  // Bytes that IN endpoint ep hands out; a transfer takes what is there (short).
  void Feed(std::uint8_t endpoint, const Bytes& bytes);
  // Transfers on endpoint end with status (Ok: normal again).
  void FailEndpoint(std::uint8_t endpoint, Status status);
  void SetConfigurationStatus(Status status);
  // The descriptors reported (the defaults: one configuration with interface
  // 0 and endpoints 0x01 bulk OUT, 0x82 bulk IN, 0x83 interrupt IN).
  void SetDescriptors(Bytes device, std::vector<Bytes> configurations);
  // While held, every call waits (it is recorded when it arrives) until
  // Release or unplug (then it fails with NoDevice).
  void Hold();
  void Release();
  // Waits in real time until count calls are waiting in Hold.
  bool WaitHeld(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ---- what happened ----
  std::vector<Record> Records() const;
  // Recording on (the default) or off (for long runs such as benchmarks).
  void KeepRecords(bool keep);
  // Control requests only.
  std::vector<Record> Controls() const;
  void ClearRecords();
  bool Plugged() const;
  int Configuration() const;

  // ---- Device ----
  std::string Id() const override { return id_; }
  std::vector<std::uint8_t> DeviceDescriptor() override;
  std::vector<std::uint8_t> ConfigurationDescriptor(int index) override;
  Status SetConfiguration(int value) override;
  Status Control(const SetupPacket& setup, void* data, std::uint32_t* transferred) override;
  Status Transfer(std::uint8_t endpoint, void* data, std::uint32_t length, std::uint32_t* transferred) override;
  bool AnswersAtOnce() const override;  // not while a hold is armed

 private:
  friend class RecordingBackend;
  void SetPlugged(bool plugged);
  // Records the call, then waits while held; false when unplugged.
  bool Arrive(std::unique_lock<std::mutex>& lock, Record record, std::size_t* index);

  const std::string id_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool plugged_ = false;
  bool held_ = false;
  bool keep_ = true;
  int waiting_ = 0;
  int configuration_ = 0;
  Status configurationStatus_ = Status::Ok;
  Bytes deviceDescriptor_;
  std::vector<Bytes> configurations_;
  std::map<std::uint8_t, Reply> answers_;
  std::map<std::uint8_t, std::deque<Reply>> onceAnswers_;
  std::map<std::uint8_t, Bytes> feeds_;
  std::map<std::uint8_t, Status> failedEndpoints_;
  std::vector<Record> records_;
};
using RecordingDevicePtr = std::shared_ptr<RecordingDevice>;

class RecordingBackend : public Backend {
 public:
  std::string Name() const override { return "recording"; }
  std::vector<DevicePtr> Enumerate() override;

  // Plugs a new device (or one unplugged before) and reports its arrival.
  RecordingDevicePtr Plug(const std::string& id);
  void Plug(const RecordingDevicePtr& device);
  // Unplugs it (waiting calls fail) and reports its removal.
  void Unplug(const RecordingDevicePtr& device);
  void UnplugAll();

 private:
  std::mutex mutex_;
  std::vector<RecordingDevicePtr> devices_;
};

// The descriptors a recording device reports unless told otherwise.
Bytes DefaultDeviceDescriptor();
Bytes DefaultConfigurationDescriptor();

}  // namespace usb
