// ReadFile and WriteFile as bulk transfers, and the pacing of writes.
#include <cstring>

#include "driver_fixture.h"
#include "platform/win32/clock.h"

namespace drivertest {
namespace {

using namespace kltusb;
using Bytes = std::vector<std::uint8_t>;

class Transfers : public DriverTest {};

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

std::vector<usb::Record> TransfersOn(const usb::RecordingDevicePtr& dev, std::uint8_t endpoint) {
  std::vector<usb::Record> out;
  for (const usb::Record& r : dev->Records())
    if (r.kind == usb::Record::Kind::Transfer && r.endpoint == endpoint) out.push_back(r);
  return out;
}

TEST_F(Transfers, AWriteSendsOneBulkTransferOfAtMost4096Bytes) {
  auto dev = Plug();
  for (bool overlapped : {false, true}) {
    SCOPED_TRACE(overlapped ? "overlapped" : "synchronous");
    HANDLE h = Open(0, overlapped);
    for (std::size_t size : {1u, 64u, 4096u, 4097u, 5000u}) {
      dev->ClearRecords();
      const Bytes data = Pattern(size);
      DWORD written = 0;
      ASSERT_TRUE(win32::WriteFile(h, data.data(), static_cast<DWORD>(size), &written, nullptr));
      const std::size_t sent = std::min<std::size_t>(size, 4096);
      EXPECT_EQ(written, sent);
      const auto records = dev->Records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].endpoint, 0x01);
      EXPECT_EQ(records[0].data, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent)));
    }
    Close(h);
  }
}

TEST_F(Transfers, AReadTakesWhatTheAdapterHasUpTo4096Bytes) {
  auto dev = Plug();
  HANDLE h = Open(0);
  const Bytes fed = Pattern(6000);
  dev->Feed(0x82, fed);
  Bytes buffer(5000, 0);
  DWORD read = 0;
  ASSERT_TRUE(win32::ReadFile(h, buffer.data(), 5000, &read, nullptr));
  EXPECT_EQ(read, 4096u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4096, fed.begin()));
  // A short transfer: 1904 left, 3000 asked.
  ASSERT_TRUE(win32::ReadFile(h, buffer.data(), 3000, &read, nullptr));
  EXPECT_EQ(read, 1904u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1904, fed.begin() + 4096));
  // Nothing left: the transfer ends with no bytes rather than waiting.
  ASSERT_TRUE(win32::ReadFile(h, buffer.data(), 10, &read, nullptr));
  EXPECT_EQ(read, 0u);
  const auto records = TransfersOn(dev, 0x82);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].length, 4096u);
  EXPECT_EQ(records[1].length, 3000u);
}

TEST_F(Transfers, ZeroLengthReadsAndWritesMakeNoTraffic) {
  auto dev = Plug();
  HANDLE h = Open(0);
  char byte = 0;
  DWORD n = 99;
  EXPECT_TRUE(win32::ReadFile(h, &byte, 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_TRUE(win32::WriteFile(h, &byte, 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(dev->Records().empty());
}

TEST_F(Transfers, AFailedTransferReportsNoBytes) {
  auto dev = Plug();
  HANDLE h = Open(0);
  dev->FailEndpoint(0x01, usb::Status::Stall);
  dev->FailEndpoint(0x82, usb::Status::Timeout);
  Bytes data(100, 1);
  DWORD n = 99;
  EXPECT_FALSE(win32::WriteFile(h, data.data(), 100, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(win32::ReadFile(h, data.data(), 100, &n, nullptr));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SEM_TIMEOUT);
  EXPECT_EQ(n, 0u);
}

// Sets the write interval in 100 ns ticks.
void SetInterval(HANDLE h, std::int32_t ticks) {
  Bytes in(4);
  std::memcpy(in.data(), &ticks, 4);
  ASSERT_TRUE(Control(h, IOCTL_ADAPTER_SET_WRITE_INTERVAL, in, nullptr).ok);
}

TEST_F(Transfers, WritesStartAtLeastTheWriteIntervalApart) {
  auto dev = Plug();
  HANDLE h = Open(0);
  const Bytes data = Pattern(16);
  DWORD n = 0;
  // 30 ms, a sub-millisecond interval, none, a negative one (none), and
  // one of minutes, which is held to one second.
  struct Case {
    std::int32_t ticks;
    std::int64_t minMs, maxMs;
  };
  for (const Case& c : {Case{300000, 30, 40}, Case{10, 0, 2}, Case{0, 0, 1}, Case{-5000000, 0, 1},
                        Case{0x7FFFFFFF, 1000, 1010}}) {
    SCOPED_TRACE(c.ticks);
    SetInterval(h, c.ticks);
    dev->ClearRecords();
    std::int64_t before[3], after[3];
    for (int i = 0; i < 3; ++i) {
      before[i] = win32::clock::NowMs();
      ASSERT_TRUE(win32::WriteFile(h, data.data(), 16, &n, nullptr));
      after[i] = win32::clock::NowMs();
    }
    const auto writes = TransfersOn(dev, 0x01);
    ASSERT_EQ(writes.size(), 3u);
    for (int i = 1; i < 3; ++i) {
      // The driver spaces the starts it submits. A write can end no sooner
      // than the interval after the one before it began; where the bus
      // records a start, the time it took to get there may differ by write.
      EXPECT_GE(after[i] - before[i - 1], c.minMs);
      EXPECT_LE(writes[i].timeMs - writes[i - 1].timeMs, c.maxMs);
    }
  }
}

TEST_F(Transfers, PacingRunsBeforeTheLengthCheck) {
  auto dev = Plug();
  HANDLE h = Open(0);
  SetInterval(h, 500000);  // 50 ms
  Bytes data(8, 1);
  DWORD n = 0;
  // Read before the first write: its transfer is paced from a moment at or
  // after this one, and wall time passes at scale 0 between the jumps.
  const std::int64_t before = win32::clock::NowMs();
  ASSERT_TRUE(win32::WriteFile(h, data.data(), 8, &n, nullptr));
  ASSERT_TRUE(win32::WriteFile(h, data.data(), 0, &n, nullptr));
  EXPECT_GE(win32::clock::NowMs() - before, 49);
}

}  // namespace
}  // namespace drivertest
