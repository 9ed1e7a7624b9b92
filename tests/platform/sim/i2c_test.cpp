// 24xx chips on the simulated I2C bus, with the sequences of the I2C
// plug-in: start, control and address bytes, data, acknowledge queries,
// stop, acknowledge polling.
#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "chip_fixture.h"

namespace simtest {
namespace {

using sim::Bus;
using win32::clock::SleepMs;

class I2cTest : public ChipTest {
 protected:
  I2cTest() : ChipTest(Bus::I2C) {}
  Adapter& Open(const std::string& chip, std::uint16_t pins = 0x00) { return Plug(chip, pins); }

  // MultiWrite: start, address bytes, data if acknowledged, ack query, stop.
  bool Write(const Bytes& address, const Bytes& data) {
    Adapter& a = *adapter_;
    a.Start();
    a.Write(address);
    const bool acked = a.Ack() != 0;
    if (acked) a.Write(data);
    a.Ack();
    a.Stop();
    return acked;
  }
  // MultiRead: dummy write of the address, repeated start, control | 1, read.
  Bytes Read(const Bytes& address, std::uint16_t n) {
    Adapter& a = *adapter_;
    a.Start();
    a.Write(address);
    if (a.Ack() == 0) return {};
    a.Start();
    a.Write({static_cast<std::uint8_t>(address[0] | 1)});
    a.Ack();
    Bytes b = a.Read(n);
    a.Stop();
    return b;
  }
  // MultiWaitDone: polls of start + 0xA0 with 1 ms between; the polls it took.
  int Polls(int count) {
    Adapter& a = *adapter_;
    for (int i = 1; i <= count; ++i) {
      a.Start();
      a.Write({0xA0});
      if (a.Ack() != 0) {
        a.Stop();
        return i;
      }
      SleepMs(1);
    }
    return -1;
  }
};

TEST_P(I2cTest, PageWriteWrapsAndAcknowledgePollingWaitsItOut) {
  Open("24C256");  // 64-byte pages, two address bytes
  const Bytes data = Pattern(8);
  ASSERT_TRUE(Write({0xA0, 0x00, 0x3C}, data));
  // A poll costs its requests (a frame for each control request, a share of
  // one for the bulk byte) and a 1 ms pause.
  const int polls = Polls(20);
  EXPECT_GE(polls, 2) << "no acknowledge during the 5 ms write cycle";
  EXPECT_LE(polls, 3);
  EXPECT_EQ(Image(0x3C, 4), Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(Image(0x00, 4), Bytes(data.begin() + 4, data.end())) << "wrapped to the page start";
  EXPECT_EQ(Image(0x40, 1), Bytes{0xFF});
  EXPECT_EQ(Read({0xA0, 0x00, 0x3C}, 4), Bytes(data.begin(), data.begin() + 4));
}

TEST_P(I2cTest, BlockBitsInTheControlByte) {
  struct Case {
    const char* chip;
    Bytes address;
    std::size_t offset;
  } cases[] = {
      {"24C04", {0xA2, 0xFF}, 0x1FF},          // A8 in bit 1
      {"24C16", {0xAE, 0xAB}, 0x7AB},          // A10..A8 in bits 3..1
      {"24C1024", {0xA2, 0xAB, 0xCD}, 0x1ABCD},  // A16 in bit 1
      {"24C02", {0xA0, 0x7F}, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Open(c.chip);
    ASSERT_TRUE(Write(c.address, {0x5A}));
    ASSERT_GT(Polls(20), 0);
    EXPECT_EQ(Image(c.offset, 1), Bytes{0x5A});
    EXPECT_EQ(Read(c.address, 1), Bytes{0x5A});
  }
}

TEST_P(I2cTest, AddressPinsComeFromThePortWord) {
  Adapter& a = Open("24C02", 0x08);  // PinMask bit 0: A0 high
  a.Start();
  a.Write({0xA0});
  EXPECT_EQ(a.Ack(), 0);
  a.Stop();
  EXPECT_TRUE(Write({0xA2, 0x10}, {0x77}));
  SleepMs(6);
  EXPECT_EQ(Image(0x10, 1), Bytes{0x77});
}

TEST_P(I2cTest, SequentialReadRollsOverAndEndsAtTheLastByte) {
  Adapter& a = Open("24C02");
  ASSERT_TRUE(sim::PokeImage("a", Bus::I2C, 0, {0x10, 0x11}));
  ASSERT_TRUE(sim::PokeImage("a", Bus::I2C, 0xFE, {0xEE, 0xEF}));
  EXPECT_EQ(Read({0xA0, 0xFE}, 4), (Bytes{0xEE, 0xEF, 0x10, 0x11}));
  // The adapter does not acknowledge the last armed byte: the chip lets go.
  a.Start();
  a.Write({0xA0, 0x00});
  a.Start();
  a.Write({0xA1});
  EXPECT_EQ(a.Read(1), Bytes{0x10});
  EXPECT_EQ(a.Read(1), Bytes{0xFF});
  a.Stop();
  // With nothing on the bus a read answers 0xFF and nothing acknowledges.
  sim::SetChipAbsent("a", Bus::I2C, true);
  EXPECT_TRUE(Read({0xA0, 0x00}, 1).empty());
}

TEST_P(I2cTest, ProtectCommandMakesTheLowerHalfReadOnly) {
  Adapter& a = Open("34C02");
  a.Start();
  a.Write({0x60, 0x00, 0x00});
  EXPECT_NE(a.Ack(), 0);
  a.Stop();
  ASSERT_GT(Polls(20), 0);
  EXPECT_EQ(sim::ReadRegisters("a", Bus::I2C), Bytes{0x01});

  a.Start();
  a.Write({0xA0, 0x10, 0x55});
  EXPECT_EQ(a.Ack(), 0) << "data for the protected half are not acknowledged";
  a.Stop();
  EXPECT_TRUE(Write({0xA0, 0x80}, {0x66}));
  ASSERT_GT(Polls(20), 0);
  EXPECT_EQ(Image(0x10, 1), Bytes{0xFF});
  EXPECT_EQ(Image(0x80, 1), Bytes{0x66});

  a.Start();
  a.Write({0x60});
  EXPECT_EQ(a.Ack(), 0) << "protection is permanent and cannot be set twice";
  a.Stop();

  Open("24C02");
  adapter_->Start();
  adapter_->Write({0x60});
  EXPECT_EQ(adapter_->Ack(), 0) << "a part without the command ignores it";
  adapter_->Stop();
}

TEST_P(I2cTest, FastWritePacketsFrameTheTransferAndPollTheWriteCycle) {
  Adapter& a = Open("24C256");
  a.WriteMode(0x0101);
  // 57 data bytes at 0x0000: one packet [64][0x0D][60][0].
  Bytes payload{0xA0, 0x00, 0x00};
  const Bytes first = Pattern(57, 1);
  payload.insert(payload.end(), first.begin(), first.end());
  Bytes single = Packet1(0x0D, payload);
  ASSERT_EQ(Bytes(single.begin(), single.begin() + 4), (Bytes{64, 0x0D, 60, 0}));
  a.Write(single);
  // 58 at 0x0040, straight after: [64][0x09][60][0] then [5][0x0C][1][0].
  const Bytes second = Pattern(58, 2);
  payload = {0xA0, 0x00, 0x40};
  payload.insert(payload.end(), second.begin(), second.begin() + 57);
  a.Write(Packet1(0x09, payload));
  a.Write(Packet1(0x0C, {second[57]}));
  EXPECT_EQ(a.LastError(), 0);
  a.WriteMode(0x0100);
  EXPECT_EQ(Image(0x00, 57), first);
  EXPECT_EQ(Image(0x40, 58), second);
  EXPECT_EQ(Polls(1), 1) << "the adapter polled until the last write cycle ended";

  // A 128-byte page of a 24C512: first, middle, last.
  Open("24C512");
  adapter_->WriteMode(0x0101);
  const Bytes page = Pattern(128, 3);
  payload = {0xA0, 0x01, 0x00};
  payload.insert(payload.end(), page.begin(), page.end());
  const std::vector<Bytes> packets = FastWritePackets(payload, 0x09, 0x00, 0x0C);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ((Bytes{packets[1][1], packets[2][0], packets[2][1]}), (Bytes{0x00, 15, 0x0C}));
  for (const Bytes& p : packets) adapter_->Write(p);
  EXPECT_EQ(adapter_->LastError(), 0);
  EXPECT_EQ(Image(0x100, 128), page);
}

TEST_P(I2cTest, PacketFailuresSetTheLastError) {
  Adapter& a = Open("34C02");
  a.Start();
  a.Write({0x60, 0x00, 0x00});
  a.Stop();
  ASSERT_GT(Polls(20), 0);
  a.WriteMode(0x0101);
  a.Write(Packet1(0x0D, {0xA0, 0x10, 0x01, 0x02}));
  EXPECT_EQ(a.LastError(), sim::kErrNoAck);
  a.Write(Packet1(0x0D, {0xA0, 0x90, 0x01, 0x02}));
  EXPECT_EQ(a.LastError(), 0);
  EXPECT_EQ(Image(0x90, 2), (Bytes{0x01, 0x02}));

  sim::SetChipAbsent("a", Bus::I2C, true);
  a.Write(Packet1(0x09, {0xA0, 0x90, 0x03}));
  EXPECT_EQ(a.LastError(), sim::kErrReadyTimeout) << "acknowledge polling gave up";
  a.Write(Packet1(0x0C, {0x04}));
  EXPECT_EQ(a.LastError(), 0) << "the rest of a failed frame is dropped quietly";
}

INSTANTIATE_TEST_SUITE_P(Via, I2cTest, ::testing::ValuesIn(Transports()), ViaName<::testing::TestParamInfo<Via>>);

}  // namespace
}  // namespace simtest
