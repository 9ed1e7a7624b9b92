// The simulated adapter through the whole stack: win32 calls on
// "\\.\KltUsb2Device0", the I/O manager, KltUsbDrv, the USB host. What only
// this path has: the driver's 4096-byte transfers, overlapped I/O as the
// SPI plug-in uses it, injected faults reaching user mode as failed calls,
// and two processes with their own driver on one chip.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "adapter.h"

namespace simtest {
namespace {

using sim::Bus;
using namespace win32;

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Add({.id = "a", .spi = "25LC640A", .i2c = "24C02"});
    std::string error;
    ASSERT_TRUE(rig_.Load(&error)) << error;
    a_ = std::make_unique<Adapter>("a", Via::Win32);
    ASSERT_TRUE(a_->ok()) << "error " << GetLastError();
    a_->PowerOn(Bus::SPI, 0x1D);
  }
  // True when CreateFileA of unit 0 fails within a few real seconds.
  static bool GoneSoon() {
    for (int i = 0; i < 2000; ++i) {
      HANDLE h = CreateFileA("\\\\.\\KltUsb2Device0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return true;
      CloseHandle(h);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  sim::TestRig rig_;
  std::unique_ptr<Adapter> a_;
};

TEST_F(StackTest, TransfersMoveAtMost4096Bytes) {
  const Bytes data = Pattern(5000);
  ASSERT_TRUE(sim::PokeImage("a", Bus::SPI, 0, data));
  sim::EnableLog("a");
  a_->SpiSelect();
  a_->Write({0x03, 0x00, 0x00});
  a_->Out(0xB6, 5000);
  Bytes first = a_->BulkIn(5000);
  Bytes second = a_->BulkIn(5000);
  a_->SpiDeselect();
  EXPECT_EQ(first.size(), 4096u);
  ASSERT_EQ(second.size(), 904u);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, data);
  EXPECT_EQ(a_->Write(Bytes(5000, 0xFF)), 4096u) << "one bulk transfer of 4096";
  std::size_t in = 0;
  for (const sim::LogEntry& e : sim::Log("a")) {
    if (e.kind != sim::LogEntry::Kind::BulkIn) continue;
    EXPECT_LE(e.requested, 4096u);
    ++in;
  }
  EXPECT_EQ(in, 2u);
}

TEST_F(StackTest, OverlappedWriteAndReadAsTheSpiPluginDoes) {
  HANDLE h = CreateFileA("\\\\.\\KltUsb2Device0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto transfer = [&](bool write, std::uint8_t* p, DWORD n) -> DWORD {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED ov;
    ov.hEvent = event;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(h, p, n, &done, &ov) : ReadFile(h, p, n, &done, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      WaitForSingleObject(event, INFINITE);
      ok = GetOverlappedResult(h, &ov, &done, FALSE);
    }
    CloseHandle(event);
    return ok ? done : 0;
  };
  std::uint8_t wren = 0x06;
  a_->SpiSelect();
  EXPECT_EQ(transfer(true, &wren, 1), 1u);
  a_->SpiDeselect();
  Bytes program{0x02, 0x00, 0x40, 0xAB, 0xCD};
  a_->SpiSelect();
  EXPECT_EQ(transfer(true, program.data(), 5), 5u);
  a_->SpiDeselect();
  clock::SleepMs(6);
  Bytes read{0x03, 0x00, 0x40};
  a_->SpiSelect();
  transfer(true, read.data(), 3);
  a_->Out(0xB6, 2);
  std::uint8_t back[2] = {0, 0};
  EXPECT_EQ(transfer(false, back, 2), 2u);
  a_->SpiDeselect();
  EXPECT_EQ(Bytes(back, back + 2), (Bytes{0xAB, 0xCD}));
  CloseHandle(h);
}

TEST_F(StackTest, FailedRequestsFailTheirCall) {
  struct Case {
    const char* what;
    int bRequest, endpoint;
    std::function<bool()> call;
  } cases[] = {
      {"control request", 0xBD, -1, [&] { return a_->Word(0xBD) >= 0; }},
      {"bulk write", -1, 0x01, [&] { return a_->Write({0x05}) == 1; }},
      {"bulk read", -1, 0x82, [&] {
         a_->Out(0xB6, 1);
         DWORD n = 0;
         std::uint8_t b;
         return ReadFile(a_->handle(), &b, 1, &n, nullptr) != FALSE;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::FailRequests("a", 1, usb::Status::Stall, c.bRequest, c.endpoint);
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(c.call()) << "only the one request failed";
  }
}

TEST_F(StackTest, AdapterDroppingOffFailsEveryCallAndGoesAway) {
  sim::UnplugAfter("a", 0);
  EXPECT_EQ(a_->Out(0xC9, 1), usb::Status::Error);
  EXPECT_EQ(a_->Word(0xBD), -1);
  EXPECT_EQ(a_->Write({0x05}), 0u);
  DWORD n = 0;
  std::uint8_t b;
  EXPECT_FALSE(ReadFile(a_->handle(), &b, 1, &n, nullptr));
  EXPECT_TRUE(GoneSoon()) << "the driver removed the device";

  ASSERT_TRUE(sim::Plug("a"));
  Adapter again("a", Via::Win32);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Word(0xBD), 0x0300);
  ASSERT_TRUE(sim::Unplug("a"));
  EXPECT_EQ(again.Word(0xBD), -1) << "unplugged under an open handle";
  EXPECT_TRUE(GoneSoon());
}

TEST_F(StackTest, ChipFaultsShowInTheAnswers) {
  // Not acknowledging, stuck busy, flipped bits: the calls succeed and the
  // answers say what the chip did.
  Adapter& a = *a_;
  ASSERT_TRUE(sim::PokeImage("a", Bus::SPI, 0x10, {0x5A, 0x5A}));
  sim::FlipReadBits("a", 0x01, 1);
  EXPECT_EQ(a.SpiFrame({0x03, 0x00, 0x10}, 2), (Bytes{0x5B, 0x5A}));
  sim::SetChipStuckBusy("a", Bus::SPI, true);
  EXPECT_EQ(a.Rdsr() & 0x01, 1);
  a.WriteMode(0x0101);
  a.Write(Packet1(0x07, {0x02, 0x00, 0x00, 0x00, 0x11}));
  EXPECT_EQ(a.LastError(), sim::kErrReadyTimeout);
  a.WriteMode(0x0100);
  a.PowerOn(Bus::I2C, 0x00);
  sim::SetChipAbsent("a", Bus::I2C, true);
  a.Start();
  a.Write({0xA0});
  EXPECT_EQ(a.Ack(), 0);
  a.Stop();
}

TEST_F(StackTest, TwoProcessesWorkOnOneChip) {
  // The other process has its own device host and driver on the same
  // adapter and image while this one keeps its handle open.
  ASSERT_EQ(RunPeer(rig_.ConfigPath(), {"win32", "write", "a", "0x20", "C0FFEE"}), 0);
  EXPECT_EQ(a_->SpiFrame({0x03, 0x00, 0x20}, 3), (Bytes{0xC0, 0xFF, 0xEE}));
  ASSERT_EQ(RunPeer(rig_.ConfigPath(), {"win32", "nickname", "a", "Peer"}), 0);
  EXPECT_EQ(a_->In(0xCB, 8), (Bytes{'P', 'e', 'e', 'r', 0, 0, 0, 0}));
}

}  // namespace
}  // namespace simtest
