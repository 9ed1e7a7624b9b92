// Each input is a run of operations on one adapter: control codes (from
// the table or not) with any buffer sizes, reads and writes of any length,
// synchronous and overlapped, cancellation, unplug and plug, and the
// adapter's answers (short, long, failing). Every call must end, report no
// more bytes than the caller's buffer holds, touch nothing outside it, and
// leave no pool memory behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/common/FuzzInput.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/wdm.h"
#include "platform/usb/recording_backend.h"
#include "platform/win32/win32.h"

namespace {

using win32::DWORD;
using win32::HANDLE;

constexpr DWORD kFirstCode = 0x222000;
constexpr std::size_t kGuard = 16;

// A caller's buffer with guard bytes on both sides that must stay untouched.
struct Guarded {
  explicit Guarded(std::size_t n) : bytes(n + 2 * kGuard, 0xA5), length(n) {}
  std::uint8_t* Data() { return length ? bytes.data() + kGuard : nullptr; }
  void CheckGuards() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      Check(bytes[i] == 0xA5, "wrote before the buffer");
      Check(bytes[kGuard + length + i] == 0xA5, "wrote after the buffer");
    }
  }
  Bytes bytes;
  std::size_t length;
};

struct Rig {
  std::shared_ptr<usb::RecordingBackend> backend = std::make_shared<usb::RecordingBackend>();
  usb::RecordingDevicePtr device;
  HANDLE sync = win32::INVALID_HANDLE_VALUE;
  HANDLE overlapped = win32::INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;

  Rig() {
    win32::clock::SetScale(0);  // pacing waits jump the clock
    usb::Host::Instance().AddBackend(backend);
    kernel::device_host::Start();
    event = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    Plug();
  }
  void Plug() {
    device = backend->Plug("fuzz");
    sync = win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                              win32::OPEN_EXISTING, 0, nullptr);
    overlapped = win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                                    win32::OPEN_EXISTING, win32::FILE_FLAG_OVERLAPPED, nullptr);
    Check(sync != win32::INVALID_HANDLE_VALUE && overlapped != win32::INVALID_HANDLE_VALUE, "the adapter opens");
  }
  void Unplug() {
    backend->Unplug(device);
    win32::CloseHandle(sync);
    win32::CloseHandle(overlapped);
  }
};

Rig& TheRig() {
  static Rig* rig = new Rig;
  return *rig;
}

// Runs one call on the chosen handle, waiting for it when it pends.
template <class Call>
void Run(Rig& rig, bool useOverlapped, Call call, DWORD limit) {
  DWORD n = 0xFFFFFFFF;
  if (!useOverlapped) {
    if (call(rig.sync, &n, nullptr)) Check(n <= limit, "more bytes than asked");
    return;
  }
  win32::OVERLAPPED ov{};
  ov.hEvent = rig.event;
  if (!call(rig.overlapped, &n, &ov) && win32::GetLastError() != win32::ERROR_IO_PENDING) return;
  if (win32::GetOverlappedResult(rig.overlapped, &ov, &n, win32::TRUE)) Check(n <= limit, "more bytes than asked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rig& rig = TheRig();
  const std::int64_t poolBefore = kernel::PoolBlocksInUse();
  Input in{data, size};
  int ops = 0;
  while (!in.Empty() && ++ops <= 64) {
    const std::uint8_t op = in.U8();
    const bool useOverlapped = op & 0x80;
    switch (op % 9) {
      case 0:
      case 1: {  // a control code, mostly one of the table
        const std::uint8_t pick = in.U8();
        const DWORD code = pick < 0xE0 ? kFirstCode + 4u * (pick % 32) : (static_cast<DWORD>(in.U16()) << 16) | in.U16();
        const std::size_t inLength = in.U8() % 24, outLength = in.U8() % 24;
        Guarded input(inLength), output(outLength);
        const Bytes fill = in.Take(inLength);
        if (!fill.empty()) std::memcpy(input.Data(), fill.data(), fill.size());
        Run(rig, useOverlapped,
            [&](HANDLE h, DWORD* n, win32::OVERLAPPED* ov) {
              return win32::DeviceIoControl(h, code, input.Data(), static_cast<DWORD>(inLength), output.Data(),
                                            static_cast<DWORD>(outLength), n, ov);
            },
            static_cast<DWORD>(outLength));
        input.CheckGuards();
        output.CheckGuards();
        break;
      }
      case 2:
      case 3: {  // a read or a write of any length
        const bool reading = op % 9 == 2;
        const std::size_t length = in.U16() % 9000;
        Guarded buffer(length);
        Run(rig, useOverlapped,
            [&](HANDLE h, DWORD* n, win32::OVERLAPPED* ov) {
              return reading ? win32::ReadFile(h, buffer.Data(), static_cast<DWORD>(length), n, ov)
                             : win32::WriteFile(h, buffer.Data(), static_cast<DWORD>(length), n, ov);
            },
            static_cast<DWORD>(std::min<std::size_t>(length, 4096)));
        buffer.CheckGuards();
        break;
      }
      case 4: {  // bytes waiting on an IN endpoint
        const std::uint8_t endpoint = (in.U8() & 1) ? 0x83 : 0x82;
        rig.device->Feed(endpoint, in.Take(in.U8()));
        break;
      }
      case 5: {  // how the adapter answers a request: any status, any length
        const std::uint8_t request = in.U8();
        const usb::Status status = static_cast<usb::Status>(in.U8() % 5);
        rig.device->AnswerOnce(request, {status, in.Take(in.U8() % 16)});
        break;
      }
      case 6: {  // an endpoint that fails, or works again
        const std::uint8_t pick = in.U8();
        rig.device->FailEndpoint(pick & 1 ? 0x01 : 0x82, static_cast<usb::Status>((pick >> 1) % 5));
        break;
      }
      case 7:
        win32::CancelIo(rig.overlapped);
        break;
      case 8:  // the adapter goes and comes back
        rig.Unplug();
        rig.Plug();
        break;
    }
  }
  rig.device->ClearRecords();
  // Whatever ran, nothing the stack allocated for it is left.
  Check(kernel::PoolBlocksInUse() == poolBefore, "pool memory left behind");
  return 0;
}
