// The Microwire protocol of QELMCW.so on simulated 93xx chips: command
// frames, the range rule, word order, read, write and fast write in both
// organisations, erase all, ready polling, the protect register, and what
// bad input gets.
#include <algorithm>

#include "tests/plugin/ini_fixture.h"
#include "tests/plugin/mcw/qelmcw_fixture.h"

using namespace plugin_test;

namespace {

class McwBus : public McwTest {};

// Writes the whole chip in write mode 0 (one word per MultiWrite, then
// MultiWaitDone) or 1 (FastWrite in chunks), and reads it back in write
// mode 0.
void WriteAndReadBack(PluginLibrary& lib, int n, int mode, int unit, int writeTime, const Bytes& data) {
  const int size = static_cast<int>(data.size());
  ASSERT_EQ(lib.SetWriteMode(n, mode), 1);
  ASSERT_EQ(lib.MultiWriteControl(n, 1), 1);
  if (mode == 0) {
    for (int a = 0; a < size; a += unit) {
      ASSERT_EQ(lib.MultiWrite(n, a, data.data() + a, unit), unit) << a;
      ASSERT_EQ(lib.MultiWaitDone(n, writeTime), 1) << a;
    }
  } else {
    for (int a = 0; a < size; a += 64) ASSERT_EQ(lib.FastWrite(n, a, data.data() + a, 64), 64) << a;
  }
  ASSERT_EQ(lib.MultiWriteControl(n, 0), 1);
  ASSERT_EQ(lib.SetWriteMode(n, 0), 1);
  Bytes back(size, 0);
  for (int a = 0; a < size; a += 256) {
    const int chunk = std::min(256, size - a);
    ASSERT_EQ(lib.MultiRead(n, a, back.data() + a, chunk), chunk) << a;
  }
  EXPECT_EQ(back, data);
}

}  // namespace

TEST_F(McwBus, CommandFrames) {
  Start({McwAdapter("c0", "93C46"), McwAdapter("c1", "93C66"), McwAdapter("c2", "93C86")});
  const struct {
    int n;
    const char* id;
    const char* maker;
    const char* chip;
    int organisation;
    int address;
    const char* select;  // port word with chip select
    const char* frame;
  } cases[] = {
      {0, "c0", "Atmel", "AT93C46", kWordMode, 10, "0018", "01 85"},    // word 5, f = 10: 0x6140
      {0, "c0", "Atmel", "AT93C46", kByteMode, 0x7F, "0008", "03 7F"},  // f = 11: 0x6FE0
      {1, "c1", "Atmel", "AT93C66", kWordMode, 0x1FE, "0018", "06 FF"},  // word 0xFF, f = 12
      {2, "c2", "Microchip", "93LC86C", kByteMode, 0x7FF, "0008", "37 FF"},  // f = 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.address));
    Select(DistIni(c.maker), c.chip);
    const Bytes image = Pattern(sim::ImageSize(c.id, sim::Bus::MCW), c.n + 1);
    ASSERT_TRUE(sim::PokeImage(c.id, sim::Bus::MCW, 0, image));
    PowerOn(c.n, c.id, c.organisation);
    const int length = c.organisation == kWordMode ? 2 : 1;
    unsigned char b[2] = {};
    ASSERT_EQ(mcw_.MultiRead(c.n, c.address, b, length), length);
    // x16 words arrive high byte first, as the image keeps them.
    EXPECT_EQ(Bytes(b, b + length), Bytes(image.begin() + c.address, image.begin() + c.address + length));
    const std::string org = c.organisation == kWordMode ? "0010" : "0000";
    EXPECT_EQ(Traffic(c.id), (std::vector<std::string>{"40 C5 " + org + " 0000", "40 C5 " + std::string(c.select) + " 0000",
                                                       "OUT 01 " + std::string(c.frame),
                                                       "40 B6 000" + std::to_string(length) + " 0000",
                                                       "IN 82 [" + std::to_string(length) + "] -> " + Hex(Bytes(b, b + length)),
                                                       "40 C5 " + org + " 0000"}));
    ASSERT_EQ(mcw_.MultiSetPower(c.n, 0), 1);
  }

  // WRITE of word 0x3F in x16 on the 93C46: 0x5000 | 0x3F << 6 sent as 01 7F.
  Select(DistIni("Atmel"), "AT93C46");
  PowerOn(0, "c0", kWordMode);
  ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
  const unsigned char v[2] = {0xAB, 0xCD};
  sim::ClearLog("c0");
  ASSERT_EQ(mcw_.MultiWrite(0, 0x7E, v, 2), 2);
  EXPECT_EQ(BulkOut("c0"), (std::vector<std::string>{"01 7F", "AB CD"}));
  ASSERT_EQ(mcw_.MultiWaitDone(0, 10), 1);
  EXPECT_EQ(sim::ReadImage("c0", sim::Bus::MCW, 0x7E, 2), (Bytes{0xAB, 0xCD}));
}

TEST_F(McwBus, RangeRule) {
  Start({McwAdapter("r0", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  const Bytes image = Pattern(512, 2);
  ASSERT_TRUE(sim::PokeImage("r0", sim::Bus::MCW, 0, image));
  Bytes b(16, 0);
  const Bytes data = Pattern(16, 3);
  for (int organisation : {kWordMode, kByteMode}) {
    SCOPED_TRACE(organisation);
    PowerOn(0, "r0", organisation);
    const bool x16 = organisation == kWordMode;
    EXPECT_EQ(mcw_.MultiRead(0, 510, b.data(), 8), 2);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), Bytes(image.begin() + 510, image.end()));
    sim::ClearLog("r0");
    const struct {
      int address, length;
    } refused[] = {{512, 2}, {600, 2}, {-2, 2}, {0, -2}, {0, 0}};
    for (const auto& c : refused) {
      EXPECT_EQ(mcw_.MultiRead(0, c.address, b.data(), c.length), 0) << c.address << "," << c.length;
      EXPECT_EQ(mcw_.MultiWrite(0, c.address, data.data(), c.length), 0) << c.address << "," << c.length;
      EXPECT_EQ(mcw_.FastWrite(0, c.address, data.data(), c.length), 0) << c.address << "," << c.length;
    }
    // Odd word accesses: refused in x16 only.
    EXPECT_EQ(mcw_.MultiRead(0, 3, b.data(), 2), x16 ? 0 : 2);
    EXPECT_EQ(mcw_.MultiRead(0, 4, b.data(), 3), x16 ? 0 : 3);
    EXPECT_EQ(mcw_.MultiRead(0, 511, b.data(), 2), x16 ? 0 : 1);
    if (x16) {
      EXPECT_TRUE(Traffic("r0").empty());
    }
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
  EXPECT_EQ(sim::ReadImage("r0", sim::Bus::MCW), image);
}

TEST_F(McwBus, LittleEndianPairSwap) {
  Start({McwAdapter("e0", "93C66")});
  const Bytes data = {0x11, 0x22, 0x33, 0x44};
  const Bytes wireLe = {0x22, 0x11, 0x44, 0x33};
  for (const char* chip : {"AT93C66 LE", "AT93C66"}) {
    SCOPED_TRACE(chip);
    const bool little = std::string(chip).find("LE") != std::string::npos;
    const Bytes wire = little ? wireLe : data;
    Select(DistIni("Atmel"), chip);
    ASSERT_TRUE(sim::FillImage("e0", sim::Bus::MCW, 0xFF));
    PowerOn(0, "e0", kWordMode);
    ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
    // Write mode 0: one word per write, swapped on the wire.
    sim::ClearLog("e0");
    ASSERT_EQ(mcw_.MultiWrite(0, 8, data.data(), 2), 2);
    EXPECT_EQ(BulkOut("e0").back(), Hex(Bytes(wire.begin(), wire.begin() + 2)));
    ASSERT_EQ(mcw_.MultiWaitDone(0, 10), 1);
    // Write mode 1: the whole run in one packet.
    ASSERT_EQ(mcw_.SetWriteMode(0, 1), 1);
    sim::ClearLog("e0");
    ASSERT_EQ(mcw_.FastWrite(0, 0x20, data.data(), 4), 4);
    EXPECT_EQ(BulkOut("e0"), std::vector<std::string>{"0A 07 06 00 05 10 " + Hex(wire)});
    ASSERT_EQ(mcw_.SetWriteMode(0, 0), 1);
    EXPECT_EQ(sim::ReadImage("e0", sim::Bus::MCW, 8, 2), Bytes(wire.begin(), wire.begin() + 2));
    EXPECT_EQ(sim::ReadImage("e0", sim::Bus::MCW, 0x20, 4), wire);
    // Read swaps back.
    Bytes b(4, 0);
    ASSERT_EQ(mcw_.MultiRead(0, 0x20, b.data(), 4), 4);
    EXPECT_EQ(b, data);
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
  // x8 has no pairs to swap.
  Select(DistIni("Atmel"), "AT93C66 LE");
  PowerOn(0, "e0", kByteMode);
  ASSERT_TRUE(sim::PokeImage("e0", sim::Bus::MCW, 0x20, wireLe));
  Bytes b(4, 0);
  ASSERT_EQ(mcw_.MultiRead(0, 0x20, b.data(), 4), 4);
  EXPECT_EQ(b, wireLe);
}

TEST_F(McwBus, WholeChipInBothWriteModes) {
  Start({McwAdapter("w0", "93C46"), McwAdapter("w1", "93C86"), McwAdapter("w2", "93C56"),
         McwAdapter("w3", "93CS66")});
  const struct {
    const char* maker;
    const char* chip;
    int organisation;
  } chips[] = {{"Microchip", "93LC46B", kWordMode},
               {"Microchip", "93LC86C", kByteMode},
               {"Atmel", "AT93C56", kWordMode},
               {"National", "NM93CS66", kWordMode}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(chips[n].chip);
    const std::string id = "w" + std::to_string(n);
    Select(DistIni(chips[n].maker), chips[n].chip);
    DeviceRecord r{};
    ASSERT_EQ(mcw_.GetDeviceParam(&r, sizeof r), 84);
    ASSERT_EQ(static_cast<std::size_t>(r.RomSize), sim::ImageSize(id, sim::Bus::MCW));
    PowerOn(n, id, chips[n].organisation);
    const int unit = chips[n].organisation == kWordMode ? 2 : 1;
    for (int mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(mode);
      const Bytes data = Pattern(r.RomSize, 10 * n + mode);
      WriteAndReadBack(mcw_, n, mode, unit, r.WriteTime, data);
      EXPECT_EQ(sim::ReadImage(id, sim::Bus::MCW), data);
      sim::AdapterState s;
      ASSERT_TRUE(sim::GetState(id, &s));
      EXPECT_EQ(s.lastError, 0);
    }
    ASSERT_EQ(mcw_.MultiSetPower(n, 0), 1);
  }
}

TEST_F(McwBus, BothOrganisationsGiveTheSameBytes) {
  Start({McwAdapter("g0", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    // Written in one organisation, read in the other.
    for (int written : {kWordMode, kByteMode}) {
      const int read = written == kWordMode ? kByteMode : kWordMode;
      const Bytes data = Pattern(512, 20 + mode + written);
      PowerOn(0, "g0", written);
      WriteAndReadBack(mcw_, 0, mode, written == kWordMode ? 2 : 1, 10, data);
      PowerOn(0, "g0", read);
      ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
      PowerOn(0, "g0", read);
      Bytes back(512, 0);
      ASSERT_EQ(mcw_.MultiRead(0, 0, back.data(), 512), 512);
      EXPECT_EQ(back, data) << (written == kWordMode ? "x16 then x8" : "x8 then x16");
      ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
    }
  }
}

TEST_F(McwBus, OneWordPerWrite) {
  Start({McwAdapter("o0", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  const Bytes data = Pattern(8, 4);
  for (int organisation : {kWordMode, kByteMode}) {
    const int unit = organisation == kWordMode ? 2 : 1;
    ASSERT_TRUE(sim::FillImage("o0", sim::Bus::MCW, 0xFF));
    PowerOn(0, "o0", organisation);
    ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
    // The chip takes one word per WRITE frame; the write says how much.
    EXPECT_EQ(mcw_.MultiWrite(0, 0x40, data.data(), 8), unit);
    ASSERT_EQ(mcw_.MultiWaitDone(0, 10), 1);
    Bytes expected(8, 0xFF);
    std::copy(data.begin(), data.begin() + unit, expected.begin());
    EXPECT_EQ(sim::ReadImage("o0", sim::Bus::MCW, 0x40, 8), expected);
    // The fast write in mode 0 is the same write followed by the wait.
    EXPECT_EQ(mcw_.FastWrite(0, 0x80, data.data(), 8), unit);
    EXPECT_EQ(sim::ReadImage("o0", sim::Bus::MCW, 0x80, 8), expected);
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
}

TEST_F(McwBus, FastWritePackets) {
  Start({McwAdapter("f0", "93C86")});
  Select(DistIni("Microchip"), "93LC86C");
  const Bytes data = Pattern(120, 6);
  for (int organisation : {kWordMode, kByteMode}) {
    const bool x16 = organisation == kWordMode;
    SCOPED_TRACE(x16);
    PowerOn(0, "f0", organisation);
    ASSERT_EQ(mcw_.SetWriteMode(0, 1), 1);
    ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
    sim::ClearLog("f0");
    // The WRITE frame and 58 data bytes fill one packet; one more byte opens
    // a second.
    ASSERT_EQ(mcw_.FastWrite(0, 0x100, data.data(), 58), 58);
    ASSERT_EQ(mcw_.FastWrite(0, 0x200, data.data(), 60), 60);
    const auto out = BulkOut("f0");
    // x16: word 0x80 in a 14-bit frame; x8: byte 0x100 in a 15-bit frame.
    const std::string frame = x16 ? "14 80" : "29 00";
    const std::string frame2 = x16 ? "15 00" : "2A 00";
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], std::string(x16 ? "40 07 3C 00 " : "40 0F 3C 00 ") + frame + " " +
                          Hex(Bytes(data.begin(), data.begin() + 58)));
    EXPECT_EQ(out[1], std::string(x16 ? "40 01 3C 00 " : "40 09 3C 00 ") + frame2 + " " +
                          Hex(Bytes(data.begin(), data.begin() + 58)));
    EXPECT_EQ(out[2], std::string(x16 ? "06 06 02 00 " : "06 0E 02 00 ") + Hex(Bytes(data.begin() + 58, data.begin() + 60)));
    EXPECT_EQ(sim::ReadImage("f0", sim::Bus::MCW, 0x100, 58), Bytes(data.begin(), data.begin() + 58));
    EXPECT_EQ(sim::ReadImage("f0", sim::Bus::MCW, 0x200, 60), Bytes(data.begin(), data.begin() + 60));
    // Three packets: the middle one has the middle flags.
    sim::ClearLog("f0");
    ASSERT_EQ(mcw_.FastWrite(0, 0x300, data.data(), 120), 120);
    const auto three = BulkOut("f0");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_TRUE(StartsWith(three[1], x16 ? "40 00 3C 00" : "40 08 3C 00")) << three[1];
    EXPECT_TRUE(StartsWith(three[2], x16 ? "06 06 02 00" : "06 0E 02 00")) << three[2];
    EXPECT_EQ(sim::ReadImage("f0", sim::Bus::MCW, 0x300, 120), data);
    sim::FailRequests("f0", 1, usb::Status::Stall, -1, 0x01);
    EXPECT_EQ(mcw_.FastWrite(0, 0x400, data.data(), 120), 0) << "a refused packet fails the write";
    ASSERT_EQ(mcw_.SetWriteMode(0, 0), 1);
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
}

TEST_F(McwBus, EnableDisableAndEraseAll) {
  Start({McwAdapter("x0", "93C66")});
  TempFolder folder;
  const std::string ini = folder.Write("erase.ini",
                                       "[Eral]\nRomSize=512\nAdrBitLen=8\nDevMode=0\nExtDevType=2\n"
                                       "[Wral]\nDefault=Eral\nExtDevType=4\n"
                                       "[None]\nDefault=Eral\nExtDevType=0\n");
  // x16 on the 93C66: 12-bit frames.
  const struct {
    const char* chip;
    int organisation;
    int mode;
    std::vector<std::string> out;  // bulk OUT of the erase
  } cases[] = {
      {"Eral", kWordMode, 0, {"04 C0", "04 80"}},
      {"Eral", kWordMode, 1, {"06 03 02 00 04 C0", "06 03 02 00 04 80"}},
      {"Wral", kWordMode, 0, {"04 C0", "04 40 FF FF"}},
      {"Wral", kWordMode, 1, {"06 03 02 00 04 C0", "08 03 04 00 04 40 FF FF"}},
      // x8 frames are a bit longer; WRAL's data must follow the frame the
      // chip expects in that organisation.
      {"Eral", kByteMode, 0, {"09 80", "09 00"}},
      {"Wral", kByteMode, 0, {"09 80", "08 80 FF FF"}},
      {"Wral", kByteMode, 1, {"06 03 02 00 09 80", "08 03 04 00 08 80 FF FF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " mode " + std::to_string(c.mode) + " org " + std::to_string(c.organisation >> 16));
    Select(ini, c.chip);
    ASSERT_TRUE(sim::PokeImage("x0", sim::Bus::MCW, 0, Pattern(512, 9)));
    PowerOn(0, "x0", c.organisation);
    ASSERT_EQ(mcw_.SetWriteMode(0, c.mode), 1);
    sim::ClearLog("x0");
    ASSERT_EQ(mcw_.MultiChipErase(0), 1);
    EXPECT_EQ(BulkOut("x0"), c.out);
    ASSERT_EQ(mcw_.MultiWaitDone(0, 100), 1);
    EXPECT_EQ(sim::ReadImage("x0", sim::Bus::MCW), Bytes(512, 0xFF));
    ASSERT_EQ(mcw_.SetWriteMode(0, 0), 1);
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
  // Write control: enable, disable, erase all, nothing else.
  Select(ini, "Eral");
  PowerOn(0, "x0", kWordMode);
  EXPECT_EQ(mcw_.MultiWriteControl(0, 0), 1);
  EXPECT_EQ(mcw_.MultiWriteControl(0, 1), 1);
  EXPECT_EQ(Traffic("x0"), (std::vector<std::string>{"40 C5 0010 0000", "40 C5 0018 0000", "OUT 01 04 00",
                                                     "40 C5 0010 0000", "40 C5 0010 0000", "40 C5 0018 0000",
                                                     "OUT 01 04 C0", "40 C5 0010 0000"}));
  sim::ClearLog("x0");
  for (int type : {3, -1}) EXPECT_EQ(mcw_.MultiWriteControl(0, type), 0) << type;
  unsigned char id[16];
  EXPECT_EQ(mcw_.MultiSectorErase(0, 0), 0);
  EXPECT_EQ(mcw_.MultiReadId(0, id), 0);
  EXPECT_TRUE(Traffic("x0").empty());
  ASSERT_EQ(mcw_.MultiWriteControl(0, 2), 1);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 100), 1);
  // No erase instruction for the chip: 0, nothing sent.
  const Bytes image = Pattern(512, 10);
  ASSERT_TRUE(sim::PokeImage("x0", sim::Bus::MCW, 0, image));
  Select(ini, "None");
  sim::ClearLog("x0");
  EXPECT_EQ(mcw_.MultiChipErase(0), 0);
  EXPECT_EQ(mcw_.MultiWriteControl(0, 2), 0);
  EXPECT_TRUE(Traffic("x0").empty());
  EXPECT_EQ(sim::ReadImage("x0", sim::Bus::MCW), image);
}

TEST_F(McwBus, ReadyPolling) {
  Start({McwAdapter("k0", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  PowerOn(0, "k0", kWordMode);
  ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
  const unsigned char v[2] = {1, 2};
  ASSERT_EQ(mcw_.MultiWrite(0, 0, v, 2), 2);
  sim::ClearLog("k0");
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  auto lines = Traffic("k0");
  // Outputs off, chip select (and the lines 0x20, 0x01) raised around the
  // status polls, the old word back with chip select clear, outputs on.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "40 C3 0000 0000");
  EXPECT_EQ(lines[1], "40 C5 0039 0000");
  EXPECT_EQ(lines[lines.size() - 2], "40 C5 0010 0000");
  EXPECT_EQ(lines.back(), "40 C3 0001 0000");
  EXPECT_EQ(static_cast<int>(lines.size()), Count(lines, "C0 C6") + 4);

  // A chip that stays busy: at most count polls within count ms (fewer when
  // the requests themselves take time), then 0. A count of 0 or less polls
  // once; a failed status request is no ready chip.
  sim::SetChipStuckBusy("k0", sim::Bus::MCW, true);
  const struct {
    int count;
    int polls;
  } cases[] = {{5, 5}, {1, 1}, {0, 1}, {-4, 1}};
  for (const auto& c : cases) {
    sim::ClearLog("k0");
    EXPECT_EQ(mcw_.MultiWaitDone(0, c.count), 0) << c.count;
    const int polls = Count(Traffic("k0"), "C0 C6");
    EXPECT_LE(polls, c.polls) << c.count;
    EXPECT_GE(polls, 1) << c.count;
  }
  sim::SetChipStuckBusy("k0", sim::Bus::MCW, false);
  EXPECT_EQ(mcw_.MultiWaitDone(0, 0), 1) << "a ready chip with a count of 0";
  sim::FailRequests("k0", 1, usb::Status::Stall, 0xC6);
  EXPECT_EQ(mcw_.WaitDone(1), 0);
  EXPECT_EQ(mcw_.MultiWaitDone(10, 5), 0);
}

TEST_F(McwBus, ProtectRegister) {
  Start({McwAdapter("s0", "93CS46"), McwAdapter("s1", "93CS66")});
  Select(DistIni("National"), "NM93CS46");
  PowerOn(0, "s0", kWordMode);
  // A cleared register reads all ones: six bits on the NM93CS46 (one byte
  // read, two padding bits), eight on the NM93CS66.
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 0, 0), 0x3F);
  EXPECT_EQ(Traffic("s0"), (std::vector<std::string>{"40 C5 0014 0000", "40 C5 0014 0000", "40 C5 001C 0000",
                                                     "OUT 01 01 80", "40 B6 0001 0000", "IN 82 [1] -> FF",
                                                     "40 C5 0014 0000", "40 C5 0010 0000"}));
  // Write 0x20: EWEN, then with the protect pin raised the register enable
  // and PRWRITE 0x5000 | 0x20 << 6.
  sim::ClearLog("s0");
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 2, 0x20), 0);
  const auto out = BulkOut("s0");
  EXPECT_EQ(out, (std::vector<std::string>{"01 30", "01 30", "01 60", "01 00"}));
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 0, 0), 0x20);

  // Words from 0x20 on are protected, those below are not; erase all is
  // refused while the register is set.
  const Bytes before = sim::ReadImage("s0", sim::Bus::MCW);
  const unsigned char v[2] = {0x12, 0x34};
  ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
  EXPECT_EQ(mcw_.MultiWrite(0, 0x40, v, 2), 2);
  mcw_.MultiWaitDone(0, 20);
  EXPECT_EQ(sim::ReadImage("s0", sim::Bus::MCW), before);
  EXPECT_EQ(mcw_.MultiWrite(0, 0x3E, v, 2), 2);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(sim::ReadImage("s0", sim::Bus::MCW, 0x3E, 2), (Bytes{0x12, 0x34}));
  ASSERT_EQ(mcw_.MultiChipErase(0), 1);
  mcw_.MultiWaitDone(0, 100);
  EXPECT_EQ(sim::ReadImage("s0", sim::Bus::MCW, 0x3E, 2), (Bytes{0x12, 0x34}));

  // Clear: all ones again, everything writable.
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 1, 0), 0);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 0, 0), 0x3F);
  ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
  EXPECT_EQ(mcw_.MultiWrite(0, 0x40, v, 2), 2);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(sim::ReadImage("s0", sim::Bus::MCW, 0x40, 2), (Bytes{0x12, 0x34}));

  // Protect locks the register for good.
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 2, 0x30), 0);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 3, 0), 0);
  ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 1, 0), 0);
  mcw_.MultiWaitDone(0, 20);
  EXPECT_EQ(mcw_.MultiSecurityControl(0, 0, 0), 0x30);
  EXPECT_EQ(sim::ReadRegisters("s0", sim::Bus::MCW)[3], 1) << "locked";
  for (int type : {4, 5, -1}) EXPECT_EQ(mcw_.MultiSecurityControl(0, type, 0), -1) << type;
  EXPECT_EQ(mcw_.MultiSecurityControl(10, 0, 0), 0);

  // Eight register bits: one byte, no padding.
  Select(DistIni("National"), "NM93CS66");
  PowerOn(1, "s1", kWordMode);
  EXPECT_EQ(mcw_.MultiSecurityControl(1, 0, 0), 0xFF);
  EXPECT_EQ(mcw_.MultiSecurityControl(1, 2, 0xA5), 0);
  ASSERT_EQ(mcw_.MultiWaitDone(1, 20), 1);
  EXPECT_EQ(mcw_.MultiSecurityControl(1, 0, 0), 0xA5);
  sim::FailRequests("s1", 1, usb::Status::Stall, -1, 0x82);
  EXPECT_EQ(mcw_.MultiSecurityControl(1, 0, 0), -1) << "nothing read, no value";
}

TEST_F(McwBus, BadInputAndASilentChip) {
  Start({McwAdapter("b0", "93C66"), McwAdapter("b1", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  const Bytes image = Pattern(512, 11);
  for (const char* id : {"b0", "b1"}) ASSERT_TRUE(sim::PokeImage(id, sim::Bus::MCW, 0, image));
  PowerOn(0, "b0", kWordMode);
  ASSERT_EQ(mcw_.MultiSetPower(1, 1 + kWordMode), 1);
  sim::ClearLog("b1");
  Bytes b(8, 0);
  for (int n : {10, -1}) {
    EXPECT_EQ(mcw_.MultiRead(n, 0, b.data(), 2), 0);
    EXPECT_EQ(mcw_.MultiWrite(n, 0, b.data(), 2), 0);
    EXPECT_EQ(mcw_.FastWrite(n, 0, b.data(), 2), 0);
    EXPECT_EQ(mcw_.MultiWaitDone(n, 5), 0);
    EXPECT_EQ(mcw_.MultiChipErase(n), 0);
    EXPECT_EQ(mcw_.MultiWriteControl(n, 1), 0);
    EXPECT_EQ(mcw_.MultiSetPower(n, 1), 0);
  }
  EXPECT_EQ(mcw_.MultiRead(0, 0, nullptr, 2), 0);
  EXPECT_EQ(mcw_.ReadWord(512), -1);
  EXPECT_EQ(mcw_.ReadWord(1), -1);
  EXPECT_EQ(mcw_.WriteWord(3, 0x1234), 0);
  EXPECT_TRUE(Traffic("b0").empty());

  // A chip that is not there reads as undriven lines and never holds the
  // poll; nothing hangs.
  sim::SetChipAbsent("b0", sim::Bus::MCW, true);
  EXPECT_EQ(mcw_.MultiRead(0, 0, b.data(), 8), 8);
  EXPECT_EQ(b, Bytes(8, 0xFF));
  EXPECT_EQ(mcw_.MultiWrite(0, 0, b.data(), 2), 2);
  EXPECT_EQ(mcw_.MultiWaitDone(0, 5), 1);
  sim::SetChipAbsent("b0", sim::Bus::MCW, false);
  EXPECT_EQ(sim::ReadImage("b0", sim::Bus::MCW), image);
  EXPECT_EQ(sim::ReadImage("b1", sim::Bus::MCW), image);
  EXPECT_TRUE(Traffic("b1").empty()) << "the other adapter saw nothing";
}

TEST_F(McwBus, WriteEnableFollowsTheAdapterAcrossPowerAndReplug) {
  Start({McwAdapter("e0", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  // The adapter comes back in write mode 0 each way: write enable, the
  // word and write disable go out as chip-select frames and the word lands.
  const struct {
    const char* how;
    bool replug;
  } cases[] = {{"power cycle", false}, {"unplug and plug", true}};
  int address = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    PowerOn(0, "e0", kWordMode);
    ASSERT_EQ(mcw_.SetWriteMode(0, 1), 1);
    if (c.replug) {
      ASSERT_TRUE(sim::Unplug("e0"));
      ASSERT_TRUE(sim::Plug("e0"));
    }
    ASSERT_EQ(mcw_.MultiSetPower(0, kWordMode), 1);
    PowerOn(0, "e0", kWordMode);
    ASSERT_TRUE(sim::FillImage("e0", sim::Bus::MCW, 0xFF));
    const Bytes word = {0x12, static_cast<std::uint8_t>(0x34 + address)};
    ASSERT_EQ(mcw_.MultiWriteControl(0, 1), 1);
    ASSERT_EQ(mcw_.MultiWrite(0, address, word.data(), 2), 2);
    ASSERT_EQ(mcw_.MultiWaitDone(0, 20), 1);
    ASSERT_EQ(mcw_.MultiWriteControl(0, 0), 1);
    EXPECT_EQ(sim::ReadImage("e0", sim::Bus::MCW, address, 2), word);
    sim::AdapterState s;
    ASSERT_TRUE(sim::GetState("e0", &s));
    EXPECT_EQ(s.writeMode, 0);
    ASSERT_EQ(mcw_.MultiSetPower(0, kWordMode), 1);
    address += 2;
  }
}
