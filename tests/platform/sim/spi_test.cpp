// SPI chips behind the simulated adapter, driven at the USB level with the
// byte sequences the SPI plug-in sends.
#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "chip_fixture.h"

namespace simtest {
namespace {

using sim::Bus;
using win32::clock::SleepMs;

class SpiTest : public ChipTest {
 protected:
  SpiTest() : ChipTest(Bus::SPI) {}
  // Powered as for DeviceType 2 unless the port word says otherwise.
  Adapter& Open(const std::string& chip, std::uint16_t port = 0x1D, bool external = false) {
    return Plug(chip, port, external);
  }
  void Wren() { adapter_->SpiFrame({0x06}); }
};

TEST_P(SpiTest, Eeprom25PageWriteWrapsAndTakesItsCycle) {
  Adapter& a = Open("25LC640A");  // 32-byte pages, two address bytes
  const Bytes data = Pattern(8);

  Bytes frame{0x02, 0x00, 0x1C};
  frame.insert(frame.end(), data.begin(), data.end());
  a.SpiFrame(frame);  // no write enable: nothing happens
  EXPECT_EQ(a.Rdsr(), 0x00);
  EXPECT_EQ(Image(0, 32), Bytes(32, 0xFF));

  Wren();
  EXPECT_EQ(a.Rdsr(), 0x02);
  a.SpiFrame(frame);
  Wren();  // two requests into the 5 ms write cycle: ignored
  SleepMs(6);
  EXPECT_EQ(a.Rdsr(), 0x00) << "WEL is reset by the write cycle, and the new write enable was ignored";

  // Bytes past the page end wrapped to the page start.
  EXPECT_EQ(Image(0x1C, 4), Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(Image(0x00, 4), Bytes(data.begin() + 4, data.end()));
  // A read runs on over the page boundary.
  Bytes read = a.SpiFrame({0x03, 0x00, 0x1C}, 8);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(Bytes(read.begin() + 4, read.end()), Bytes(4, 0xFF));
}

TEST_P(SpiTest, Eeprom25BlockProtectAndWriteProtectPin) {
  Adapter& a = Open("25LC640A");
  Wren();
  a.SpiFrame({0x01, 0x08});  // BP1: the upper half is protected
  SleepMs(6);
  EXPECT_EQ(a.Rdsr(), 0x08);
  EXPECT_EQ(sim::ReadRegisters("a", Bus::SPI), Bytes{0x08});

  Wren();
  a.SpiFrame({0x02, 0x10, 0x00, 0x55});
  EXPECT_EQ(a.Rdsr() & 0x01, 0) << "no write cycle for a protected block";
  Wren();
  a.SpiFrame({0x02, 0x0F, 0xFF, 0x66});
  SleepMs(6);
  EXPECT_EQ(Image(0x0FFF, 2), (Bytes{0x66, 0xFF}));

  // WPEN with /WP low locks the status register.
  Wren();
  a.SpiFrame({0x01, 0x88});
  SleepMs(6);
  a.ClearPort(0x04);
  Wren();
  a.SpiFrame({0x01, 0x00});
  SleepMs(6);
  EXPECT_EQ(a.Rdsr(), 0x88);
  a.OrPort(0x04);
  Wren();
  a.SpiFrame({0x01, 0x00});
  SleepMs(6);
  EXPECT_EQ(a.Rdsr(), 0x00);
}

TEST_P(SpiTest, LargerEeprom25TakesChipEraseUnlessABlockIsProtected) {
  Adapter& a = Open("25LC512");
  ASSERT_TRUE(sim::FillImage("a", Bus::SPI, 0x00));
  a.SpiFrame({0xC7});  // no write enable: ignored
  EXPECT_EQ(Image(0, 4), Bytes(4, 0x00));
  Wren();
  a.SpiFrame({0x01, 0x04});  // BP0: the upper quarter is protected
  SleepMs(6);
  Wren();
  a.SpiFrame({0xC7});
  EXPECT_EQ(a.Rdsr() & 0x01, 0) << "ignored while a block is protected";
  EXPECT_EQ(Image(0, 4), Bytes(4, 0x00));
  Wren();
  a.SpiFrame({0x01, 0x00});
  SleepMs(6);
  Wren();
  a.SpiFrame({0xC7});
  EXPECT_EQ(a.Rdsr() & 0x01, 0x01) << "erasing";
  SleepMs(11);
  EXPECT_EQ(a.Rdsr(), 0x00);
  EXPECT_EQ(Image(0, 65536), Bytes(65536, 0xFF));
}

TEST_P(SpiTest, Eeprom25CarriesA8InTheOpcode) {
  Adapter& a = Open("25LC040A");  // 512 bytes, one address byte, A8 in opcode bit 3
  Wren();
  a.SpiFrame({0x0A, 0xFF, 0x5A});  // write 0x1FF
  SleepMs(6);
  EXPECT_EQ(Image(0x1FF, 1), Bytes{0x5A});
  EXPECT_EQ(Image(0x0FF, 1), Bytes{0xFF});
  EXPECT_EQ(a.SpiFrame({0x0B, 0xFF}, 1), Bytes{0x5A});
  EXPECT_EQ(a.SpiFrame({0x03, 0xFF}, 1), Bytes{0xFF});
}

TEST_P(SpiTest, FlashProgramOnlyClearsBitsAndWrapsInItsPage) {
  Adapter& a = Open("W25Q32FV");
  ASSERT_TRUE(sim::PokeImage("a", Bus::SPI, 0x1FE, {0xF0, 0x0F}));
  Wren();
  a.SpiFrame({0x02, 0x00, 0x01, 0xFE, 0x3C, 0x3C, 0x81});  // third byte wraps to 0x100
  EXPECT_EQ(a.Rdsr(), 0x00) << "a page program (0.7 ms) is over within a request";
  EXPECT_EQ(Image(0x1FE, 2), (Bytes{0x30, 0x0C}));
  EXPECT_EQ(Image(0x100, 1), Bytes{0x81});
  EXPECT_EQ(a.SpiFrame({0x9F}, 3), (Bytes{0xEF, 0x40, 0x16}));
  EXPECT_EQ(a.SpiFrame({0x90, 0, 0, 0}, 2), (Bytes{0xEF, 0x15}));
  EXPECT_EQ(a.SpiFrame({0x0B, 0x00, 0x01, 0x00, 0x00}, 1), Bytes{0x81}) << "fast read with its dummy byte";
}

TEST_P(SpiTest, FlashErasesTakeTheirTimeAndReportBusy) {
  struct Case {
    Bytes command;
    std::uint32_t start, length, ms;
  } cases[] = {
      {{0x20, 0x01, 0x23, 0x45}, 0x012000, 4096, 45},
      {{0xD8, 0x01, 0x23, 0x45}, 0x010000, 65536, 150},
      {{0xC7}, 0, 4u << 20, 10000},
  };
  Adapter& a = Open("W25Q32FV");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ASSERT_TRUE(sim::FillImage("a", Bus::SPI, 0x00));
    Wren();
    a.SpiFrame(c.command);
    EXPECT_EQ(a.Rdsr(), 0x03);
    SleepMs(c.ms / 2);
    EXPECT_EQ(a.Rdsr(), 0x03) << "still erasing";
    EXPECT_EQ(a.SpiFrame({0x03, 0, 0, 0}, 1), Bytes{0xFF}) << "busy: the read is ignored";
    SleepMs(c.ms / 2 + 20);
    EXPECT_EQ(a.Rdsr(), 0x00);
    EXPECT_EQ(Image(c.start, c.length), Bytes(c.length, 0xFF));
    if (c.length < (4u << 20)) {
      EXPECT_EQ(Image(c.start - 1, 1), Bytes{0x00});
      EXPECT_EQ(Image(c.start + c.length, 1), Bytes{0x00});
    }
  }
  // An erase frame with a byte too many is not carried out.
  Wren();
  a.SpiFrame({0x20, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(a.Rdsr(), 0x02);
}

TEST_P(SpiTest, FlashProtectedBlocksStayUnwritten) {
  Adapter& a = Open("W25Q32FV");
  ASSERT_TRUE(sim::FillImage("a", Bus::SPI, 0x00));
  Wren();
  a.SpiFrame({0x01, 0x04});  // BP0: the top 1/64 (64 KiB) is protected
  SleepMs(6);
  const std::uint32_t top = (4u << 20) - 65536;
  Wren();
  a.SpiFrame({0x20, 0x3F, 0x00, 0x00});  // sector in the protected block
  EXPECT_EQ(a.Rdsr() & 0x01, 0);
  Wren();
  a.SpiFrame({0xC7});  // chip erase is refused while any block is protected
  EXPECT_EQ(a.Rdsr() & 0x01, 0);
  SleepMs(1);
  EXPECT_EQ(Image(top, 4), Bytes(4, 0x00));
  EXPECT_EQ(Image(0, 4), Bytes(4, 0x00));
  Wren();
  a.SpiFrame({0x20, 0x3E, 0xF0, 0x00});  // just below it
  SleepMs(60);
  EXPECT_EQ(Image(top - 4096, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(sim::ReadRegisters("a", Bus::SPI), (Bytes{0x04, 0x00}));
}

// The protected range of BP, TB and SEC by size: steps of 1/64 of the
// array, but never less than a 64 KB block, so the smaller parts reach the
// whole array in fewer steps; SEC steps are 4 KB sectors.
TEST_P(SpiTest, FlashBlockProtectStepsFollowTheSize) {
  struct Case {
    const char* chip;
    std::uint8_t sr1;
    std::uint32_t lo, hi;  // the protected range
  } cases[] = {
      {"W25Q80DV", 0x04, 0x0F0000, 1u << 20},   // 1/16
      {"W25Q80DV", 0x10, 0x080000, 1u << 20},   // 1/2
      {"W25Q80DV", 0x14, 0, 1u << 20},          // all
      {"W25Q80DV", 0x24, 0, 0x010000},          // TB: the lowest 64 KB
      {"W25Q16JV", 0x14, 0x100000, 2u << 20},   // 1/2
      {"W25Q16JV", 0x18, 0, 2u << 20},          // all
      {"W25Q16JV", 0x58, 0, 2u << 20},          // SEC with BP 6: all
      {"W25Q32FV", 0x04, 0x3F0000, 4u << 20},   // 1/64
      {"W25Q32FV", 0x44, 0x3FF000, 4u << 20},   // SEC: 4 KB
      {"W25Q32FV", 0x58, 0x3F8000, 4u << 20},   // SEC with BP 6: 32 KB
      {"W25Q64FV", 0x04, 0x7E0000, 8u << 20},   // 1/64 = 128 KB
      {"W25Q128FV", 0x0C, 0xF00000, 16u << 20}, // 1/16 = 1 MB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " SR1 " + std::to_string(c.sr1));
    Adapter& a = Open(c.chip);
    Wren();
    a.SpiFrame({0x01, c.sr1});
    SleepMs(16);
    const std::uint32_t size = static_cast<std::uint32_t>(sim::ImageSize("a", Bus::SPI));
    struct Probe {
      std::uint32_t address;
      bool inside;
    };
    std::vector<Probe> probes{{c.lo, true}, {c.hi - 1, true}};
    if (c.lo > 0) probes.push_back({c.lo - 1, false});
    if (c.hi < size) probes.push_back({c.hi, false});
    for (const Probe& p : probes) {
      Wren();
      a.SpiFrame({0x02, static_cast<std::uint8_t>(p.address >> 16), static_cast<std::uint8_t>(p.address >> 8),
                  static_cast<std::uint8_t>(p.address), 0x00});
      SleepMs(1);
      EXPECT_EQ(Image(p.address, 1), Bytes{static_cast<std::uint8_t>(p.inside ? 0xFF : 0x00)}) << p.address;
    }
  }
}

TEST_P(SpiTest, SstComesUpProtectedAndProgramsByAutoIncrementPackets) {
  Adapter& a = Open("SST25VF016B");
  EXPECT_EQ(a.Rdsr(), 0x1C) << "block-protect bits set at power-up";
  Wren();
  a.SpiFrame({0x02, 0x00, 0x00, 0x10, 0x00});
  SleepMs(1);
  EXPECT_EQ(Image(0x10, 1), Bytes{0xFF}) << "protected";

  // The auto-increment write of 64 bytes at 0x000100, packet by packet:
  // status-write enable + status 0, write disable + enable, then the steps.
  const Bytes data = Pattern(64);
  a.WriteMode(0x0102);
  a.Write({0x07, 0x21, 0x00, 0x00, 0x50, 0x01, 0x00});
  a.Write({0x06, 0x11, 0x00, 0x00, 0x04, 0x06});
  Bytes first{0x00, 0x25, 0xAD, 10, 0x00, 0x01, 0x00};  // leading frame: address + 2 bytes
  first.insert(first.end(), data.begin(), data.begin() + 56);
  first[0] = static_cast<std::uint8_t>(first.size());
  ASSERT_EQ(first.size(), 63u);
  a.Write(first);
  Bytes second{0x00, 0x20, 0xAD, 10};
  second.insert(second.end(), data.begin() + 56, data.end());
  second[0] = static_cast<std::uint8_t>(second.size());
  a.Write(second);
  a.Write({0x05, 0x01, 0x00, 0x00, 0x04});
  a.WriteMode(0x0100);

  EXPECT_EQ(a.LastError(), 0);
  EXPECT_EQ(a.Rdsr(), 0x00) << "unprotected, AAI ended, write disabled";
  EXPECT_EQ(Image(0x100, 64), data);
  EXPECT_EQ(Image(0xFF, 1), Bytes{0xFF});
  EXPECT_EQ(Image(0x140, 1), Bytes{0xFF});
}

TEST_P(SpiTest, SstByteStepAutoIncrement) {
  Adapter& a = Open("SST25VF010A");  // 0xAF, one byte per step
  a.WriteMode(0x0102);
  a.Write({0x07, 0x21, 0x00, 0x00, 0x50, 0x01, 0x00});
  a.Write({0x06, 0x11, 0x00, 0x00, 0x04, 0x06});
  a.Write({0x0B, 0x14, 0xAF, 20, 0x00, 0x20, 0x00, 0x11, 0x22, 0x33, 0x44});  // the 20 us of its device file
  a.Write({0x05, 0x01, 0x00, 0x00, 0x04});
  EXPECT_EQ(Image(0x2000, 5), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF}));
  EXPECT_EQ(a.LastError(), 0);
}

TEST_P(SpiTest, CommandWordChipsMsbAndLsbFirst) {
  {
    Adapter& a = Open("SPI3-1024", 0x0D);
    a.SpiFrame({0xA4, 0x10, 0x11, 0x22});  // no write enable yet
    EXPECT_EQ(a.Status() & 0x04, 0x04);
    a.SpiFrame({0xA3, 0x00});
    a.SpiFrame({0xA4, 0x10, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(a.Status() & 0x04, 0) << "ready pin low during the write cycle";
    SleepMs(6);
    EXPECT_EQ(a.Status() & 0x04, 0x04);
    // Words go high byte first: the host's pair swap puts them back.
    EXPECT_EQ(Image(0x10, 4), (Bytes{0x22, 0x11, 0x44, 0x33}));
    EXPECT_EQ(a.SpiFrame({0xA8, 0x10}, 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    a.SpiFrame({0xA0, 0x00});  // write disable
    a.SpiFrame({0xA4, 0x20, 0x55, 0x55});
    SleepMs(6);
    EXPECT_EQ(Image(0x20, 2), Bytes(2, 0xFF));
  }
  {
    auto rev = [](std::uint8_t b) {
      std::uint8_t r = 0;
      for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
      return r;
    };
    Adapter& a = Open("SPI4-1024", 0x0D);
    a.SpiFrame({rev(0xC5), rev(0x00)});
    // Write at byte 6: word (3 << 7) | 0x25 = 0x01A5, bytes swapped, each reversed.
    a.SpiFrame({rev(0xA5), rev(0x01), rev(0x12), rev(0x34)});
    SleepMs(6);
    EXPECT_EQ(Image(6, 2), (Bytes{0x12, 0x34}));
    Bytes read = a.SpiFrame({rev(0x95), rev(0x01)}, 2);
    EXPECT_EQ(read, (Bytes{rev(0x12), rev(0x34)}));
  }
}

TEST_P(SpiTest, PowerResetsLatchesAndExternalSupplyPowersTheChip) {
  Adapter& a = Open("W25Q32FV");
  Wren();
  a.Out(0xC2, 0);  // supply off: the chip is gone from the bus
  EXPECT_EQ(a.SpiFrame({0x9F}, 3), Bytes(3, 0xFF));
  a.Out(0xC2, 3);
  EXPECT_EQ(a.Rdsr(), 0x00) << "write enable is lost with the supply";
  a.SpiFrame({0x02, 0, 0, 0, 0x00});
  SleepMs(1);
  EXPECT_EQ(Image(0, 1), Bytes{0xFF});

  Adapter& b = Open("W25Q32FV", 0x1D, true);
  b.Out(0xC2, 0);
  EXPECT_EQ(b.SpiFrame({0x9F}, 3), (Bytes{0xEF, 0x40, 0x16})) << "external supply";
}

// The packet stream of write mode 1 as FastWrite sends it.
TEST_P(SpiTest, FastWritePacketsCarryFramesAndWaitForTheChip) {
  Adapter& a = Open("W25Q32FV");
  const Bytes data = Pattern(57);
  a.WriteMode(0x0101);
  a.Write({0x06, 0x03, 0x02, 0x00, 0x01, 0x00});  // status := 0
  a.Write({0x05, 0x03, 0x01, 0x00, 0x04});        // write disable
  SleepMs(10);
  a.Write({0x05, 0x03, 0x01, 0x00, 0x06});  // write enable
  Bytes payload{0x02, 0x00, 0x01, 0x00};
  payload.insert(payload.end(), data.begin(), data.begin() + 56);
  a.Write(Packet1(0x01, payload));
  a.Write(Packet1(0x06, Bytes(data.begin() + 56, data.end())));
  a.Write({0x05, 0x03, 0x01, 0x00, 0x04});
  a.WriteMode(0x0100);
  EXPECT_EQ(a.LastError(), 0);
  EXPECT_EQ(a.Rdsr(), 0x00) << "the adapter waited out the page program";
  EXPECT_EQ(Image(0x100, 57), data);

  // One packet of 60: first and last at once (flags 0x07).
  a.WriteMode(0x0101);
  a.Write({0x05, 0x03, 0x01, 0x00, 0x06});
  payload = {0x02, 0x00, 0x02, 0x00};
  payload.insert(payload.end(), data.begin(), data.begin() + 56);
  Bytes single = Packet1(0x07, payload);
  EXPECT_EQ(Bytes(single.begin(), single.begin() + 4), (Bytes{0x40, 0x07, 0x3C, 0x00}));
  a.Write(single);
  EXPECT_EQ(Image(0x200, 56), Bytes(data.begin(), data.begin() + 56));

  // A whole page: first, three middle packets, last.
  const Bytes page = Pattern(256, 9);
  payload = {0x02, 0x00, 0x03, 0x00};
  payload.insert(payload.end(), page.begin(), page.end());
  const std::vector<Bytes> packets = FastWritePackets(payload, 0x01, 0x00, 0x06);
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ((Bytes{packets[1][0], packets[1][1], packets[4][0], packets[4][1]}), (Bytes{64, 0x00, 24, 0x06}));
  a.Write({0x05, 0x03, 0x01, 0x00, 0x06});
  for (const Bytes& p : packets) a.Write(p);
  EXPECT_EQ(a.LastError(), 0);
  EXPECT_EQ(Image(0x300, 256), page);
}

TEST_P(SpiTest, EepromFastWritePagesBackToBack) {
  // Two 32-byte pages with nothing between them but packets: the adapter
  // itself waits for each write cycle.
  Adapter& a = Open("25LC640A");
  a.WriteMode(0x0101);
  for (int page = 0; page < 2; ++page) {
    a.Write({0x05, 0x03, 0x01, 0x00, 0x06});
    Bytes payload{0x02, 0x00, static_cast<std::uint8_t>(page * 32)};
    Bytes data = Pattern(32, static_cast<std::uint8_t>(page));
    payload.insert(payload.end(), data.begin(), data.end());
    a.Write(Packet1(0x07, payload));
  }
  EXPECT_EQ(a.LastError(), 0);
  EXPECT_EQ(Image(0, 32), Pattern(32, 0));
  EXPECT_EQ(Image(32, 32), Pattern(32, 1));
}

TEST_P(SpiTest, MalformedPacketsAreDroppedAndReported) {
  Adapter& a = Open("25LC640A");
  a.WriteMode(0x0101);
  Bytes tooLong = Packet1(0x07, Bytes(61, 0x00));  // 65 bytes: over the 60-byte payload limit
  struct Case {
    const char* what;
    Bytes packet;
    int error;
  } cases[] = {
      {"length byte wrong", {0x09, 0x03, 0x01, 0x00, 0x06}, sim::kErrMalformed},
      {"payload count wrong", {0x05, 0x03, 0x02, 0x00, 0x06}, sim::kErrMalformed},
      {"shorter than a header", {0x03, 0x03, 0x00}, sim::kErrMalformed},
      {"over 64 bytes", tooLong, sim::kErrMalformed},
      {"continuation without a frame", {0x05, 0x00, 0x01, 0x00, 0x06}, sim::kErrNoFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a.Write(c.packet);
    EXPECT_EQ(a.LastError(), c.error);
    EXPECT_EQ(a.LastError(), 0) << "cleared when read";
  }
  a.WriteMode(0x0100);
  EXPECT_EQ(a.Rdsr(), 0x00) << "none of them reached the chip";
}

TEST_P(SpiTest, ChipThatStaysBusyTimesOutTheReadyWait) {
  Adapter& a = Open("25LC640A");
  sim::SetChipStuckBusy("a", Bus::SPI, true);
  a.WriteMode(0x0101);
  a.Write(Packet1(0x07, {0x02, 0x00, 0x00, 0x12}));
  EXPECT_EQ(a.LastError(), sim::kErrReadyTimeout);
  a.WriteMode(0x0100);
  EXPECT_EQ(a.Rdsr(), 0x03);
  a.WriteMode(0x0101);
  sim::SetChipStuckBusy("a", Bus::SPI, false);
  sim::SetChipAbsent("a", Bus::SPI, true);
  a.Write(Packet1(0x07, {0x02, 0x00, 0x00, 0x12}));
  EXPECT_EQ(a.LastError(), sim::kErrReadyTimeout) << "a missing chip reads busy";
}

INSTANTIATE_TEST_SUITE_P(Via, SpiTest, ::testing::ValuesIn(Transports()), ViaName<::testing::TestParamInfo<Via>>);

}  // namespace
}  // namespace simtest
