// Requests that pend: overlapped and synchronous callers, cancellation,
// closing and unplugging while requests are in flight, and several threads.
#include <atomic>
#include <thread>

#include "driver_fixture.h"
#include "platform/win32/clock.h"

namespace drivertest {
namespace {

using namespace kltusb;
using Bytes = std::vector<std::uint8_t>;

class Io : public DriverTest {
 protected:
  HANDLE NewEvent() {
    HANDLE e = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    events_.push_back(e);
    return e;
  }
  void TearDown() override {
    DriverTest::TearDown();
    for (HANDLE e : events_) win32::CloseHandle(e);
  }

  // Two overlapped writes with the adapter held: the first is with the
  // adapter, the second queued behind it. Both have ended when it goes.
  struct TwoWrites {
    Bytes a = Bytes(8, 1), b = Bytes(8, 2);
    win32::OVERLAPPED first{}, second{};
    usb::RecordingDevicePtr dev;
    ~TwoWrites() { EndInFlight(dev, {&first, &second}); }
  };
  void StartTwoWrites(const usb::RecordingDevicePtr& dev, HANDLE h, TwoWrites* w) {
    w->dev = dev;
    dev->Hold();
    w->first.hEvent = NewEvent();
    w->second.hEvent = NewEvent();
    DWORD n = 0;
    EXPECT_FALSE(win32::WriteFile(h, w->a.data(), 8, &n, &w->first));
    ASSERT_TRUE(dev->WaitHeld(1));
    EXPECT_FALSE(win32::WriteFile(h, w->b.data(), 8, &n, &w->second));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);
  }

  std::vector<HANDLE> events_;
};

TEST_F(Io, AnOverlappedRequestPendsUntilTheAdapterAnswers) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  win32::OVERLAPPED ov{}, rov{};
  Bytes buffer(64);
  const OnExit ending([&] { EndInFlight(dev, {&ov, &rov}); });
  ov.hEvent = NewEvent();
  dev->Hold();
  const Bytes in = {0x00, 0x10};
  DWORD n = 0;
  EXPECT_FALSE(win32::DeviceIoControl(h, IOCTL_ADAPTER_SET_READ_LENGTH, const_cast<std::uint8_t*>(in.data()), 2,
                                      nullptr, 0, &n, &ov));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);
  ASSERT_TRUE(dev->WaitHeld(1));
  EXPECT_FALSE(win32::GetOverlappedResult(h, &ov, &n, win32::FALSE));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_INCOMPLETE);

  // An overlapped read queues behind it and pends too.
  rov.hEvent = NewEvent();
  dev->Feed(0x82, Bytes(16, 0x5A));
  EXPECT_FALSE(win32::ReadFile(h, buffer.data(), 64, &n, &rov));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);

  dev->Release();
  EXPECT_EQ(win32::WaitForSingleObject(ov.hEvent, win32::INFINITE), win32::WAIT_OBJECT_0);
  EXPECT_TRUE(win32::GetOverlappedResult(h, &ov, &n, win32::TRUE));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(win32::GetOverlappedResult(h, &rov, &n, win32::TRUE));
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(buffer[15], 0x5A);

  // The adapter saw them in the order they were sent.
  const auto records = dev->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].setup.bRequest, 0xB6);
  EXPECT_EQ(records[0].setup.wValue, 0x1000);
  EXPECT_EQ(records[1].endpoint, 0x82);
}

TEST_F(Io, AnOverlappedRequestThatCompletesAtOnceStillSignalsItsEvent) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  win32::OVERLAPPED ov{};
  Bytes out(2);
  const OnExit ending([&] { EndInFlight(dev, {&ov}); });
  ov.hEvent = NewEvent();
  dev->Answer(0xBD, {usb::Status::Ok, {0x00, 0x03}});
  DWORD n = 0;
  // A control code runs while the caller waits; done either way, the event is set.
  const bool at_once =
      win32::DeviceIoControl(h, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, nullptr, 0, out.data(), 2, &n, &ov);
  if (!at_once) {
    ASSERT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);
  }
  EXPECT_EQ(win32::WaitForSingleObject(ov.hEvent, 1000), win32::WAIT_OBJECT_0);
  EXPECT_TRUE(win32::GetOverlappedResult(h, &ov, &n, win32::TRUE));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out, (Bytes{0x00, 0x03}));
}

TEST_F(Io, AnAdapterThatAnswersAtOnceCompletesOverlappedRequestsInTheCall) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  win32::OVERLAPPED ov{}, wov{}, later{};
  const OnExit ending([&] { EndInFlight(dev, {&ov, &wov, &later}); });
  ov.hEvent = NewEvent();
  wov.hEvent = NewEvent();
  later.hEvent = NewEvent();
  // The kinds that would queue for the bus's worker: done before the call
  // returns, with the event set and no ERROR_IO_PENDING.
  const Bytes length = {0x00, 0x10}, data(64, 0x3C);
  DWORD n = 7;
  EXPECT_TRUE(win32::DeviceIoControl(h, IOCTL_ADAPTER_SET_READ_LENGTH, const_cast<std::uint8_t*>(length.data()), 2,
                                     nullptr, 0, &n, &ov));
  EXPECT_EQ(win32::WaitForSingleObject(ov.hEvent, 0), win32::WAIT_OBJECT_0);
  EXPECT_TRUE(win32::WriteFile(h, data.data(), 64, &n, &wov));
  EXPECT_EQ(n, 64u);
  EXPECT_TRUE(win32::GetOverlappedResult(h, &wov, &n, win32::FALSE));
  EXPECT_EQ(n, 64u);

  // Held, it pends again; what comes once the hold is let go never overtakes it.
  dev->ClearRecords();
  dev->Hold();
  EXPECT_FALSE(win32::WriteFile(h, data.data(), 8, &n, &wov));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);
  ASSERT_TRUE(dev->WaitHeld(1));
  dev->Release();
  if (!win32::DeviceIoControl(h, IOCTL_ADAPTER_SET_READ_LENGTH, const_cast<std::uint8_t*>(length.data()), 2, nullptr,
                              0, &n, &later)) {
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_IO_PENDING);
  }
  EXPECT_TRUE(win32::GetOverlappedResult(h, &wov, &n, win32::TRUE));
  EXPECT_EQ(n, 8u);
  EXPECT_TRUE(win32::GetOverlappedResult(h, &later, &n, win32::TRUE));
  const auto records = dev->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].endpoint, 0x01);
  EXPECT_EQ(records[1].setup.bRequest, 0xB6);
}

TEST_F(Io, ASynchronousRequestQueuedBehindAHeldOneWaitsWithoutLimit) {
  // The driver's synchronous requests have no time-out: queued behind a
  // request the adapter holds, one waits as long as that takes, however far
  // the clock runs meanwhile, and is not cancelled.
  auto dev = Plug();
  HANDLE first = Open(0), second = Open(0);
  dev->Hold();
  std::atomic<int> returned{0};
  std::atomic<bool> secondOk{false};
  const Bytes in = {0x00, 0x02};
  std::thread a([&] {
    EXPECT_TRUE(Control(first, IOCTL_ADAPTER_SET_READ_LENGTH, in, nullptr).ok);
    ++returned;
  });
  ASSERT_TRUE(dev->WaitHeld(1));
  std::thread b([&] {
    secondOk = Control(second, IOCTL_ADAPTER_SET_READ_LENGTH, in, nullptr).ok;
    ++returned;
  });
  const OnExit joining([&] {
    dev->Release();
    if (a.joinable()) a.join();
    if (b.joinable()) b.join();
  });
  const std::int64_t clock0 = win32::clock::NowMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // beyond any real window a limit would get
  EXPECT_EQ(returned.load(), 0);
  EXPECT_LT(win32::clock::NowMs() - clock0, 60000) << "the clock jumped to the end of a limit";
  dev->Release();
  a.join();
  b.join();
  EXPECT_TRUE(secondOk.load());
  EXPECT_EQ(dev->Records().size(), 2u);
  Close(first);
  Close(second);
}

TEST_F(Io, ASynchronousCallWaitsForItsPendingRequest) {
  auto dev = Plug();
  for (bool overlappedHandle : {false, true}) {
    SCOPED_TRACE(overlappedHandle);
    HANDLE h = Open(0, overlappedHandle);
    dev->Hold();
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      const Bytes in = {0x00, 0x02};
      EXPECT_TRUE(Control(h, IOCTL_ADAPTER_SET_READ_LENGTH, in, nullptr).ok);
      returned = true;
    });
    const OnExit joining([&] {
      dev->Release();
      if (caller.joinable()) caller.join();
    });
    ASSERT_TRUE(dev->WaitHeld(1));
    EXPECT_FALSE(returned.load());
    dev->Release();
    caller.join();
    EXPECT_TRUE(returned.load());
    Close(h);
  }
}

TEST_F(Io, PendingRequestsFailWhenTheAdapterIsUnplugged) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  TwoWrites w;
  ASSERT_NO_FATAL_FAILURE(StartTwoWrites(dev, h, &w));
  Backend().Unplug(dev);
  DWORD n = 0;
  for (win32::OVERLAPPED* ov : {&w.first, &w.second}) {
    EXPECT_FALSE(win32::GetOverlappedResult(h, ov, &n, win32::TRUE));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(Io, CancelIoEndsQueuedRequests) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  TwoWrites w;
  ASSERT_NO_FATAL_FAILURE(StartTwoWrites(dev, h, &w));
  EXPECT_TRUE(win32::CancelIo(h));
  DWORD n = 0;
  EXPECT_FALSE(win32::GetOverlappedResult(h, &w.second, &n, win32::TRUE));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_OPERATION_ABORTED);
  // The one the adapter already has finishes normally.
  dev->Release();
  EXPECT_TRUE(win32::GetOverlappedResult(h, &w.first, &n, win32::TRUE));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(dev->Records().size(), 1u);
}

TEST_F(Io, ClosingAHandleWithRequestsInFlight) {
  auto dev = Plug();
  HANDLE h = Open(0, true);
  TwoWrites w;
  ASSERT_NO_FATAL_FAILURE(StartTwoWrites(dev, h, &w));
  Close(h);  // returns at once
  EXPECT_EQ(win32::WaitForSingleObject(w.second.hEvent, win32::INFINITE), win32::WAIT_OBJECT_0);
  EXPECT_EQ(w.second.Internal, win32::ERROR_OPERATION_ABORTED);
  dev->Release();
  EXPECT_EQ(win32::WaitForSingleObject(w.first.hEvent, win32::INFINITE), win32::WAIT_OBJECT_0);
  EXPECT_EQ(w.first.Internal, 0u);
  // The device takes new opens as before.
  HANDLE again = Open(0);
  ASSERT_NE(again, win32::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(again, IOCTL_ADAPTER_I2C_START, {}, nullptr).ok);
}

TEST_F(Io, SeveralThreadsAndOpensAtOnce) {
  auto dev0 = Plug("t0");
  auto dev1 = Plug("t1");
  constexpr int kThreads = 6, kRounds = 150;
  std::atomic<int> failures{0};
  const std::int64_t poolBefore = kernel::PoolBlocksInUse();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own open, some overlapped.
      const std::string path = "\\\\.\\KltUsb2Device" + std::to_string(t % 2);
      HANDLE h = win32::CreateFileA(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE, 0, nullptr,
                                    win32::OPEN_EXISTING, t >= 3 ? win32::FILE_FLAG_OVERLAPPED : 0, nullptr);
      if (h == win32::INVALID_HANDLE_VALUE) {
        ++failures;
        return;
      }
      Bytes data(100, static_cast<std::uint8_t>(t));
      for (int i = 0; i < kRounds; ++i) {
        DWORD n = 0;
        Bytes status(3);
        if (!Control(h, IOCTL_ADAPTER_SET_PORT, {static_cast<std::uint8_t>(t), 0}, nullptr).ok) ++failures;
        if (!win32::WriteFile(h, data.data(), 100, &n, nullptr) || n != 100) ++failures;
        if (!Control(h, IOCTL_ADAPTER_GET_STATUS, {}, &status).ok) ++failures;
      }
      win32::CloseHandle(h);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const std::size_t expected = 3 * kRounds * (kThreads / 2);
  EXPECT_EQ(dev0->Records().size(), expected);
  EXPECT_EQ(dev1->Records().size(), expected);
  // Each write arrived whole, with its own thread's bytes.
  for (const auto& dev : {dev0, dev1}) {
    for (const usb::Record& r : dev->Records()) {
      if (r.kind == usb::Record::Kind::Transfer) {
        EXPECT_EQ(r.data, Bytes(100, r.data.empty() ? 0 : r.data[0]));
      }
    }
  }
  EXPECT_EQ(kernel::PoolBlocksInUse(), poolBefore);
}

TEST_F(Io, AccessIsCheckedAgainstTheOpen) {
  auto dev = Plug();
  HANDLE readOnly = Open(0, false, win32::GENERIC_READ);
  ASSERT_NE(readOnly, win32::INVALID_HANDLE_VALUE);
  Bytes data(4);
  DWORD n = 0;
  EXPECT_FALSE(win32::WriteFile(readOnly, data.data(), 4, &n, nullptr));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(win32::ReadFile(readOnly, data.data(), 4, &n, nullptr));
  EXPECT_TRUE(Control(readOnly, IOCTL_ADAPTER_I2C_START, {}, nullptr).ok);  // any-access codes
}

TEST_F(Io, OnlyTheAdapterLinksOpen) {
  Plug();
  for (const char* path : {"\\\\.\\KltUsb2Device9", "\\\\.\\KltUsb2Device0\\x", "\\\\.\\KltUsb2Device0/",
                           "\\\\.\\", "\\\\.\\..\\KltUsb2Device0", "\\\\.\\Device\\KltUsb2Device0"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(win32::CreateFileA(path, win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr),
              win32::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
  }
  // Object names do not depend on case.
  HANDLE h = win32::CreateFileA("\\\\.\\kltusb2device0", win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0,
                                nullptr);
  EXPECT_NE(h, win32::INVALID_HANDLE_VALUE);
  win32::CloseHandle(h);
}

}  // namespace
}  // namespace drivertest
