// SPI command words and packet streams as the bus receives them.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/spi/SpiCommand.h"

using namespace plugin;
using namespace plugin::spi;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sets only the three fields the command tests vary; the AAI tests set their extra fields on the
// returned copy.
stDeviceParam Device(int type, int romSize = 0, int adrBitLen = 8) {
  stDeviceParam d;
  d.DeviceType = type;
  d.RomSize = romSize;
  d.AdrBitLen = adrBitLen;
  return d;
}

// Runs a packet generator with a sink that copies each packet and always accepts it. EXPECT_TRUE
// rather than ASSERT lets the packets gathered so far still come back when the generator reports
// failure.
std::vector<Bytes> Collect(const std::function<bool(const PacketSink&)>& run) {
  std::vector<Bytes> packets;
  EXPECT_TRUE(run([&](const std::uint8_t* p, int n) {
    packets.emplace_back(p, p + n);
    return true;
  }));
  return packets;
}

}  // namespace

TEST(SpiCommand, BuildCommand) {
  const struct {
    stDeviceParam device;
    CommandKeys keys;
    int address;
    bool read;
    int command;
  } cases[] = {
      {Device(2), {3, -1}, 0x1FF, true, 0x0B},
      {Device(2), {3, -1}, 0x0FF, true, 0x03},
      {Device(2), {3, -1}, 0x1FF, false, 0x0A},
      {Device(2), {-1, -1}, 0x1FF, true, 0x03},
      {Device(2), {9, -1}, 0x1FF, true, 0x03},  // not an opcode bit
      // RomSize 1024: b = 9, word (3 << 7) | 0x15 = 0x0195, bytes swapped
      {Device(4, 1024), {}, 6, true, 0x9501},
      {Device(4, 1024), {}, 6, false, 0xA501},
      {Device(4, 16), {}, 2, true, (0x0115 & 0xFF) << 8 | 0x01},  // at least 8 bits
      {Device(3), {-1, 1}, 0x21, false, 0xA423},
      {Device(3), {-1, 1}, 0x20, false, 0xA420},
      {Device(3), {3, -1}, 0x1FF, true, 0xA9FF},
      {Device(7), {3, 1}, 0x1FF, true, 0},
  };
  // The streamed type and address name the failing case, since several cases share a device.
  for (const auto& c : cases)
    EXPECT_EQ(SpiBuildCommand(c.device, c.keys, c.address, c.read), c.command)
        << "type " << c.device.DeviceType << " address " << c.address;
}

// Each pair checks the returned byte count, then the bytes written. With the flag set, each sent
// byte is bit-reversed in place: 0x95 becomes 0xA9 and 0x01 becomes 0x80. Forty bits still yields
// only four bytes, and zero bits writes nothing.
TEST(SpiCommand, PutBitsSendsLowBytesMostSignificantFirst) {
  std::uint8_t b[4] = {};
  EXPECT_EQ(SpiPutBits(b, 0x123456, 24, false), 3);
  EXPECT_EQ(Bytes(b, b + 3), (Bytes{0x12, 0x34, 0x56}));
  EXPECT_EQ(SpiPutBits(b, 0x1FF, 9, false), 2);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0x01, 0xFF}));
  EXPECT_EQ(SpiPutBits(b, 0x9501, 16, true), 2);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0xA9, 0x80}));
  EXPECT_EQ(SpiPutBits(b, 0xAABBCCDD, 40, false), 4);
  EXPECT_EQ(SpiPutBits(b, 0, 0, false), 0);
}

// Type 3 swaps byte pairs and leaves an odd last byte as it is. Type 4 bit-reverses every byte, so
// 0x0F becomes 0xF0. Type 3 with the flag set reverses bits. Type 2 is left untouched.
TEST(SpiCommand, FixUpData) {
  Bytes pairs{0x11, 0x22, 0x33, 0x44, 0x55};
  FixUpData(Device(3), false, pairs.data(), 5);
  EXPECT_EQ(pairs, (Bytes{0x22, 0x11, 0x44, 0x33, 0x55}));
  Bytes bits{0x01, 0x80, 0x0F};
  FixUpData(Device(4), false, bits.data(), 3);
  EXPECT_EQ(bits, (Bytes{0x80, 0x01, 0xF0}));
  Bytes lsb{0x01};
  FixUpData(Device(3), true, lsb.data(), 1);
  EXPECT_EQ(lsb, Bytes{0x80});
  Bytes plain{0x01, 0x02};
  FixUpData(Device(2), false, plain.data(), 2);
  EXPECT_EQ(plain, (Bytes{0x01, 0x02}));
}

TEST(SpiCommand, FastWritePacketsSplitAtSixtyPayloadBytes) {
  const stDeviceParam d = Device(2, 1 << 20, 24);
  Bytes data(57);
  for (int i = 0; i < 57; ++i) data[i] = static_cast<std::uint8_t>(i);

  // The one-byte command and three address bytes plus 56 data bytes make 60 (0x3C), which fills a
  // single 64-byte packet behind its four leading bytes.
  auto one = Collect([&](const PacketSink& s) { return FastWritePackets(d, 0x02, 0x012345, data.data(), 56, s); });
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].size(), 64u);
  EXPECT_EQ(Bytes(one[0].begin(), one[0].begin() + 8), (Bytes{0x40, 0x07, 0x3C, 0x00, 0x02, 0x01, 0x23, 0x45}));
  EXPECT_EQ(Bytes(one[0].begin() + 8, one[0].end()), Bytes(data.begin(), data.begin() + 56));

  // Fifty-seven data bytes overflow 60 by one, so a second packet carries a count of 0x01 and the
  // single byte 56.
  auto two = Collect([&](const PacketSink& s) { return FastWritePackets(d, 0x02, 0, data.data(), 57, s); });
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(Bytes(two[0].begin(), two[0].begin() + 4), (Bytes{0x40, 0x01, 0x3C, 0x00}));
  EXPECT_EQ(two[1], (Bytes{0x05, 0x06, 0x01, 0x00, 56}));

  // Three packets: the middle one has no flags. Command set 4: two command
  // bytes in sending order, not bit-reversed, no address.
  Bytes big(150, 0xA5);
  // The two command bytes plus 150 data bytes make 152 = 60 + 60 + 32, so the last packet's count
  // reads 0x20.
  auto three = Collect([&](const PacketSink& s) {
    return FastWritePackets(Device(4, 1024), 0x9501, 0, big.data(), 150, s);
  });
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(Bytes(three[0].begin(), three[0].begin() + 6), (Bytes{0x40, 0x01, 0x3C, 0x00, 0x95, 0x01}));
  EXPECT_EQ(three[1][1], 0x00);
  EXPECT_EQ(Bytes(three[2].begin(), three[2].begin() + 4), (Bytes{0x24, 0x06, 0x20, 0x00}));

  // A refusing sink stops the stream.
  int sent = 0;
  // The first call evaluates 1 < 1, which is false, so the sink refuses the first packet. The
  // stream stops there and the call returns false.
  EXPECT_FALSE(FastWritePackets(d, 0x02, 0, big.data(), 150, [&](const std::uint8_t*, int) { return ++sent < 1; }));
  EXPECT_EQ(sent, 1);
}

TEST(SpiCommand, AaiPackets) {
  stDeviceParam d = Device(2, 2 << 20, 24);
  d.AAIPageSize = 2;
  d.AAICommand = 0xAD;
  d.AAIWriteTime = 0x0A;
  Bytes data(200);
  for (int i = 0; i < 200; ++i) data[i] = static_cast<std::uint8_t>(i);

  // The first packet starts with its own length (15), then 0x25, the AAI command, the write time
  // and the three address bytes, followed by the eight data bytes.
  auto small = Collect([&](const PacketSink& s) { return AaiPackets(d, 0x001000, data.data(), 8, s); });
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0], (Bytes{15, 0x25, 0xAD, 0x0A, 0x00, 0x10, 0x00, 0, 1, 2, 3, 4, 5, 6, 7}));

  // Each packet's first byte equals its size. Removing the seven-byte header from the first packet
  // and four bytes from each later one, then joining the rest, must give back all 200 bytes in
  // order.
  auto many = Collect([&](const PacketSink& s) { return AaiPackets(d, 0, data.data(), 200, s); });
  Bytes joined;
  for (std::size_t i = 0; i < many.size(); ++i) {
    const Bytes& p = many[i];
    ASSERT_LE(p.size(), 64u);
    EXPECT_EQ(p[0], p.size());
    EXPECT_EQ(p[1], i == 0 ? 0x25 : 0x20);
    EXPECT_EQ(p[2], 0xAD);
    joined.insert(joined.end(), p.begin() + (i == 0 ? 7 : 4), p.end());
  }
  EXPECT_EQ(joined, data);

  // A last step shorter than the step size is filled, nothing past data read.
  Bytes five{1, 2, 3, 4, 5};
  // With AAIPageSize 2, five bytes are padded to six with 0xFF, and one byte to two.
  auto odd = Collect([&](const PacketSink& s) { return AaiPackets(d, 0, five.data(), 5, s); });
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(Bytes(odd[0].begin() + 7, odd[0].end()), (Bytes{1, 2, 3, 4, 5, 0xFF}));
  Bytes one{9};
  auto shorter = Collect([&](const PacketSink& s) { return AaiPackets(d, 0, one.data(), 1, s); });
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(Bytes(shorter[0].begin() + 7, shorter[0].end()), (Bytes{9, 0xFF}));
}
