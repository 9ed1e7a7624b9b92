// The simulated adapter's USB face: vendor requests, read arming, the
// nickname store, descriptors, the request log and the injected faults.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "adapter.h"
#include "tests/platform/sim/hold_check.h"

namespace simtest {
namespace {

using sim::Bus;

// Whether ready() comes to hold while other threads go on (a cap only for a
// test that is broken).
bool Eventually(const std::function<bool()>& ready) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready() && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ready();
}

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Add({.id = "a", .spi = "25LC640A", .i2c = "24C02", .mcw = "93C66", .nickname = "first"});
    std::string error;
    ASSERT_TRUE(rig_.Load(&error)) << error;
    a_ = std::make_unique<Adapter>("a");
  }
  void TearDown() override { ExpectNoHoldRanOut(); }
  sim::AdapterState State() {
    sim::AdapterState s;
    EXPECT_TRUE(sim::GetState("a", &s));
    return s;
  }
  sim::TestRig rig_;
  std::unique_ptr<Adapter> a_;
};

TEST_F(FirmwareTest, VendorRequestsAnswerOrRefuse) {
  Adapter& a = *a_;
  EXPECT_EQ(a.Word(0xBD), 0x0300);
  for (std::uint8_t r : {0xB2, 0xB3, 0xBC, 0xC0, 0xC1}) EXPECT_EQ(a.Word(r), 0) << int(r);
  EXPECT_EQ(a.In(0xC7, 4), Bytes(4, 0));
  for (std::uint8_t r : {0xB0, 0xB1, 0xB7, 0xBB, 0xBE, 0xBF}) EXPECT_EQ(a.Out(r, 0x1234), usb::Status::Ok) << int(r);
  EXPECT_EQ(a.Out(0xB6, 7, 1), usb::Status::Ok) << "read length with index 1 is taken without effect";
  EXPECT_EQ(State().readArmed, 0u);

  struct Refused {
    std::uint8_t request;
    std::uint16_t value;
  } refused[] = {{0xB4, 3}, {0xB5, 3}, {0xC2, 5}, {0xC4, 0x0103}, {0xC4, 1}, {0xD0, 0}};
  for (const Refused& r : refused) EXPECT_EQ(a.Out(r.request, r.value), usb::Status::Stall) << int(r.request);
  EXPECT_TRUE(a.In(0xC5, 2).empty()) << "an OUT request asked as IN";

  a.Out(0xB4, 1);
  a.Out(0xC2, 4);
  a.Out(0xB5, 2);
  a.Out(0xC9, 0x18);
  a.WriteMode(0x0102);
  sim::AdapterState s = State();
  EXPECT_EQ(s.busMode, 1);
  EXPECT_EQ(s.voltageClass, 4);
  EXPECT_EQ(s.clockClass, 2);
  EXPECT_EQ(s.led, 0x18);
  EXPECT_EQ(s.writeMode, 2);
  a.WriteMode(0);
  EXPECT_EQ(State().writeMode, 0) << "a plain 0 is mode 0";
  EXPECT_EQ(a.Ack(), 1) << "outside I2C the acknowledge word is neutral";

  EXPECT_EQ(a.Out(0x00, 0, 0, {0x10, 0x27, 0, 0}), usb::Status::Ok);
  EXPECT_EQ(a.In(0x00, 4), (Bytes{0x10, 0x27, 0, 0}));
  EXPECT_EQ(a.Out(0x00, 0, 0, {0x10}), usb::Status::Stall) << "interval needs its 4 bytes";
}

TEST_F(FirmwareTest, ReadLengthArmsBulkIn) {
  Adapter& a = *a_;
  a.PowerOn(Bus::SPI, 0x1D);
  EXPECT_TRUE(a.BulkIn(16).empty()) << "nothing armed: an empty transfer at once";
  a.Out(0xB6, 10);
  EXPECT_EQ(a.BulkIn(4).size(), 4u);
  EXPECT_EQ(a.BulkIn(16).size(), 6u) << "a short transfer with what is left";
  EXPECT_TRUE(a.BulkIn(16).empty());
  EXPECT_EQ(a.Read(5), Bytes(5, 0xFF)) << "no chip selected: the lines read high";
}

TEST_F(FirmwareTest, NicknameIsKeptAcrossPlugCyclesAndFirmwareFromConfig) {
  EXPECT_EQ(a_->In(0xCB, 8), (Bytes{'f', 'i', 'r', 's', 't', 0, 0, 0}));
  const Bytes name{'L', 'i', 'n', 'e', '-', '1', '2', '3'};
  EXPECT_EQ(a_->Out(0xCA, 0, 0, name), usb::Status::Ok);
  EXPECT_EQ(a_->Out(0xCA, 0, 0, {'x'}), usb::Status::Stall) << "a nickname is 8 bytes";
  ASSERT_TRUE(sim::Unplug("a"));
  EXPECT_EQ(a_->Word(0xBD), -1) << "the old device is gone";
  ASSERT_TRUE(sim::Plug("a"));
  Adapter again("a");
  EXPECT_EQ(again.In(0xCB, 8), name);

  ASSERT_TRUE(sim::SetFirmware("a", 0x02FF));
  EXPECT_EQ(again.Word(0xBD), 0x02FF);
  rig_.Add({.id = "b", .firmware = 0x0250});
  ASSERT_TRUE(rig_.Load());
  EXPECT_EQ(Adapter("b").Word(0xBD), 0x0250);
  EXPECT_EQ(Adapter("a").In(0xCB, 8), name) << "the stored nickname wins over the configured one";
}

TEST_F(FirmwareTest, DescriptorsAndConfiguration) {
  usb::DevicePtr d = sim::Device("a");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Id(), "sim:a");
  std::vector<std::uint8_t> dd = d->DeviceDescriptor();
  ASSERT_EQ(dd.size(), 18u);
  EXPECT_EQ(dd[8] | dd[9] << 8, sim::kDefaultVendorId);
  EXPECT_EQ(dd[10] | dd[11] << 8, sim::kDefaultProductId);
  std::vector<std::uint8_t> cd = d->ConfigurationDescriptor(0);
  ASSERT_EQ(cd.size(), 39u);
  EXPECT_EQ(cd[5], 1) << "configuration value";
  EXPECT_EQ((std::vector<std::uint8_t>{cd[20], cd[27], cd[34]}), (std::vector<std::uint8_t>{0x01, 0x82, 0x83}));
  EXPECT_TRUE(d->ConfigurationDescriptor(1).empty());

  EXPECT_EQ(d->SetConfiguration(0), usb::Status::Ok);
  std::uint8_t b[2] = {0, 0};
  std::uint32_t n = 0;
  EXPECT_EQ(d->Transfer(0x01, b, 1, &n), usb::Status::Stall) << "no bulk pipe without a configuration";
  EXPECT_EQ(d->SetConfiguration(2), usb::Status::Stall);
  EXPECT_EQ(d->SetConfiguration(1), usb::Status::Ok);
  EXPECT_EQ(d->Transfer(0x02, b, 1, &n), usb::Status::Stall) << "no such endpoint";
  EXPECT_EQ(d->Transfer(0x83, b, 16, &n), usb::Status::Ok);
  EXPECT_EQ(n, 2u) << "the auxiliary pipe answers two bytes";
}

TEST_F(FirmwareTest, RequestLogKeepsTheOrder) {
  Adapter& a = *a_;
  sim::EnableLog("a");
  a.Out(0xC5, 0x0015);
  a.Write({0x03, 0x00, 0x10});
  a.Out(0xB6, 2);
  a.BulkIn(4);
  a.Word(0xBD);
  a.Out(0xD0, 0);
  const std::vector<sim::LogEntry> log = sim::Log("a");
  EXPECT_EQ(sim::FormatLog(log),
            "40 C5 0015 0000\n"
            "OUT 01 03 00 10\n"
            "40 B6 0002 0000\n"
            "IN 82 [4] -> FF FF\n"
            "C0 BD 0000 0000 [2] -> 00 03\n"
            "40 D0 0000 0000 !Stall\n");
  EXPECT_TRUE(log[0].IsVendorOut(0xC5));
  EXPECT_TRUE(log[4].IsVendorIn(0xBD));
  EXPECT_EQ(sim::BulkOutBytes(log), (Bytes{0x03, 0x00, 0x10}));
  sim::ClearLog("a");
  EXPECT_TRUE(sim::Log("a").empty());
}

class Removals : public usb::Listener {
 public:
  void Arrived(const usb::DevicePtr&) override {}
  void Removed(const usb::DevicePtr& d) override {
    if (d && d->Id() == "sim:a") ++removed;
  }
  std::atomic<int> removed{0};
};

TEST_F(FirmwareTest, InjectedFaultsFailRequests) {
  Adapter& a = *a_;
  sim::FailRequests("a", 2, usb::Status::Timeout, 0xBD);
  EXPECT_EQ(a.Out(0xC9, 1), usb::Status::Ok) << "only the named request fails";
  EXPECT_EQ(a.Word(0xBD), -1);
  EXPECT_EQ(a.Word(0xBD), -1);
  EXPECT_EQ(a.Word(0xBD), 0x0300);

  a.PowerOn(Bus::SPI, 0x1D);
  ASSERT_TRUE(sim::PokeImage("a", Bus::SPI, 0, {0x0F, 0x0F, 0x0F}));
  sim::FlipReadBits("a", 0x80, 2);
  EXPECT_EQ(a.SpiFrame({0x03, 0x00, 0x00}, 3), (Bytes{0x8F, 0x8F, 0x0F}));

  Removals listener;
  usb::Host::Instance().SetListener(&listener);
  sim::UnplugAfter("a", 1);
  EXPECT_EQ(a.Out(0xC9, 1), usb::Status::Ok);
  EXPECT_EQ(a.Out(0xC9, 1), usb::Status::NoDevice);
  EXPECT_EQ(a.Word(0xBD), -1);
  EXPECT_FALSE(sim::IsPlugged("a"));
  for (int i = 0; i < 2000 && listener.removed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(listener.removed, 1) << "the host hears of the removal";
  usb::Host::Instance().SetListener(nullptr);

  ASSERT_TRUE(sim::Plug("a"));
  EXPECT_EQ(Adapter("a").Word(0xBD), 0x0300) << "a one-shot fault";
}

TEST_F(FirmwareTest, AHeldRequestOfAnotherThreadWaitsUntilReleasedOrUnplugged) {
  Adapter& a = *a_;
  // The second control request of another thread; this thread's own and
  // the transfers pass uncounted.
  sim::HoldAfter("a", 1, 0);
  EXPECT_EQ(a.Out(0xC9, 1), usb::Status::Ok);
  std::atomic<bool> ended{false};
  usb::Status held = usb::Status::Error;
  std::thread worker([&] {
    a.Out(0xC9, 2);
    a.Write({0x00});
    held = a.Out(0xC9, 3);
    ended = true;
  });
  const auto waitHeld = [] { return Eventually([] { return sim::Held("a"); }); };
  ASSERT_TRUE(waitHeld());
  EXPECT_FALSE(ended);
  EXPECT_EQ(State().led, 2) << "the held request has not reached the adapter";
  EXPECT_EQ(a.Out(0xC9, 5), usb::Status::Ok) << "nor does it stop the holder's own";
  sim::ReleaseHold("a");
  worker.join();
  EXPECT_EQ(held, usb::Status::Ok);
  EXPECT_EQ(State().led, 3);
  EXPECT_FALSE(sim::Held("a"));

  // An unplug lets it go on, to an adapter that is gone.
  sim::HoldAfter("a", 0);
  std::thread late([&] { held = a.Word(0xBD) < 0 ? usb::Status::NoDevice : usb::Status::Ok; });
  ASSERT_TRUE(waitHeld());
  EXPECT_TRUE(sim::Unplug("a"));
  late.join();
  EXPECT_EQ(held, usb::Status::NoDevice);
  EXPECT_FALSE(sim::Held("a"));
}

TEST_F(FirmwareTest, ARequestReleasedJustBeforeAReArmGoesOnAndTheNextIsHeld) {
  Adapter& a = *a_;
  std::atomic<int> ended{0};
  sim::HoldAfter("a", 0);
  std::thread first([&] {
    a.Out(0xC9, 1);
    ++ended;
  });
  ASSERT_TRUE(Eventually([] { return sim::Held("a"); }));
  // The second request is on its way as the first is released and the hold
  // armed again, before the first can have woken.
  std::atomic<bool> go{false};
  std::thread second([&] {
    while (!go) std::this_thread::yield();
    a.Out(0xC9, 2);
    ++ended;
  });
  sim::ReleaseHold("a");
  sim::HoldAfter("a", 0);
  go = true;
  EXPECT_TRUE(Eventually([&] { return ended == 1 && sim::Held("a"); })) << "the first goes on, the second waits";
  EXPECT_EQ(State().led, 1);
  sim::ReleaseHold("a");
  second.join();
  first.join();
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(State().led, 2);
}

TEST_F(FirmwareTest, AHoldNeverReleasedRunsOutAndFailsItsTest) {
  Adapter& a = *a_;
  sim::HoldAfter("a", 0, -1, std::chrono::milliseconds(20));
  usb::Status held = usb::Status::Error;
  std::thread([&] { held = a.Out(0xC9, 4); }).join();
  EXPECT_EQ(held, usb::Status::Ok) << "past its bound the request goes on";
  EXPECT_EQ(State().led, 4);
  EXPECT_FALSE(sim::Held("a"));
  EXPECT_NONFATAL_FAILURE(ExpectNoHoldRanOut(), "held at adapter a waited out its bound");
  EXPECT_TRUE(sim::TakeRunOutHolds().empty()) << "each run-out hold fails one test";
}

}  // namespace
}  // namespace simtest
