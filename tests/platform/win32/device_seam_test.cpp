// The device-path seam: how synchronous and overlapped calls meet requests
// that complete at once or later. The namespace here is a stand-in for the
// I/O manager, so that the win32 side alone is under test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/win32.h"

using namespace win32;

namespace {

// Completes reads after `delayMs` on its own thread (0: at once); writes
// and controls at once. Control code 1 fails with ERROR_GEN_FAILURE.
struct TestDevice : DeviceFile {
  // Zero makes Read complete inside the call, so the request is done before ReadFile returns; any
  // other value completes it later on a thread of its own, so the request is still pending when
  // ReadFile returns.
  int delayMs = 0;
  // Points at the vector of the TestNamespace that opened this device, whose destructor joins
  // every thread started here.
  std::vector<std::thread>* threads;
  explicit TestDevice(std::vector<std::thread>* t, int delay) : delayMs(delay), threads(t) {}
  void Read(void* buffer, DWORD length, IoCompletionPtr done) override {
    // The lambda takes buffer, length and done by value so it can still run after Read has
    // returned; a read of 4 bytes fills all 4 with 0xAB and reports status 0 and a count of 4.
    auto fill = [buffer, length, done] {
      std::memset(buffer, 0xAB, length);
      done->Complete(0, length);
    };
    if (delayMs == 0) fill();
    else threads->emplace_back([fill, d = delayMs] { std::this_thread::sleep_for(std::chrono::milliseconds(d)); fill(); });
  }
  // Nothing is stored, and at most 10 bytes are reported: 16 bytes give 10, 5 bytes give 5.
  void Write(const void*, DWORD length, IoCompletionPtr done) override { done->Complete(0, length > 10 ? 10 : length); }
  void Control(DWORD code, const void*, DWORD, void* out, DWORD outLength, IoCompletionPtr done) override {
    if (code == 1) return done->Complete(ERROR_GEN_FAILURE, 0);
    // Any code but 1 puts 7 in the first output byte and reports 1 byte when there is room for it,
    // and reports 0 bytes when there is none.
    if (outLength) static_cast<char*>(out)[0] = 7;
    done->Complete(0, outLength ? 1 : 0);
  }
};

struct TestNamespace : DeviceNamespace {
  std::vector<std::thread> threads;
  int delay = 0;
  // Each device takes the delay that is current when it is opened, so a test sets ns.delay before
  // it calls CreateFileA.
  std::unique_ptr<DeviceFile> Open(const std::string& name, DWORD, DWORD, DWORD* error) override {
    if (name != "Dev0") {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<TestDevice>(&threads, delay);
  }
  ~TestNamespace() override {
    // This blocks until any delayed read that is still sleeping has filled its buffer and
    // completed.
    for (auto& t : threads) t.join();
  }
};

class DeviceSeam : public ::testing::Test {
 protected:
  void SetUp() override { SetDeviceNamespace(&ns); }
  // The registration is cleared before the fixture, and ns with it, is destroyed.
  void TearDown() override { SetDeviceNamespace(nullptr); }
  TestNamespace ns;
};

TEST_F(DeviceSeam, OpensOnlyNamesTheNamespaceKnows) {
  HANDLE h = CreateFileA("\\\\.\\Dev0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The error that the namespace's Open sets comes back through GetLastError.
  EXPECT_EQ(CreateFileA("\\\\.\\Dev1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(DeviceSeam, SynchronousCallsWaitForPendingRequests) {
  // Every read now pends for 20 ms, yet ReadFile without an OVERLAPPED must return only after the
  // thread has filled the buffer, which the checks on n and buf[3] prove.
  ns.delay = 20;
  for (DWORD flags : {0u, FILE_FLAG_OVERLAPPED}) {  // no OVERLAPPED on an overlapped handle waits too
    HANDLE h = CreateFileA("\\\\.\\Dev0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    char buf[4] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(static_cast<unsigned char>(buf[3]), 0xAB);
    CloseHandle(h);
  }
}

TEST_F(DeviceSeam, OverlappedCallsPendOrCompleteAtOnceAndAlwaysSignal) {
  // The event resets by hand, so it stays set after the wait below and does not block
  // GetOverlappedResult.
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int delay : {0, 20}) {
    ns.delay = delay;
    HANDLE h = CreateFileA("\\\\.\\Dev0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    char buf[8];
    // n starts at 99, so the check for 8 on the path that completes at once shows that ReadFile
    // set the count.
    DWORD n = 99;
    BOOL ok = ReadFile(h, buf, 8, &n, &ov);
    if (delay == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(n, 8u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
      // With bWait FALSE the call only looks: while the thread still sleeps, it fails with
      // ERROR_IO_INCOMPLETE.
      EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
      EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    }
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(n, 8u);
    CloseHandle(h);
  }
  CloseHandle(ev);
}

TEST_F(DeviceSeam, ControlCodesReturnBytesAndErrors) {
  HANDLE h = CreateFileA("\\\\.\\Dev0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char out[2] = {};
  DWORD n = 0;
  // The caller offers 2 bytes of output, but n carries the 1 byte that the device reported.
  ASSERT_TRUE(DeviceIoControl(h, 0x222000, nullptr, 0, out, 2, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(out[0], 7);
  EXPECT_FALSE(DeviceIoControl(h, 1, nullptr, 0, out, 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  ASSERT_TRUE(WriteFile(h, "0123456789abcdef", 16, &n, nullptr));
  EXPECT_EQ(n, 10u);  // a short write reports what moved
  CloseHandle(h);
  // After CloseHandle the handle no longer reaches the device, and the call fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(DeviceIoControl(h, 0x222000, nullptr, 0, out, 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
