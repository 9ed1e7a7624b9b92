#include "driver_fixture.h"

#include "isolation.h"

namespace drivertest {
namespace {

[[maybe_unused]] ::testing::Environment* const isolation = ::testing::AddGlobalTestEnvironment(new Isolation);

}  // namespace

usb::RecordingBackend& Backend() {
  static auto backend = [] {
    auto b = std::make_shared<usb::RecordingBackend>();
    usb::Host::Instance().AddBackend(b);
    return b;
  }();
  return *backend;
}

void DriverTest::SetUp() {
  Backend();
  kernel::device_host::Start();
  ASSERT_TRUE(kernel::NT_SUCCESS(kernel::device_host::DriverStatus()));
}

void DriverTest::TearDown() {
  for (HANDLE h : handles_) win32::CloseHandle(h);
  handles_.clear();
  Backend().UnplugAll();
}

usb::RecordingDevicePtr DriverTest::Plug(const std::string& id) {
  auto device = Backend().Plug(id);
  device->ClearRecords();  // the start sequence is not the test's
  return device;
}

HANDLE DriverTest::Open(int unit, bool overlapped, DWORD access) {
  const std::string path = "\\\\.\\KltUsb2Device" + std::to_string(unit);
  HANDLE h = win32::CreateFileA(path.c_str(), access, win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                win32::OPEN_EXISTING, overlapped ? win32::FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (h != win32::INVALID_HANDLE_VALUE) handles_.push_back(h);
  return h;
}

void DriverTest::Close(HANDLE h) {
  for (auto it = handles_.begin(); it != handles_.end(); ++it) {
    if (*it == h) {
      handles_.erase(it);
      break;
    }
  }
  win32::CloseHandle(h);
}

AdapterDevice* DriverTest::Adapter(int unit) {
  AdapterDevice* found = nullptr;
  for (kernel::DEVICE_OBJECT* d : kernel::IoEnumerateDeviceObjectList(kernel::device_host::AdapterDriver())) {
    if (AdapterDevice* a = AdapterDevice::FromDeviceObject(d); a && a->Unit() == unit) found = a;
    kernel::ObDereferenceDevice(d);
  }
  return found;
}

void EndInFlight(const usb::RecordingDevicePtr& device, std::initializer_list<win32::OVERLAPPED*> requests) {
  if (device) Backend().Unplug(device);
  for (win32::OVERLAPPED* ov : requests) {
    DWORD n = 0;
    win32::GetOverlappedResult(nullptr, ov, &n, win32::TRUE);
  }
}

IoResult Control(HANDLE h, DWORD code, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>* out) {
  IoResult r;
  std::vector<std::uint8_t> input = in;
  win32::SetLastError(0);
  r.ok = win32::DeviceIoControl(h, code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                                out && !out->empty() ? out->data() : nullptr, out ? static_cast<DWORD>(out->size()) : 0,
                                &r.bytes, nullptr);
  r.error = r.ok ? 0 : win32::GetLastError();
  return r;
}

}  // namespace drivertest
