// 93xx chips on the simulated Microwire bus, with the frames of the
// Microwire plug-in: 16-bit command words shifted so the frame ends in its
// last bit, chip select active high, ORG on 0x10, the protect pin on 0x04.
#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "chip_fixture.h"

namespace simtest {
namespace {

using sim::Bus;
using win32::clock::SleepMs;

constexpr std::uint16_t kRead = 0x6000, kWrite = 0x5000, kEwen = 0x4C00, kEwds = 0x4000, kEral = 0x4800,
                        kWral = 0x4400;

class McwTest : public ChipTest {
 protected:
  McwTest() : ChipTest(Bus::MCW) {}
  // x16 when org16, with f = address bits + 4 (x16) or + 5 (x8).
  Adapter& Open(const std::string& chip, int addressBits16, bool org16 = true) {
    x16_ = org16;
    f_ = addressBits16 + (org16 ? 4 : 5);
    return Plug(chip, org16 ? 0x10 : 0x00);
  }
  std::uint16_t Command(std::uint16_t op, unsigned address = 0) const {
    return static_cast<std::uint16_t>(op | ((address << (16 - f_)) & 0x0FFF));
  }
  void Frame(std::uint16_t word, const Bytes& data = {}) {
    adapter_->McwSelect(x16_);
    adapter_->McwFrame(word, f_);
    if (!data.empty()) adapter_->Write(data);
    adapter_->McwDeselect();
  }
  Bytes ReadAt(unsigned address, std::uint16_t n) {
    adapter_->McwSelect(x16_);
    adapter_->McwFrame(Command(kRead, address), f_);
    Bytes b = adapter_->Read(n);
    adapter_->McwDeselect();
    return b;
  }

  bool x16_ = true;
  int f_ = 0;
};

TEST_P(McwTest, X16WriteShowsBusyOnTheDataLineThenReadsBack) {
  Adapter& a = Open("93C66", 8);
  Frame(Command(kWrite, 5), {0x12, 0x34});
  EXPECT_TRUE(a.McwWaitReady(1)) << "no EWEN: nothing was written, nothing is busy";
  EXPECT_EQ(Image(10, 2), Bytes(2, 0xFF));

  Frame(Command(kEwen));
  // The whole page goes out in one frame; the chip takes the first word only.
  Frame(Command(kWrite, 5), {0x12, 0x34, 0x56, 0x78});
  a.OrPort(0x08);
  EXPECT_EQ(a.Status() & 0x01, 0) << "busy while the write cycle runs";
  a.ClearPort(0x08);
  EXPECT_TRUE(a.McwWaitReady(20));
  EXPECT_EQ(Image(10, 4), (Bytes{0x12, 0x34, 0xFF, 0xFF}));
  // Data follow the frame without the dummy bit; the read goes on with the next word.
  ASSERT_TRUE(sim::PokeImage("a", Bus::MCW, 12, {0xAB, 0xCD}));
  EXPECT_EQ(ReadAt(5, 4), (Bytes{0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_EQ(ReadAt(255, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

  // The frame of the example: word address 5 with 6 address bits is 0x01 0x85.
  Open("93C46", 6);
  EXPECT_EQ(Command(kRead, 5) >> (16 - f_), 0x0185);
  ASSERT_TRUE(sim::PokeImage("a", Bus::MCW, 10, {0x11, 0x22}));
  EXPECT_EQ(ReadAt(5, 2), (Bytes{0x11, 0x22}));
}

TEST_P(McwTest, X8FrameHasOneMoreAddressBit) {
  struct Case {
    const char* chip;
    int bits16;
    unsigned address;
  } cases[] = {{"93C66", 8, 0x1FF}, {"93C46", 6, 0x7F}, {"93C86", 10, 0x5A5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Adapter& a = Open(c.chip, c.bits16, false);
    Frame(Command(kEwen));
    Frame(Command(kWrite, c.address), {0xA5});
    EXPECT_TRUE(a.McwWaitReady(20));
    EXPECT_EQ(Image(c.address, 1), Bytes{0xA5});
    EXPECT_EQ(ReadAt(c.address, 1), Bytes{0xA5});
  }
}

TEST_P(McwTest, EraseAllAndWriteAllTakeTheirTime) {
  Adapter& a = Open("93C56", 8);
  Frame(Command(kEwen));
  Frame(Command(kWral), {0xA5, 0x5A});
  EXPECT_FALSE(a.McwWaitReady(3)) << "15 ms";
  EXPECT_TRUE(a.McwWaitReady(20));
  EXPECT_EQ(Image(0, 256), [] {
    Bytes b;
    for (int i = 0; i < 128; ++i) b.insert(b.end(), {0xA5, 0x5A});
    return b;
  }());
  Frame(Command(kEral));
  EXPECT_TRUE(a.McwWaitReady(20));
  EXPECT_EQ(Image(0, 256), Bytes(256, 0xFF));
  Frame(Command(kEwds));
  Frame(Command(kWrite, 0), {0, 0});
  EXPECT_TRUE(a.McwWaitReady(1));
  EXPECT_EQ(Image(0, 2), Bytes(2, 0xFF)) << "write disabled";
}

TEST_P(McwTest, ProtectRegisterGuardsTheTopOfTheArray) {
  Adapter& a = Open("93CS66", 8);  // x16, 8 address bits, f = 12
  auto withPin = [&](std::uint16_t word) {
    Frame(Command(kEwen));
    a.OrPort(0x04);
    Frame(Command(kEwen));  // PREN
    Frame(word);
    a.ClearPort(0x04);
    Frame(Command(kEwds));
    EXPECT_TRUE(a.McwWaitReady(20));
  };
  auto readRegister = [&] {
    a.OrPort(0x04);
    Bytes b = ReadAt(0, 1);
    a.ClearPort(0x04);
    return b.empty() ? -1 : b[0];
  };
  EXPECT_EQ(readRegister(), 0xFF) << "cleared";
  withPin(Command(kWrite, 0x80));  // protect from word 0x80 up
  EXPECT_EQ(readRegister(), 0x80);
  EXPECT_EQ(sim::ReadRegisters("a", Bus::MCW), (Bytes{1, 0x00, 0x80, 0}));

  Frame(Command(kEwen));
  Frame(Command(kWrite, 0x80), {0x11, 0x11});
  a.McwWaitReady(20);
  Frame(Command(kWrite, 0x7F), {0x22, 0x22});
  a.McwWaitReady(20);
  Frame(Command(kEral));
  a.McwWaitReady(20);
  EXPECT_EQ(Image(0x100, 2), Bytes(2, 0xFF));
  EXPECT_EQ(Image(0xFE, 2), Bytes(2, 0x22));

  withPin(0x7FFF);  // PRCLEAR
  EXPECT_EQ(readRegister(), 0xFF);
  withPin(Command(kWrite, 0x40));
  withPin(Command(kEwds));  // PRDS: the register can never change again
  withPin(0x7FFF);
  EXPECT_EQ(readRegister(), 0x40);

  // Without PREN right before it, PRWRITE does nothing.
  Open("93CS66", 8);
  Frame(Command(kEwen));
  adapter_->OrPort(0x04);
  Frame(Command(kWrite, 0x10));
  adapter_->ClearPort(0x04);
  EXPECT_EQ(sim::ReadRegisters("a", Bus::MCW)[0], 0);
}

TEST_P(McwTest, FastWriteCarriesTheWriteWordByWord) {
  {
    Adapter& a = Open("93C66", 8);
    const Bytes data = Pattern(128);
    a.WriteMode(0x0101);
    const std::uint16_t ewen = static_cast<std::uint16_t>(Command(kEwen) >> (16 - f_));
    a.Write(Packet1(0x03, {static_cast<std::uint8_t>(ewen >> 8), static_cast<std::uint8_t>(ewen)}));
    const std::uint16_t w = static_cast<std::uint16_t>(Command(kWrite, 0x10) >> (16 - f_));
    Bytes payload{static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
    payload.insert(payload.end(), data.begin(), data.end());
    const std::vector<Bytes> packets = FastWritePackets(payload, 0x01, 0x00, 0x06);
    ASSERT_EQ(packets.size(), 3u);  // first, middle, last
    for (const Bytes& p : packets) a.Write(p);
    EXPECT_EQ(a.LastError(), 0);
    EXPECT_EQ(Image(0x20, 128), data);
    EXPECT_TRUE(a.McwWaitReady(1)) << "the adapter awaited every word";
  }
  {
    Adapter& a = Open("93C66", 8, false);
    a.WriteMode(0x0101);
    const std::uint16_t ewen = static_cast<std::uint16_t>(Command(kEwen) >> (16 - f_));
    a.Write(Packet1(0x03, {static_cast<std::uint8_t>(ewen >> 8), static_cast<std::uint8_t>(ewen)}));
    const std::uint16_t w = static_cast<std::uint16_t>(Command(kWrite, 0x1FE) >> (16 - f_));
    a.Write(Packet1(0x0F, {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 0x01, 0x02, 0x03}));
    EXPECT_EQ(a.LastError(), 0);
    EXPECT_EQ(Image(0x1FE, 2), (Bytes{0x01, 0x02}));
    EXPECT_EQ(Image(0x000, 1), Bytes{0x03}) << "the address counts round";
  }
}

// A WRITE frame keeps the step (word or byte) of the packet that opened it:
// a later packet asking for the other step is refused whole, the frame is
// closed, and its further packets go nowhere, so no bytes held for half a
// step are carried into the other one.
TEST_P(McwTest, FastWriteFrameKeepsTheStepItOpenedWith) {
  struct Case {
    const char* what;
    bool org16;
    std::uint8_t open, other;
    Bytes written;  // at the frame's address once the frame is refused
  } cases[] = {
      {"x16 word steps, then byte steps", true, 0x01, 0x08, {0xFF, 0xFF}},
      {"x8 byte steps, then word steps", false, 0x09, 0x00, {0x11, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Adapter& a = Open("93C66", 8, c.org16);
    a.WriteMode(0x0101);
    const std::uint16_t ewen = static_cast<std::uint16_t>(Command(kEwen) >> (16 - f_));
    a.Write(Packet1(0x03, {static_cast<std::uint8_t>(ewen >> 8), static_cast<std::uint8_t>(ewen)}));
    const std::uint16_t w = static_cast<std::uint16_t>(Command(kWrite, 0x10) >> (16 - f_));
    a.Write(Packet1(c.open, {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 0x11}));
    a.Write(Packet1(c.other, Pattern(60)));
    EXPECT_EQ(a.LastError(), sim::kErrMalformed);
    a.Write(Packet1(static_cast<std::uint8_t>(c.other | 0x06), Pattern(8)));
    EXPECT_EQ(a.LastError(), 0) << "the rest of the refused frame is dropped quietly";
    const std::size_t at = c.org16 ? 0x20 : 0x10;
    EXPECT_EQ(Image(at, 2), c.written);
    EXPECT_EQ(Image(at + 2, 60), Bytes(60, 0xFF));

    // The next frame opens afresh.
    a.Write(Packet1(static_cast<std::uint8_t>(c.open | 0x06),
                    {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 0x5A, 0xA5}));
    EXPECT_EQ(a.LastError(), 0);
    EXPECT_EQ(Image(at, 2), (Bytes{0x5A, 0xA5}));
  }
}

TEST_P(McwTest, PowerOffDropsTheWriteEnable) {
  Adapter& a = Open("93C66", 8);
  Frame(Command(kEwen));
  a.Out(0xC2, 0);
  a.Out(0xC2, 3);
  Frame(Command(kWrite, 0), {0x00, 0x00});
  EXPECT_TRUE(a.McwWaitReady(1));
  EXPECT_EQ(Image(0, 2), Bytes(2, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Via, McwTest, ::testing::ValuesIn(Transports()), ViaName<::testing::TestParamInfo<Via>>);

}  // namespace
}  // namespace simtest
