// Tests of the adapter driver run from user mode: win32 calls on
// "\\.\KltUsb2Device<n>" through the I/O manager and the driver down to
// recording devices.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "driver/sys/AdapterDevice.h"
#include "driver/sys/AdapterIoctl.h"
#include "platform/kernel/io_manager.h"
#include "platform/usb/recording_backend.h"
#include "platform/win32/win32.h"

namespace drivertest {

using win32::DWORD;
using win32::HANDLE;

// The process's recording backend, added to the USB host once.
usb::RecordingBackend& Backend();

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs a recording device; the device host adds and starts it.
  usb::RecordingDevicePtr Plug(const std::string& id = "rec");
  // Opens "\\.\KltUsb2Device<unit>"; closed again at the end of the test.
  HANDLE Open(int unit, bool overlapped = false, DWORD access = win32::GENERIC_READ | win32::GENERIC_WRITE);
  void Close(HANDLE h);
  // The adapter device object of a unit (null when there is none).
  AdapterDevice* Adapter(int unit);

 private:
  std::vector<HANDLE> handles_;
};

// Runs its action when the scope ends, on every way out: a failed ASSERT
// returns from the test at once, past what its threads and requests need.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

// Ends overlapped requests whose OVERLAPPED and buffers live in the caller's
// frame: the adapter goes (held calls fail, queued requests end) and this
// returns once each has completed. Requests never started are passed over.
void EndInFlight(const usb::RecordingDevicePtr& device, std::initializer_list<win32::OVERLAPPED*> requests);

// DeviceIoControl with the given buffers; returns TRUE/FALSE, fills *bytes and *error.
struct IoResult {
  bool ok = false;
  DWORD bytes = 0;
  DWORD error = 0;
};
IoResult Control(HANDLE h, DWORD code, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out);

}  // namespace drivertest
