// How long the chip models stay busy: the datasheets' typical times, and
// their maximum times with Timing=Max (a slow part). Measured on the
// process clock the simulator runs on.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/clock.h"
#include "adapter.h"

namespace simtest {
namespace {

using sim::Bus;
using win32::clock::NowMs;
using win32::clock::SleepMs;

const char* const kTimings[] = {"Typical", "Max"};

// One adapter "a" with chip on bus, its Timing key set, powered.
struct Rig {
  Rig(Bus bus, const std::string& chip, const std::string& timing, std::uint16_t port) {
    sim::AdapterSpec spec{.id = "a", .timing = timing};
    (bus == Bus::SPI ? spec.spi : bus == Bus::I2C ? spec.i2c : spec.mcw) = chip;
    rig.Add(spec);
    std::string error;
    EXPECT_TRUE(rig.Load(&error)) << error;
    adapter = std::make_unique<Adapter>("a");
    adapter->PowerOn(bus, port);
  }
  sim::TestRig rig;
  std::unique_ptr<Adapter> adapter;
};

// The microwire frame of a command word with f bits, as two bytes.
Bytes McwWord(std::uint16_t word, int f) {
  const std::uint16_t w = static_cast<std::uint16_t>(word >> (16 - f));
  return {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Program and write cycles the adapter itself waits out (packet flag 0x04
// or the Microwire word engine): the packet takes the chip's busy time.
TEST(ChipTiming, WriteCyclesTakeTheTypicalOrTheMaximumTime) {
  struct Case {
    const char* what;
    Bus bus;
    const char* chip;
    std::uint16_t port;
    Bytes enable;  // the packet before the timed one
    Bytes timed;
    int ms[2];  // typical, maximum
  } cases[] = {
      {"W25Q page program", Bus::SPI, "W25Q32FV", 0x1D, Packet1(0x03, {0x06}),
       Packet1(0x07, {0x02, 0x00, 0x01, 0x00, 1, 2, 3, 4}), {0, 3}},
      {"W25Q status register write", Bus::SPI, "W25Q32FV", 0x1D, Packet1(0x03, {0x06}),
       Packet1(0x07, {0x01, 0x00}), {10, 15}},
      {"25LC1024 page write", Bus::SPI, "25LC1024", 0x1D, Packet1(0x03, {0x06}),
       Packet1(0x07, {0x02, 0x00, 0x00, 0x00, 0xAA}), {6, 6}},
      {"93C66 word write", Bus::MCW, "93C66", 0x10, Packet1(0x03, McwWord(0x4C00, 12)),
       Packet1(0x07, Join(McwWord(0x5000, 12), {0x12, 0x34})), {5, 6}},
      {"93CS66 word write", Bus::MCW, "93CS66", 0x10, Packet1(0x03, McwWord(0x4C00, 12)),
       Packet1(0x07, Join(McwWord(0x5000, 12), {0x12, 0x34})), {5, 10}},
  };
  for (const Case& c : cases) {
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(std::string(c.what) + ", " + kTimings[t]);
      Rig r(c.bus, c.chip, kTimings[t], c.port);
      Adapter& a = *r.adapter;
      a.WriteMode(0x0101);
      a.Write(c.enable);
      const std::int64_t start = NowMs();
      a.Write(c.timed);
      const std::int64_t elapsed = NowMs() - start;
      EXPECT_EQ(a.LastError(), 0) << "the chip became ready";
      // The packet's own request costs a millisecond; the clock keeps less
      // than one more to itself.
      EXPECT_GE(elapsed, c.ms[t]);
      EXPECT_LE(elapsed, c.ms[t] + 3);
    }
  }
}

// Erases the host waits for by reading the status register.
TEST(ChipTiming, ErasesTakeTheTypicalOrTheMaximumTime) {
  struct Case {
    const char* what;
    const char* chip;
    Bytes unprotect;  // frames before the write enable, if any
    Bytes erase;
    int ms[2];
  } cases[] = {
      {"W25Q32FV sector", "W25Q32FV", {}, {0x20, 0x01, 0x00, 0x00}, {45, 400}},
      {"W25Q32FV 64 KB block", "W25Q32FV", {}, {0xD8, 0x01, 0x00, 0x00}, {150, 2000}},
      {"W25Q80DV 64 KB block", "W25Q80DV", {}, {0xD8, 0x01, 0x00, 0x00}, {150, 1000}},
      {"W25Q32FV chip", "W25Q32FV", {}, {0xC7}, {10000, 50000}},
      {"SST25VF016B sector", "SST25VF016B", {0x01, 0x00}, {0x20, 0x01, 0x00, 0x00}, {18, 25}},
      {"SST25VF010A chip", "SST25VF010A", {0x01, 0x00}, {0x60}, {70, 100}},
  };
  for (const Case& c : cases) {
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(std::string(c.what) + ", " + kTimings[t]);
      Rig r(Bus::SPI, c.chip, kTimings[t], 0x1D);
      Adapter& a = *r.adapter;
      ASSERT_TRUE(sim::FillImage("a", Bus::SPI, 0x00));
      if (!c.unprotect.empty()) {
        a.SpiFrame({0x50});  // SST: enable the status write
        a.SpiFrame(c.unprotect);
      }
      a.SpiFrame({0x06});
      a.SpiFrame(c.erase);
      const std::int64_t start = NowMs();
      // A status read costs five requests; the steps keep the reads few.
      const int step = std::max(1, c.ms[t] / 50);
      while (a.Rdsr() & 0x01) SleepMs(step);
      const std::int64_t elapsed = NowMs() - start;
      EXPECT_GE(elapsed, c.ms[t]);
      EXPECT_LE(elapsed, c.ms[t] + step + 10);
      EXPECT_EQ(sim::ReadImage("a", Bus::SPI, c.erase.size() == 1 ? 0 : 0x10000, 1), Bytes{0xFF});
    }
  }
}

// The SST25VF010A programs a byte in 14 us, 20 at most: auto-increment
// steps 17 us apart keep up with a typical part but not with a slow one,
// which ignores a step that comes while it is busy; the 20 us of its
// device file keep up with both.
TEST(ChipTiming, SstAutoIncrementStepsMustWaitOutTheByteProgram) {
  struct Case {
    const char* timing;
    std::uint8_t stepUs;
    bool all;
  } cases[] = {{"Typical", 17, true}, {"Max", 17, false}, {"Max", 20, true}};
  const Bytes data{0x11, 0x22, 0x33, 0x44};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timing) + ", " + std::to_string(c.stepUs) + " us");
    Rig r(Bus::SPI, "SST25VF010A", c.timing, 0x1D);
    Adapter& a = *r.adapter;
    a.WriteMode(0x0102);
    a.Write({0x07, 0x21, 0x00, 0x00, 0x50, 0x01, 0x00});
    a.Write({0x06, 0x11, 0x00, 0x00, 0x04, 0x06});
    a.Write(Join({0x0B, 0x14, 0xAF, c.stepUs, 0x00, 0x20, 0x00}, data));
    a.Write({0x05, 0x01, 0x00, 0x00, 0x04});
    const Bytes image = sim::ReadImage("a", Bus::SPI, 0x2000, 4);
    EXPECT_EQ(image[0], 0x11);
    if (c.all)
      EXPECT_EQ(image, data);
    else
      EXPECT_NE(image, data);
  }
}

}  // namespace
}  // namespace simtest
