// What one request costs the host on its way through the win32 calls, the
// I/O manager, the adapter driver and the USB bus to a device that answers
// at once (a recording device with its record kept to the last call).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kernel/io_manager.h"
#include "platform/usb/recording_backend.h"
#include "platform/win32/win32.h"

namespace {

using win32::DWORD;
using win32::HANDLE;

constexpr DWORD IOCTL_ADAPTER_SET_PORT = 0x222060;
constexpr DWORD IOCTL_ADAPTER_GET_STATUS = 0x222064;
constexpr DWORD IOCTL_ADAPTER_SET_READ_LENGTH = 0x222018;

struct Rig {
  std::shared_ptr<usb::RecordingBackend> backend = std::make_shared<usb::RecordingBackend>();
  usb::RecordingDevicePtr device;
  HANDLE sync, overlapped, event;

  Rig() {
    usb::Host::Instance().AddBackend(backend);
    kernel::device_host::Start();
    device = backend->Plug("bench");
    device->KeepRecords(false);
    device->Answer(0xC6, {usb::Status::Ok, {1, 2, 3}});
    sync = Open(0);
    overlapped = Open(win32::FILE_FLAG_OVERLAPPED);
    event = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    if (sync == win32::INVALID_HANDLE_VALUE || overlapped == win32::INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "the adapter does not open (error %u)\n", win32::GetLastError());
      std::exit(1);
    }
  }
  static HANDLE Open(DWORD flags) {
    return win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ | win32::GENERIC_WRITE,
                              win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr, win32::OPEN_EXISTING, flags,
                              nullptr);
  }
};

Rig& TheRig() {
  static Rig* rig = new Rig;
  return *rig;
}

void Fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

void BM_ControlOut(benchmark::State& state) {
  Rig& rig = TheRig();
  unsigned char word[2] = {0xF7, 0xFF};
  DWORD n;
  for (auto _ : state)
    if (!win32::DeviceIoControl(rig.sync, IOCTL_ADAPTER_SET_PORT, word, 2, nullptr, 0, &n, nullptr))
      return Fail(state, "SET_PORT failed");
}
BENCHMARK(BM_ControlOut);

void BM_ControlIn(benchmark::State& state) {
  Rig& rig = TheRig();
  unsigned char status[3];
  DWORD n;
  for (auto _ : state)
    if (!win32::DeviceIoControl(rig.sync, IOCTL_ADAPTER_GET_STATUS, nullptr, 0, status, 3, &n, nullptr) || n != 3)
      return Fail(state, "GET_STATUS failed");
}
BENCHMARK(BM_ControlIn);

// The asynchronous kind on an overlapped handle, as the SPI library sends it.
void BM_ControlAsyncOverlapped(benchmark::State& state) {
  Rig& rig = TheRig();
  unsigned char length[2] = {0x00, 0x10};
  DWORD n;
  for (auto _ : state) {
    win32::OVERLAPPED ov{};
    ov.hEvent = rig.event;
    if (!win32::DeviceIoControl(rig.overlapped, IOCTL_ADAPTER_SET_READ_LENGTH, length, 2, nullptr, 0, &n, &ov) &&
        win32::GetLastError() != win32::ERROR_IO_PENDING)
      return Fail(state, "SET_READ_LENGTH failed");
    if (!win32::GetOverlappedResult(rig.overlapped, &ov, &n, win32::TRUE)) return Fail(state, "SET_READ_LENGTH failed");
  }
}
BENCHMARK(BM_ControlAsyncOverlapped);

void BM_BulkWrite4096(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<unsigned char> data(4096, 0x5A);
  DWORD n;
  for (auto _ : state)
    if (!win32::WriteFile(rig.sync, data.data(), 4096, &n, nullptr) || n != 4096) return Fail(state, "write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_BulkWrite4096);

void BM_BulkRead4096(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<unsigned char> fill(4096, 0xA5), buffer(4096);
  DWORD n;
  for (auto _ : state) {
    rig.device->Feed(0x82, fill);  // the adapter has the next block ready
    if (!win32::ReadFile(rig.sync, buffer.data(), 4096, &n, nullptr) || n != 4096) return Fail(state, "read failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_BulkRead4096);

// An overlapped write to a device that answers at once completes in the
// call, as the synchronous one does; only a device that blocks would pend.
void BM_BulkWrite4096Overlapped(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<unsigned char> data(4096, 0x5A);
  DWORD n;
  for (auto _ : state) {
    win32::OVERLAPPED ov{};
    ov.hEvent = rig.event;
    if (!win32::WriteFile(rig.overlapped, data.data(), 4096, &n, &ov) &&
        win32::GetLastError() != win32::ERROR_IO_PENDING)
      return Fail(state, "write failed");
    if (!win32::GetOverlappedResult(rig.overlapped, &ov, &n, win32::TRUE) || n != 4096)
      return Fail(state, "write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_BulkWrite4096Overlapped);

}  // namespace

BENCHMARK_MAIN();
