// The I2C protocol of QELI2C.so on simulated 24xx chips: control and
// address bytes, read, write, acknowledge polling, the fast-write packets,
// the protect command, and what bad input and a silent chip get.
#include <algorithm>

#include "tests/plugin/i2c/qeli2c_fixture.h"
#include "tests/plugin/ini_fixture.h"

using namespace plugin_test;

namespace {

class I2cBus : public I2cTest {};

// Writes data page by page with MultiWrite and MultiWaitDone (mode 0) or
// FastWrite (mode 1), then reads it back in ReadSize chunks in write mode 0.
void WriteAndReadBack(PluginLibrary& lib, int n, const DeviceRecord& r, int mode, const Bytes& data) {
  ASSERT_EQ(lib.SetWriteMode(n, mode), 1);
  for (int a = 0; a < r.RomSize; a += r.PageSize) {
    if (mode == 0) {
      ASSERT_EQ(lib.MultiWrite(n, a, data.data() + a, r.PageSize), r.PageSize) << a;
      ASSERT_EQ(lib.MultiWaitDone(n, r.WriteTime + 5), 1) << a;
    } else {
      ASSERT_EQ(lib.FastWrite(n, a, data.data() + a, r.PageSize), r.PageSize) << a;
    }
  }
  ASSERT_EQ(lib.SetWriteMode(n, 0), 1);
  Bytes back(r.RomSize, 0);
  for (int a = 0; a < r.RomSize; a += r.ReadSize)
    ASSERT_EQ(lib.MultiRead(n, a, back.data() + a, r.ReadSize), r.ReadSize) << a;
  EXPECT_EQ(back, data);
}

}  // namespace

TEST_F(I2cBus, ControlAndAddressBytes) {
  Start({I2cAdapter("c0", "24C04"), I2cAdapter("c1", "24C64"), I2cAdapter("c2", "24C16"),
         I2cAdapter("c3", "24C02")});
  TempFolder folder;
  const std::string ini = folder.Write("bytes.ini",
                                       "[A8]\nRomSize=512\nAdrMask=0xFF\nA0Bit=8\n"
                                       "[Wide]\nRomSize=8K\nAdrBitLen=16\n"
                                       "[Blocks]\nRomSize=2K\nAdrMask=0xFF\nA0Bit=8\nA1Bit=9\nA2Bit=10\n"
                                       "[Command]\nRomSize=256\nWriteCommand=0xB0\n");
  const struct {
    int n;
    const char* id;
    const char* chip;
    int address;
    const char* bytes;    // control and address bytes
    const char* control;  // the read control byte, "" when the chip did not answer
  } cases[] = {
      {0, "c0", "A8", 0x1FF, "A2 FF", "A3"},
      {1, "c1", "Wide", 0x1234, "A0 12 34", "A1"},
      {2, "c2", "Blocks", 0x5A3, "AA A3", "AB"},
      {3, "c3", "Command", 0x10, "B0 10", ""},
      {3, "c3", "Command", 0xE3, "B0 E3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.address));
    Select(ini, c.chip);
    PowerOn(c.n, c.id);
    const Bytes image = Pattern(sim::ImageSize(c.id, sim::Bus::I2C), c.n);
    ASSERT_TRUE(sim::PokeImage(c.id, sim::Bus::I2C, 0, image));
    unsigned char b = 0;
    const bool answers = *c.control != '\0';
    EXPECT_EQ(i2c_.MultiRead(c.n, c.address, &b, 1), answers ? 1 : 0);
    const auto lines = Traffic(c.id);
    if (answers) {
      EXPECT_EQ(b, image[c.address]);
      EXPECT_EQ(lines, (std::vector<std::string>{"40 B8 0000 0000", "OUT 01 " + std::string(c.bytes),
                                                 "C0 BA 0000 0000 [2] -> 01 00", "40 B8 0000 0000",
                                                 "OUT 01 " + std::string(c.control), "C0 BA 0000 0000 [2] -> 01 00",
                                                 "40 B6 0001 0000", "IN 82 [1] -> " + Hex(Bytes{image[c.address]}),
                                                 "40 B9 0000 0000"}));
    } else {
      // Not acknowledged: the read ends there, without a stop.
      EXPECT_EQ(lines, (std::vector<std::string>{"40 B8 0000 0000", "OUT 01 " + std::string(c.bytes),
                                                 "C0 BA 0000 0000 [2] -> 00 00"}));
    }
    ASSERT_EQ(i2c_.MultiSetPower(c.n, 0), 1);
  }
}

TEST_F(I2cBus, BlockBitsReachTheirBlock) {
  Start({I2cAdapter("b0", "24C16")});
  Select(DistIni("Microchip"), "24LC16B");
  PowerOn(0, "b0");
  const Bytes before = sim::ReadImage("b0", sim::Bus::I2C);
  const unsigned char v[2] = {0x12, 0x34};
  ASSERT_EQ(i2c_.MultiWrite(0, 0x5A3, v, 2), 2);
  ASSERT_EQ(i2c_.MultiWaitDone(0, 10), 1);
  Bytes expected = before;
  expected[0x5A3] = 0x12;
  expected[0x5A4] = 0x34;
  EXPECT_EQ(sim::ReadImage("b0", sim::Bus::I2C), expected) << "block 5, nothing else";
  EXPECT_EQ(i2c_.ReadWord(0x5A3), 0x3412);
}

TEST_F(I2cBus, WholeChipInBothWriteModes) {
  Start({I2cAdapter("w0", "24C01"), I2cAdapter("w1", "24C16"), I2cAdapter("w2", "24C64"),
         I2cAdapter("w3", "24C1024"), I2cAdapter("w4", "34C02")});
  const struct {
    const char* maker;
    const char* chip;
  } chips[] = {{"Microchip", "24LC01B"}, {"Microchip", "24LC16B"}, {"Atmel", "AT24C64"}, {"Atmel", "AT24C1024B"},
               {"Atmel", "AT34C02"}};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(chips[n].chip);
    const std::string id = "w" + std::to_string(n);
    Select(DistIni(chips[n].maker), chips[n].chip);
    DeviceRecord r{};
    ASSERT_EQ(i2c_.GetDeviceParam(&r, sizeof r), 84);
    ASSERT_EQ(static_cast<std::size_t>(r.RomSize), sim::ImageSize(id, sim::Bus::I2C));
    ASSERT_EQ(i2c_.MultiSetPower(n, 1), 1);
    for (int mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(mode);
      const Bytes data = Pattern(r.RomSize, 10 * n + mode);
      WriteAndReadBack(i2c_, n, r, mode, data);
      EXPECT_EQ(sim::ReadImage(id, sim::Bus::I2C), data);
      sim::AdapterState s;
      ASSERT_TRUE(sim::GetState(id, &s));
      EXPECT_EQ(s.lastError, 0);
    }
    ASSERT_EQ(i2c_.MultiSetPower(n, 0), 1);
  }
}

TEST_F(I2cBus, FastWritePackets) {
  Start({I2cAdapter("f0", "24C512")});
  Select(DistIni("Microchip"), "24LC512");
  PowerOn(0, "f0");
  ASSERT_EQ(i2c_.SetWriteMode(0, 1), 1);
  sim::ClearLog("f0");
  const Bytes data = Pattern(58, 3);
  // Control byte and two address bytes fill the first packet with 57 bytes.
  ASSERT_EQ(i2c_.FastWrite(0, 0x100, data.data(), 57), 57);
  EXPECT_EQ(Traffic("f0"), std::vector<std::string>{"OUT 01 40 0D 3C 00 A0 01 00 " + Hex(Bytes(data.begin(), data.begin() + 57))})
      << "no start, stop or acknowledge requests around the packets";
  sim::ClearLog("f0");
  ASSERT_EQ(i2c_.FastWrite(0, 0x200, data.data(), 58), 58);
  EXPECT_EQ(Traffic("f0"), (std::vector<std::string>{"OUT 01 40 09 3C 00 A0 02 00 " + Hex(Bytes(data.begin(), data.begin() + 57)),
                                                     "OUT 01 05 0C 01 00 " + Hex(Bytes(data.begin() + 57, data.end()))}));
  EXPECT_EQ(sim::ReadImage("f0", sim::Bus::I2C, 0x100, 57), Bytes(data.begin(), data.begin() + 57));
  EXPECT_EQ(sim::ReadImage("f0", sim::Bus::I2C, 0x200, 58), data);

  // Three packets: the middle one has no flags.
  sim::ClearLog("f0");
  const Bytes page = Pattern(128, 4);
  ASSERT_EQ(i2c_.FastWrite(0, 0x300, page.data(), 128), 128);
  const auto out = BulkOut("f0");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(StartsWith(out[0], "40 09 3C 00 A0 03 00")) << out[0];
  EXPECT_TRUE(StartsWith(out[1], "40 00 3C 00")) << out[1];
  EXPECT_TRUE(StartsWith(out[2], "0F 0C 0B 00")) << out[2];
  EXPECT_EQ(sim::ReadImage("f0", sim::Bus::I2C, 0x300, 128), page);

  // A packet the driver refused fails the write.
  sim::FailRequests("f0", 1, usb::Status::Stall, -1, 0x01);
  EXPECT_EQ(i2c_.FastWrite(0, 0x400, page.data(), 128), 0);
}

TEST_F(I2cBus, AcknowledgePolling) {
  Start({I2cAdapter("k0", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  PowerOn(0, "k0");
  const unsigned char v[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  // The chip is silent while its write cycle runs: start and poll byte
  // until it answers, then a stop.
  ASSERT_EQ(i2c_.MultiWrite(0, 0x20, v, 8), 8);
  sim::ClearLog("k0");
  ASSERT_EQ(i2c_.MultiWaitDone(0, 20), 1);
  auto lines = Traffic("k0");
  const int polls = Count(lines, "OUT 01 A0");
  EXPECT_EQ(Count(lines, "40 B8"), polls);
  EXPECT_EQ(static_cast<int>(lines.size()), 3 * polls + 1);
  EXPECT_EQ(lines.back(), "40 B9 0000 0000") << "a stop after the acknowledged poll only";
  EXPECT_EQ(Count(lines, "40 B9"), 1);

  // A chip that stays busy: count polls, then 0, and no stop after the last.
  const struct {
    int count;
    int polls;
  } cases[] = {{5, 5}, {1, 1}, {0, 1}, {-3, 1}};
  sim::SetChipStuckBusy("k0", sim::Bus::I2C, true);
  for (const auto& c : cases) {
    sim::ClearLog("k0");
    EXPECT_EQ(i2c_.MultiWaitDone(0, c.count), 0) << c.count;
    lines = Traffic("k0");
    EXPECT_EQ(Count(lines, "OUT 01 A0"), c.polls) << c.count;
    EXPECT_EQ(Count(lines, "40 B9"), 0) << c.count;
  }
  sim::SetChipStuckBusy("k0", sim::Bus::I2C, false);

  // The polls address the chip of the last write, not the settings since.
  ASSERT_EQ(i2c_.SetSetting(",,,174"), 1);
  sim::ClearLog("k0");
  EXPECT_EQ(i2c_.WaitDone(3), 1);
  EXPECT_EQ(BulkOut("k0"), std::vector<std::string>{"A0"});

  // A failed acknowledge request is no acknowledge.
  sim::FailRequests("k0", 1, usb::Status::Stall, 0xBA);
  EXPECT_EQ(i2c_.MultiWaitDone(0, 1), 0);
  ASSERT_EQ(i2c_.SetSetting(",,,160"), 1);
  sim::FailRequests("k0", 1, usb::Status::Stall, 0xBA);
  unsigned char b[4];
  EXPECT_EQ(i2c_.MultiRead(0, 0, b, 4), 0);
  sim::FailRequests("k0", 1, usb::Status::Stall, 0xBA);
  EXPECT_EQ(i2c_.MultiWrite(0, 0, v, 4), 0);
}

TEST_F(I2cBus, ProtectCommand) {
  Start({I2cAdapter("s0", "34C02"), I2cAdapter("s1", "34C02")});
  Select(DistIni("Atmel"), "AT34C02");
  ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
  ASSERT_EQ(i2c_.MultiSetPower(1, 1), 1);
  ASSERT_EQ(i2c_.SetWriteMode(1, 1), 1);
  sim::ClearLog("s0");
  sim::ClearLog("s1");

  // Read and write of the register have nothing to do on these chips.
  for (int type : {0, 2}) EXPECT_EQ(i2c_.MultiSecurityControl(0, type, 0x55), 1) << type;
  EXPECT_EQ(i2c_.MultiSecurityControl(0, 1, 0), 1);
  for (int type : {4, -1}) EXPECT_EQ(i2c_.MultiSecurityControl(0, type, 0), 0) << type;
  EXPECT_EQ(i2c_.MultiSecurityControl(10, 3, 0), 0);
  EXPECT_TRUE(Traffic("s0").empty());

  const std::vector<std::string> protect = {"40 B8 0000 0000", "OUT 01 60 00 00", "C0 BA 0000 0000 [2] -> 01 00",
                                            "40 B9 0000 0000"};
  EXPECT_EQ(i2c_.MultiSecurityControl(0, 3, 0), 1);
  EXPECT_EQ(Traffic("s0"), protect);
  // In write mode 1 the command goes in write mode 0, and the mode comes back.
  EXPECT_EQ(i2c_.MultiSecurityControl(1, 1, 0), 1);
  EXPECT_EQ(Traffic("s1"), (std::vector<std::string>{"40 C4 0100 0000", "40 C4 0101 0000"}));
  sim::ClearLog("s1");
  EXPECT_EQ(i2c_.MultiSecurityControl(1, 3, 0), 1);
  auto expected = protect;
  expected.insert(expected.begin(), "40 C4 0100 0000");
  expected.push_back("40 C4 0101 0000");
  EXPECT_EQ(Traffic("s1"), expected);
  ASSERT_EQ(i2c_.SetWriteMode(1, 0), 1);

  // The lower half is protected for good: its writes fail and change
  // nothing; the upper half still takes data.
  for (int n = 0; n < 2; ++n) {
    const std::string id = "s" + std::to_string(n);
    ASSERT_EQ(i2c_.MultiWaitDone(n, 20), 1);
    const Bytes before = sim::ReadImage(id, sim::Bus::I2C);
    const Bytes data = Pattern(16, 9);
    EXPECT_EQ(i2c_.MultiWrite(n, 0x40, data.data(), 16), 0) << id;
    i2c_.MultiWaitDone(n, 20);
    EXPECT_EQ(sim::ReadImage(id, sim::Bus::I2C), before) << id;
    EXPECT_EQ(i2c_.MultiWrite(n, 0x80, data.data(), 16), 16) << id;
    ASSERT_EQ(i2c_.MultiWaitDone(n, 20), 1);
    EXPECT_EQ(sim::ReadImage(id, sim::Bus::I2C, 0x80, 16), data) << id;
  }
  // Protecting again: the chip no longer answers the command; still 1.
  EXPECT_EQ(i2c_.MultiSecurityControl(0, 3, 0), 1);
}

TEST_F(I2cBus, BadInputTouchesNothing) {
  Start({I2cAdapter("x0", "24C02"), I2cAdapter("x1", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  const Bytes image = Pattern(256, 7);
  for (const char* id : {"x0", "x1"}) ASSERT_TRUE(sim::PokeImage(id, sim::Bus::I2C, 0, image));
  PowerOn(0, "x0");
  ASSERT_EQ(i2c_.MultiSetPower(1, 1), 1);
  sim::ClearLog("x1");
  Bytes b(16, 0);
  const Bytes data = Pattern(16, 8);

  // Past the end, negative, empty, no buffer, bad adapter: 0 and no traffic.
  const struct {
    int n, address, length;
    bool buffer;
  } bad[] = {{0, 256, 1, true}, {0, 1000, 8, true}, {0, -1, 4, true}, {0, 0, -4, true},
             {0, 0, 0, true},   {0, 0, 4, false},   {10, 0, 4, true}, {-1, 0, 4, true}};
  for (int mode = 0; mode < 2; ++mode) {
    ASSERT_EQ(i2c_.SetWriteMode(0, mode), 1);
    sim::ClearLog("x0");
    for (const auto& c : bad) {
      SCOPED_TRACE(std::to_string(c.n) + "," + std::to_string(c.address) + "," + std::to_string(c.length));
      EXPECT_EQ(i2c_.MultiRead(c.n, c.address, c.buffer ? b.data() : nullptr, c.length), 0);
      EXPECT_EQ(i2c_.MultiWrite(c.n, c.address, c.buffer ? data.data() : nullptr, c.length), 0);
      EXPECT_EQ(i2c_.FastWrite(c.n, c.address, c.buffer ? data.data() : nullptr, c.length), 0);
    }
    EXPECT_TRUE(Traffic("x0").empty()) << mode;
  }
  ASSERT_EQ(i2c_.SetWriteMode(0, 0), 1);
  EXPECT_EQ(i2c_.MultiWaitDone(10, 5), 0);
  EXPECT_EQ(i2c_.MultiSetPower(-1, 1), 0);
  EXPECT_EQ(i2c_.ReadByte(256), -1);
  EXPECT_EQ(i2c_.WriteByte(256, 0), 0);

  // Across the end: cut to the chip (the address would wrap to 0).
  EXPECT_EQ(i2c_.MultiRead(0, 250, b.data(), 16), 6);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes(image.begin() + 250, image.end()));
  EXPECT_EQ(i2c_.MultiWrite(0, 252, data.data(), 8), 4);
  ASSERT_EQ(i2c_.MultiWaitDone(0, 20), 1);
  Bytes expected = image;
  std::copy(data.begin(), data.begin() + 4, expected.begin() + 252);
  EXPECT_EQ(sim::ReadImage("x0", sim::Bus::I2C), expected);

  // Exports without I2C function.
  sim::ClearLog("x0");
  unsigned char id[16];
  EXPECT_EQ(i2c_.MultiChipErase(0), 0);
  EXPECT_EQ(i2c_.MultiSectorErase(0, 0), 0);
  EXPECT_EQ(i2c_.MultiReadId(0, id), 0);
  EXPECT_EQ(i2c_.MultiWriteControl(0, 0), 1);
  EXPECT_EQ(i2c_.MultiWriteControl(0, 1), 1);
  EXPECT_EQ(i2c_.MultiWriteControl(0, 2), 0);
  EXPECT_EQ(i2c_.MultiWriteControl(0, -1), 0);
  EXPECT_EQ(i2c_.WriteControl(1), 1);
  EXPECT_EQ(i2c_.MultiWriteControl(10, 1), 0);
  EXPECT_TRUE(Traffic("x0").empty());

  // A chip that does not answer: failure values, bounded polling.
  sim::SetChipAbsent("x0", sim::Bus::I2C, true);
  EXPECT_EQ(i2c_.MultiRead(0, 0, b.data(), 4), 0);
  EXPECT_EQ(i2c_.MultiWrite(0, 0, data.data(), 4), 0);
  EXPECT_EQ(i2c_.FastWrite(0, 0, data.data(), 4), 0);
  EXPECT_EQ(i2c_.MultiWaitDone(0, 3), 0);
  EXPECT_EQ(i2c_.ReadByte(0), -1);
  sim::SetChipAbsent("x0", sim::Bus::I2C, false);
  EXPECT_EQ(sim::ReadImage("x0", sim::Bus::I2C), expected);
  EXPECT_EQ(sim::ReadImage("x1", sim::Bus::I2C), image);
  EXPECT_TRUE(Traffic("x1").empty()) << "the other adapter saw nothing";
}

TEST_F(I2cBus, AFullAddressMaskKeepsEveryAddressBit) {
  Start({I2cAdapter("m0", "24C64")});
  TempFolder folder;
  Select(folder.Write("mask.ini", "[Masked]\nRomSize=8K\nPageSize=32\nAdrBitLen=16\nAdrMask=0xFFFFFFFF\n"), "Masked");
  PowerOn(0, "m0");
  ASSERT_TRUE(sim::FillImage("m0", sim::Bus::I2C, 0xFF));
  const Bytes page = Pattern(32, 5);
  ASSERT_EQ(i2c_.MultiWrite(0, 0x100, page.data(), 32), 32);
  ASSERT_EQ(i2c_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(sim::ReadImage("m0", sim::Bus::I2C, 0x100, 32), page);
  EXPECT_EQ(sim::ReadImage("m0", sim::Bus::I2C, 0, 32), Bytes(32, 0xFF));
}

TEST_F(I2cBus, PollingAddressesTheChipTheWriteWentTo) {
  Start({I2cAdapter("a0", "24C02"), I2cAdapter("a1", "24C02"), I2cAdapter("a2", "24C16")});
  TempFolder folder;
  // PinMask bit 0 drives the A0 pin high: that chip answers at 0xA2.
  const std::string ini = folder.Write("pins.ini",
                                       "[Pins0]\nRomSize=256\nPageSize=8\nWriteTime=5\n"
                                       "[Pins1]\nDefault=Pins0\nPinMask=1\n"
                                       "[Blocks]\nRomSize=2K\nPageSize=16\nAdrMask=0xFF\nA0Bit=8\nA1Bit=9\nA2Bit=10\n");
  const struct {
    int n;
    const char* id;
    const char* chip;
    const char* setting;  // the device address byte
    int address;
    const char* poll;     // the byte the polls send
  } cases[] = {
      {0, "a0", "Pins0", ",,,160", 0x20, "A0"},  // at 0xA0, as ever
      {1, "a1", "Pins1", ",,,162", 0x20, "A2"},
      {2, "a2", "Blocks", ",,,160", 0x5A3, "AA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Select(ini, c.chip);
    ASSERT_EQ(i2c_.SetSetting(c.setting), 1);
    PowerOn(c.n, c.id);
    const Bytes data = Pattern(8, c.n);
    ASSERT_EQ(i2c_.MultiWrite(c.n, c.address, data.data(), 8), 8);
    sim::ClearLog(c.id);
    ASSERT_EQ(i2c_.MultiWaitDone(c.n, 20), 1);
    const auto polls = BulkOut(c.id);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls, std::vector<std::string>(polls.size(), c.poll));
    EXPECT_LT(polls.size(), 20u) << "the chip answered once its write cycle was over";
    EXPECT_EQ(sim::ReadImage(c.id, sim::Bus::I2C, c.address, 8), data);
    ASSERT_EQ(i2c_.MultiSetPower(c.n, 0), 1);
  }
  ASSERT_EQ(i2c_.SetSetting(",,,160"), 1);
}
