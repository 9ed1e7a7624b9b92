// The SPI protocol of QELSPI.so on simulated chips: the requests each
// sequence sends, and what ends up in the chips.
#include <algorithm>
#include <thread>

#include "tests/plugin/ini_fixture.h"
#include "tests/plugin/qelspi_fixture.h"

using namespace plugin_test;

namespace {

// The command-word chips of sets 3 and 4 have no maker file; the tests bring
// one.
const char kCommandWordIni[] =
    "[Set3]\nMakerName=Test\nRomSize=1024\nPageSize=16\nReadSize=256\nWriteTime=10\nDeviceType=3\nMaxClock=2000\n"
    "[Set4]\nDefault=Set3\nDeviceType=4\n";

// The vendor requests and bulk bytes of a power-on of a command-set-2 chip
// at 5 V and 10 MHz, and of the status steps that follow it.
const std::vector<std::string> kPowerOn = {
    "C0 BD 0000 0000 [2] -> 00 03",  // firmware word, read by the open
    "40 C9 0009 0000", "40 C3 0000 0000", "40 C4 0000 0000", "40 C5 FFFF 0000", "40 B4 0001 0000",
    "40 B5 0001 0000", "40 C5 001D 0000", "40 C2 0004 0000", "40 C3 0001 0000",
    // status write enable, status register := 0, write disable, write enable
    "40 C5 0015 0000", "OUT 01 06", "40 C5 001D 0000",
    "40 C5 0015 0000", "OUT 01 01", "OUT 01 00", "40 C5 001D 0000",
    "40 C5 0015 0000", "OUT 01 04", "40 C5 001D 0000",
    "40 C5 0015 0000", "OUT 01 06", "40 C5 001D 0000",
};

const std::vector<std::string> kPowerOff = {
    "40 C5 001D 0000",                                        // deselect
    "40 C5 0015 0000", "OUT 01 04", "40 C5 001D 0000",       // write disable
    "40 C9 0008 0000", "40 C3 0000 0000", "40 C4 0000 0000", "40 C5 FFFF 0000", "40 C2 0000 0000",
};

class Bus : public StackTest {};

}  // namespace

TEST_F(Bus, PowerSequences) {
  Start({Adapter("p0", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_EQ(spi_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(Traffic("p0"), kPowerOn) << sim::FormatLog(sim::Log("p0"));
  sim::ClearLog("p0");
  ASSERT_EQ(spi_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(Traffic("p0"), std::vector<std::string>(kPowerOn.begin() + 10, kPowerOn.end()))
      << "already on: only the status steps";
  sim::ClearLog("p0");
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
  EXPECT_EQ(Traffic("p0"), kPowerOff) << sim::FormatLog(sim::Log("p0"));
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("p0", &s));
  EXPECT_FALSE(s.powered);
  EXPECT_FALSE(s.outputEnable);
  EXPECT_EQ(s.led, 0x08);

  // The single-adapter switch has no status steps.
  sim::ClearLog("p0");
  ASSERT_EQ(spi_.SetPower(1), 1);
  EXPECT_EQ(Traffic("p0"), std::vector<std::string>(kPowerOn.begin(), kPowerOn.begin() + 10));
  sim::ClearLog("p0");
  ASSERT_EQ(spi_.SetPower(0), 1);
  EXPECT_EQ(Traffic("p0"), std::vector<std::string>(kPowerOff.begin() + 4, kPowerOff.end()));
}

TEST_F(Bus, FailedSupplyRequestClosesTheAdapter) {
  Start({Adapter("v0", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  sim::FailRequests("v0", 1, usb::Status::Stall, 0xC2);
  EXPECT_EQ(spi_.MultiSetPower(0, 1), 0);
  sim::ClearLog("v0");
  // Not "already open": the whole sequence runs again and the chip gets supply.
  ASSERT_EQ(spi_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(Traffic("v0"), kPowerOn);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("v0", &s));
  EXPECT_TRUE(s.powered);
  EXPECT_EQ(spi_.MultiSetPower(1, 1), 0) << "no adapter at index 1";
}

TEST_F(Bus, WholeChipPageByPageInEveryCommandSet) {
  TempFolder folder;
  const std::string words = folder.Write("words.ini", kCommandWordIni);
  Start({Adapter("c0", "25LC640A"),
         Adapter("c1", "25LC040A"),
         Adapter("c2", "SPI3-1024"),
         Adapter("c3", "SPI4-1024")});
  const struct {
    std::string ini, chip, id;
  } chips[] = {{DistIni("Microchip"), "25LC640A", "c0"},
               {DistIni("Microchip"), "25LC040A", "c1"},
               {words, "Set3", "c2"},
               {words, "Set4", "c3"}};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(chips[n].chip);
    Select(chips[n].ini, chips[n].chip);
    DeviceRecord r{};
    ASSERT_EQ(spi_.GetDeviceParam(&r, sizeof r), 84);
    ASSERT_NO_FATAL_FAILURE(PowerOn(n));
    const Bytes data = Pattern(r.RomSize, n + 1);
    // As the host writes: each page, then a wait of WriteTime whose answer
    // is not used (it polls once and then pauses 50 ms).
    for (int a = 0; a < r.RomSize; a += r.PageSize) {
      ASSERT_EQ(spi_.MultiWrite(n, a, data.data() + a, r.PageSize), r.PageSize) << a;
      spi_.MultiWaitDone(n, r.WriteTime);
    }
    ASSERT_EQ(spi_.MultiWaitDone(n, 100), 1);
    EXPECT_EQ(sim::ReadImage(chips[n].id, sim::Bus::SPI), data);
    Bytes back(r.RomSize, 0);
    for (int a = 0; a < r.RomSize; a += r.ReadSize)
      ASSERT_EQ(spi_.MultiRead(n, a, back.data() + a, std::min(r.ReadSize, r.RomSize - a)),
                std::min(r.ReadSize, r.RomSize - a));
    EXPECT_EQ(back, data);
    Bytes whole(r.RomSize, 0);
    EXPECT_EQ(spi_.MultiRead(n, 0, whole.data(), r.RomSize), r.RomSize);
    EXPECT_EQ(whole, data);
    ASSERT_EQ(spi_.MultiSetPower(n, 0), 1);
  }
}

TEST_F(Bus, CommandBytesOnTheWire) {
  TempFolder folder;
  const std::string words = folder.Write("words.ini", kCommandWordIni);
  Start({Adapter("w0", "25LC040A"), Adapter("w1", "SPI4-1024"), Adapter("w2", "25LC640A")});
  unsigned char b[8];

  Select(DistIni("Microchip"), "25LC040A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  sim::ClearLog("w0");
  ASSERT_EQ(spi_.MultiRead(0, 0x1FF, b, 1), 1);
  ASSERT_EQ(spi_.MultiRead(0, 0x0FF, b, 1), 1);
  EXPECT_EQ(sim::BulkOutBytes(sim::Log("w0")), (Bytes{0x0B, 0xFF, 0x03, 0xFF}));

  // Set 4, 1024 bytes: address 6 gives 0x0195, sent as 95 01 bit-reversed.
  Select(words, "Set4");
  ASSERT_NO_FATAL_FAILURE(PowerOn(1));
  sim::ClearLog("w1");
  ASSERT_EQ(spi_.MultiRead(1, 6, b, 2), 2);
  EXPECT_EQ(sim::BulkOutBytes(sim::Log("w1")), (Bytes{0xA9, 0x80}));

  // Word organisation: odd addresses and lengths are refused without traffic.
  TempFolder wordFolder;
  const std::string wordIni = wordFolder.Write("w.ini", "[Word]\nRomSize=8K\nPageSize=32\nAdrBitLen=16\nDevMode=2\n");
  Select(wordIni, "Word");
  ASSERT_NO_FATAL_FAILURE(PowerOn(2));
  sim::ClearLog("w2");
  EXPECT_EQ(spi_.MultiRead(2, 1, b, 2), 0);
  EXPECT_EQ(spi_.MultiRead(2, 0, b, 3), 0);
  EXPECT_EQ(spi_.MultiWrite(2, 3, b, 2), 0);
  EXPECT_EQ(spi_.FastWrite(2, 2, b, 1), 0);
  EXPECT_TRUE(Traffic("w2").empty());
  EXPECT_EQ(spi_.MultiRead(2, 2, b, 2), 2);
}

TEST_F(Bus, FastWriteModeOneWholeChip) {
  Start({Adapter("f0", "25LC640A"), Adapter("f1", "W25Q80DV")});
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  EXPECT_EQ(spi_.SetWriteMode(0, 1), 1);
  const Bytes data = Pattern(8192, 7);
  sim::ClearLog("f0");
  for (int a = 0; a < 8192; a += 32) ASSERT_EQ(spi_.FastWrite(0, a, data.data() + a, 32), 32) << a;
  EXPECT_EQ(sim::ReadImage("f0", sim::Bus::SPI), data);
  // Per page: the status read in write mode 0 (the power-on cleared the
  // register, so no clear follows), write enable, one data packet, write
  // disable; nothing else.
  const auto traffic = Traffic("f0");
  ASSERT_EQ(traffic.size(), 10u * 256);
  const std::vector<std::string> kStatusRead = {"40 C4 0100 0000", "40 C5 0015 0000", "OUT 01 05", "40 B6 0001 0000",
                                                "IN 82 [1] -> 00",  "40 C5 001D 0000", "40 C4 0101 0000"};
  EXPECT_EQ(std::vector<std::string>(traffic.begin(), traffic.begin() + 7), kStatusRead);
  EXPECT_EQ(traffic[7], "OUT 01 05 03 01 00 06");
  EXPECT_TRUE(StartsWith(traffic[8], "OUT 01 27 07 23 00 02 00 00 ")) << traffic[8];
  EXPECT_EQ(traffic[9], "OUT 01 05 03 01 00 04");
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("f0", &s));
  EXPECT_EQ(s.lastError, 0);
  EXPECT_EQ(spi_.SetWriteMode(0, 0), 1);
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);

  // 24 address bits: 57 bytes fill one packet of 60 and one of 1.
  Select(DistIni("Winbond"), "W25Q80DV");
  ASSERT_NO_FATAL_FAILURE(PowerOn(1));
  ASSERT_EQ(spi_.SetWriteMode(1, 1), 1);
  const Bytes page = Pattern(57, 8);
  sim::ClearLog("f1");
  ASSERT_EQ(spi_.FastWrite(1, 0x10000, page.data(), 57), 57);
  const auto lines = Traffic("f1");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_TRUE(StartsWith(lines[8], "OUT 01 40 01 3C 00 02 01 00 00 ")) << lines[8];
  EXPECT_TRUE(StartsWith(lines[9], "OUT 01 05 06 01 00 ")) << lines[9];
  // The adapter waited for the chip itself; status polls go out in mode 0.
  ASSERT_EQ(spi_.SetWriteMode(1, 0), 1);
  ASSERT_EQ(spi_.MultiWaitDone(1, 100), 1);
  EXPECT_EQ(sim::ReadImage("f1", sim::Bus::SPI, 0x10000, 57), page);
  sim::AdapterState s1;
  ASSERT_TRUE(sim::GetState("f1", &s1));
  EXPECT_EQ(s1.lastError, 0);
}

// Each status-register clear is a non-volatile write that wears the
// register: a whole flash by fast write sends none while nothing is
// protected, and the clear as it always was before each page otherwise.
TEST_F(Bus, FastWriteOfAWholeFlashClearsTheStatusOnlyWhileItProtects) {
  Start({Adapter("q0", "W25Q80DV")});
  Select(DistIni("Winbond"), "W25Q80DV");
  const int size = 1 << 20, page = 256;
  const Bytes data = Pattern(size, 11);
  const std::vector<std::string> kClear = {"OUT 01 06 03 02 00 01 00", "OUT 01 05 07 01 00 04",
                                           "OUT 01 05 03 01 00 06"};
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "protected" : "unprotected");
    ASSERT_TRUE(sim::PokeRegisters("q0", sim::Bus::SPI, protect ? Bytes{0x1C, 0x00} : Bytes{0x00, 0x00}));
    ASSERT_TRUE(sim::FillImage("q0", sim::Bus::SPI, 0xFF));
    ASSERT_EQ(spi_.SetPower(1), 1);  // without the status steps of MultiSetPower
    ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
    sim::ClearLog("q0");
    for (int a = 0; a < size; a += page) ASSERT_EQ(spi_.FastWrite(0, a, data.data() + a, page), page) << a;
    const auto traffic = Traffic("q0");
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "OUT 01 01"), 0) << "no status write in mode 0 either";
    int clears = 0;
    for (auto at = traffic.begin(); (at = std::search(at, traffic.end(), kClear.begin(), kClear.end())) != traffic.end();
         ++at)
      ++clears;
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), kClear[0]), clears) << "each clear as it always was";
    EXPECT_EQ(clears, protect ? size / page : 0);
    if (!protect) {
      EXPECT_EQ(sim::ReadImage("q0", sim::Bus::SPI), data);
    }
    ASSERT_EQ(spi_.SetWriteMode(0, 0), 1);
    ASSERT_EQ(spi_.SetPower(0), 1);
  }
}

TEST_F(Bus, FastWriteModeTwoAutoIncrement) {
  Start({Adapter("s0", "SST25VF010A"), Adapter("s1", "SST25VF040B")});
  Select(DistIni("SST"), "SST25VF010A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  ASSERT_EQ(spi_.SetWriteMode(0, 2), 1);
  const Bytes data = Pattern(128 * 1024, 9);
  for (int a = 0; a < 128 * 1024; a += 256) ASSERT_EQ(spi_.FastWrite(0, a, data.data() + a, 256), 256) << a;
  EXPECT_EQ(sim::ReadImage("s0", sim::Bus::SPI), data);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("s0", &s));
  EXPECT_EQ(s.lastError, 0);
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);

  // Word steps: a length that is no whole number of steps ends with a step
  // filled with 0xFF, and nothing past the caller's bytes is sent.
  Select(DistIni("SST"), "SST25VF040B");
  ASSERT_NO_FATAL_FAILURE(PowerOn(1));
  ASSERT_EQ(spi_.SetWriteMode(1, 2), 1);
  sim::ClearLog("s1");
  const Bytes five = {1, 2, 3, 4, 5};
  ASSERT_EQ(spi_.FastWrite(1, 0x100, five.data(), 5), 5);
  const auto lines = Traffic("s1");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "OUT 01 07 21 00 00 50 01 00");
  EXPECT_EQ(lines[1], "OUT 01 06 11 00 00 04 06");
  EXPECT_EQ(lines[2], "OUT 01 0D 25 AD 0A 00 01 00 01 02 03 04 05 FF");
  EXPECT_EQ(lines[3], "OUT 01 05 01 00 00 04");
  EXPECT_EQ(sim::ReadImage("s1", sim::Bus::SPI, 0x100, 7), (Bytes{1, 2, 3, 4, 5, 0xFF, 0xFF}));
  const Bytes one = {0x42};
  ASSERT_EQ(spi_.FastWrite(1, 0x200, one.data(), 1), 1);
  EXPECT_EQ(sim::ReadImage("s1", sim::Bus::SPI, 0x200, 2), (Bytes{0x42, 0xFF}));
  // A packet that did not go out fails the write.
  sim::FailRequests("s1", 1, usb::Status::Stall, -1, 0x01);
  EXPECT_EQ(spi_.FastWrite(1, 0x300, five.data(), 4), 0);
}

TEST_F(Bus, AdaptersWorkAtOnce) {
  // Mass production: one worker per adapter, all in flight together.
  Start({Adapter("g0", "25LC640A"), Adapter("g1", "25LC640A"), Adapter("g2", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  for (int n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(PowerOn(n));
  std::vector<Bytes> data;
  for (int n = 0; n < 3; ++n) data.push_back(Pattern(8192, 20 + n));
  std::vector<int> failures(3, 0);
  std::vector<std::thread> workers;
  for (int n = 0; n < 3; ++n)
    workers.emplace_back([&, n] {
      for (int a = 0; a < 8192; a += 32) {
        if (spi_.MultiWrite(n, a, data[n].data() + a, 32) != 32) ++failures[n];
        spi_.MultiWaitDone(n, 5);
      }
      Bytes back(8192);
      if (spi_.MultiRead(n, 0, back.data(), 8192) != 8192 || back != data[n]) ++failures[n];
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, std::vector<int>(3, 0));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(sim::ReadImage("g" + std::to_string(n), sim::Bus::SPI), data[n]) << n;
}

TEST_F(Bus, WriteModeRules) {
  TempFolder folder;
  const std::string words = folder.Write("words.ini", kCommandWordIni);
  Start({Adapter("m0", "25LC640A", 0x2FF), Adapter("m1", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  ASSERT_NO_FATAL_FAILURE(PowerOn(1));
  sim::ClearLog("m0");
  sim::ClearLog("m1");
  const struct {
    int adapter, mode, result;
  } cases[] = {{0, 0, 1}, {0, 1, 0}, {0, 2, 0}, {1, 1, 1}, {1, 2, 1}, {1, 3, 0}, {1, -1, 0}, {1, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(spi_.SetWriteMode(c.adapter, c.mode), c.result) << c.adapter << "/" << c.mode;
  EXPECT_TRUE(Traffic("m0").empty()) << "old firmware: nothing is switched";
  EXPECT_EQ(Traffic("m1"), (std::vector<std::string>{"40 C4 0101 0000", "40 C4 0102 0000", "40 C4 0100 0000"}));
  // Command sets 3 and 4 have only the plain mode.
  Select(words, "Set3");
  EXPECT_EQ(spi_.SetWriteMode(1, 1), 0);
  EXPECT_EQ(spi_.SetWriteMode(1, 0), 1);
  // A closed adapter cannot take the mode.
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_EQ(spi_.MultiSetPower(1, 0), 1);
  EXPECT_EQ(spi_.SetWriteMode(1, 1), 0);
}

TEST_F(Bus, EraseAndIdOnAFlash) {
  Start({Adapter("e0", "W25Q80DV")});
  Select(DistIni("Winbond"), "W25Q80DV");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  unsigned char id[16] = {};
  ASSERT_EQ(spi_.MultiReadId(0, id), 1);
  EXPECT_EQ(Bytes(id, id + 4), (Bytes{0xEF, 0x40, 0x14, 0x00}));

  ASSERT_TRUE(sim::FillImage("e0", sim::Bus::SPI, 0x00));
  ASSERT_EQ(spi_.MultiSectorErase(0, 0x1000), 1);
  ASSERT_EQ(spi_.MultiWaitDone(0, 0), 1);
  EXPECT_EQ(sim::ReadImage("e0", sim::Bus::SPI, 0x0FFF, 1), Bytes{0x00});
  EXPECT_EQ(sim::ReadImage("e0", sim::Bus::SPI, 0x1000, 4096), Bytes(4096, 0xFF));
  EXPECT_EQ(sim::ReadImage("e0", sim::Bus::SPI, 0x2000, 1), Bytes{0x00});

  ASSERT_EQ(spi_.MultiChipErase(0), 1);
  ASSERT_EQ(spi_.MultiWaitDone(0, 0), 1);
  EXPECT_EQ(sim::ReadImage("e0", sim::Bus::SPI), Bytes(1 << 20, 0xFF));

  ASSERT_TRUE(sim::FillImage("e0", sim::Bus::SPI, 0x5A));
  ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
  sim::ClearLog("e0");
  ASSERT_EQ(spi_.MultiWriteControl(0, 2), 1);
  const auto lines = Traffic("e0");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "40 C4 0100 0000") << "the erase goes out in write mode 0";
  EXPECT_EQ(lines.back(), "40 C4 0101 0000") << "and mode 1 comes back";
  EXPECT_EQ(Count(lines, "OUT 01 C7"), 1);
  ASSERT_EQ(spi_.SetWriteMode(0, 0), 1);  // status polls are plain bus bytes
  ASSERT_EQ(spi_.MultiWaitDone(0, 0), 1);
  EXPECT_EQ(sim::ReadImage("e0", sim::Bus::SPI, 0, 1 << 20), Bytes(1 << 20, 0xFF));

  // A failed transfer is a failed erase or ID read.
  sim::FailRequests("e0", 1, usb::Status::Stall, -1, 0x01);
  EXPECT_EQ(spi_.MultiChipErase(0), 0);
  sim::FailRequests("e0", 1, usb::Status::Stall, -1, 0x01);
  EXPECT_EQ(spi_.MultiSectorErase(0, 0), 0);
  sim::FailRequests("e0", 1, usb::Status::Stall, -1, 0x82);
  EXPECT_EQ(spi_.MultiReadId(0, id), 0);
  sim::FailRequests("e0", 1, usb::Status::Stall, -1, 0x01);
  const Bytes page(64, 0x11);
  ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
  EXPECT_EQ(spi_.FastWrite(0, 0, page.data(), 64), 0);
  ASSERT_EQ(spi_.SetWriteMode(0, 0), 1);
}

TEST_F(Bus, EepromWithoutEraseOrId) {
  Start({Adapter("n0", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  sim::ClearLog("n0");
  unsigned char id[16];
  EXPECT_EQ(spi_.MultiChipErase(0), 0);
  EXPECT_EQ(spi_.MultiSectorErase(0, 0), 0);
  EXPECT_EQ(spi_.MultiReadId(0, id), 0);
  EXPECT_TRUE(Traffic("n0").empty());
  EXPECT_EQ(spi_.MultiWriteControl(0, 3), 0);
  EXPECT_EQ(spi_.MultiWriteControl(0, 1), 1);
  EXPECT_EQ(spi_.MultiWriteControl(0, 0), 1);
}

TEST_F(Bus, ReadyPolling) {
  TempFolder folder;
  const std::string words = folder.Write("words.ini", kCommandWordIni);
  Start({Adapter("r0", "25LC640A"), Adapter("r1", "SPI3-1024")});
  Select(DistIni("Microchip"), "25LC640A");
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  sim::SetChipStuckBusy("r0", sim::Bus::SPI, true);
  sim::ClearLog("r0");
  EXPECT_EQ(spi_.MultiWaitDone(0, 100), 0);
  EXPECT_EQ(Count(Traffic("r0"), "OUT 01 05"), 3);
  sim::SetChipStuckBusy("r0", sim::Bus::SPI, false);
  EXPECT_EQ(spi_.MultiWaitDone(0, 100), 1);
  // A status byte that never came is no ready chip.
  sim::FailRequests("r0", 1, usb::Status::Stall, -1, 0x82);
  EXPECT_EQ(spi_.MultiWaitDone(0, 0), 0);

  Select(words, "Set3");
  ASSERT_NO_FATAL_FAILURE(PowerOn(1));
  EXPECT_EQ(spi_.MultiWaitDone(1, 0), 1);
  sim::SetChipStuckBusy("r1", sim::Bus::SPI, true);
  EXPECT_EQ(spi_.MultiWaitDone(1, 20), 0);
  sim::SetChipStuckBusy("r1", sim::Bus::SPI, false);
  sim::FailRequests("r1", 1, usb::Status::Stall, 0xC6);
  EXPECT_EQ(spi_.MultiWaitDone(1, 0), 0) << "a failed status request is no ready chip";
  EXPECT_EQ(spi_.MultiWaitDone(1, 0), 1);
}

TEST_F(Bus, LedModes) {
  Start({Adapter("l0", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  sim::ClearLog("l0");
  spi_.SetLED(0, 2);
  const auto lines = Traffic("l0");
  EXPECT_EQ(Count(lines, "40 C9"), 21);
  EXPECT_EQ(Count(lines, "40 C9 0002"), 7);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("l0", &s));
  EXPECT_EQ(s.led, 0x08);
  spi_.SetLED(0, 3);
  ASSERT_TRUE(sim::GetState("l0", &s));
  EXPECT_EQ(s.led, 0x18);
  spi_.SetLED(0, 0);
  ASSERT_TRUE(sim::GetState("l0", &s));
  EXPECT_EQ(s.led, 0x00);
}

namespace {

// Lines without the status-register reads (select, 05, one byte in,
// deselect) that a write makes before and after a status write.
std::vector<std::string> WithoutStatusReads(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 4 < lines.size() && lines[i] == "40 C5 0015 0000" && lines[i + 1] == "OUT 01 05" &&
        lines[i + 2] == "40 B6 0001 0000" && lines[i + 3].rfind("IN 82 [1] -> ", 0) == 0 &&
        lines[i + 4] == "40 C5 001D 0000") {
      i += 4;
      continue;
    }
    out.push_back(lines[i]);
  }
  return out;
}

}  // namespace

// A chip whose status register protects blocks at power-up; SetPower
// powers adapter 0 without the status steps, so the protection stays.
struct ProtectedChip {
  const char* maker;
  const char* chip;
  Bytes protection;  // the status register, as ReadRegisters lays it out
  int page;
  const char* address;  // the address bytes of 0x1000
};

void PrintTo(const ProtectedChip& c, std::ostream* os) { *os << c.chip; }

class StatusWrite : public StackTest, public ::testing::WithParamInterface<ProtectedChip> {};

TEST_P(StatusWrite, OnlyWhenTheRegisterProtects) {
  const ProtectedChip& c = GetParam();
  Start({Adapter("u0", c.chip)});
  Select(DistIni(c.maker), c.chip);
  // The page as MultiWrite sends it after the status steps: write enable,
  // command and address, data, write disable.
  const Bytes page = Pattern(c.page, 3);
  const std::vector<std::string> kPage = {
      "40 C5 0015 0000", "OUT 01 06", "40 C5 001D 0000",
      "40 C5 0015 0000", "OUT 01 02", std::string("OUT 01 ") + c.address, "OUT 01 " + Hex(page), "40 C5 001D 0000",
      "40 C5 0015 0000", "OUT 01 04", "40 C5 001D 0000"};
  // The status steps before it, as they always were.
  const std::vector<std::string> kClear = {
      "40 C5 0015 0000", "OUT 01 06", "40 C5 001D 0000",                // status write enable
      "40 C5 0015 0000", "OUT 01 01", "OUT 01 00", "40 C5 001D 0000",  // status := 0
      "40 C5 0015 0000", "OUT 01 04", "40 C5 001D 0000",                // write disable
  };
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "protected" : "unprotected");
    ASSERT_TRUE(sim::PokeRegisters("u0", sim::Bus::SPI, protect ? c.protection : Bytes(c.protection.size(), 0)));
    ASSERT_TRUE(sim::FillImage("u0", sim::Bus::SPI, 0xFF));
    ASSERT_EQ(spi_.SetPower(1), 1);
    sim::ClearLog("u0");
    ASSERT_EQ(spi_.MultiWrite(0, 0x1000, page.data(), c.page), c.page);
    const auto traffic = Traffic("u0");
    std::vector<std::string> expected = protect ? kClear : std::vector<std::string>{};
    expected.insert(expected.end(), kPage.begin(), kPage.end());
    EXPECT_EQ(WithoutStatusReads(traffic), expected) << sim::FormatLog(sim::Log("u0"));
    EXPECT_GE(Count(traffic, "OUT 01 05"), 1) << "the register is read first";
    ASSERT_EQ(spi_.MultiWaitDone(0, 50), 1);
    EXPECT_EQ(sim::ReadImage("u0", sim::Bus::SPI, 0x1000, c.page), page);
    EXPECT_EQ(sim::ReadRegisters("u0", sim::Bus::SPI)[0] & 0xFC, 0);
    ASSERT_EQ(spi_.SetPower(0), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, StatusWrite,
                         ::testing::Values(ProtectedChip{"Winbond", "W25Q80DV", {0x1C, 0x00}, 256, "00 10 00"},
                                           ProtectedChip{"Microchip", "25LC640A", {0x0C}, 32, "10 00"}),
                         [](const auto& info) { return std::string(info.param.chip); });

TEST_F(Bus, APageWaitsOutASlowStatusWriteAndIsRefusedByAChipThatStaysBusy) {
  // A slow part: its status-register write takes 15 ms, longer than the
  // 10 ms pause after it.
  sim::AdapterSpec slow = Adapter("b0", "W25Q80DV");
  slow.timing = "Max";
  Start({slow});
  Select(DistIni("Winbond"), "W25Q80DV");
  const Bytes page = Pattern(256, 4);

  // As the host starts a write: power, write enable, fast mode. With the
  // write enabled, the fast write's status clear starts a write cycle; its
  // page still lands.
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  ASSERT_EQ(spi_.MultiWriteControl(0, 1), 1);
  ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
  ASSERT_EQ(spi_.FastWrite(0, 0x4000, page.data(), 256), 256);
  ASSERT_EQ(spi_.SetWriteMode(0, 0), 1);
  ASSERT_EQ(spi_.MultiWaitDone(0, 50), 1);
  EXPECT_EQ(sim::ReadImage("b0", sim::Bus::SPI, 0x4000, 256), page);
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);

  // A protected chip: the page waits for the status write to end.
  ASSERT_TRUE(sim::PokeRegisters("b0", sim::Bus::SPI, {0x1C, 0x00}));
  ASSERT_EQ(spi_.SetPower(1), 1);
  ASSERT_EQ(spi_.MultiWrite(0, 0x8000, page.data(), 256), 256);
  ASSERT_EQ(spi_.MultiWaitDone(0, 50), 1);
  EXPECT_EQ(sim::ReadImage("b0", sim::Bus::SPI, 0x8000, 256), page);

  // A chip that never gets ready takes no page, and the write says so.
  sim::SetChipStuckBusy("b0", sim::Bus::SPI, true);
  sim::ClearLog("b0");
  EXPECT_EQ(spi_.MultiWrite(0, 0, page.data(), 256), 0);
  EXPECT_EQ(Count(Traffic("b0"), "OUT 01 02"), 0);
  sim::SetChipStuckBusy("b0", sim::Bus::SPI, false);
}

TEST_F(Bus, WaitWithoutLimitEndsOnAChipThatStaysBusy) {
  // The longest wait any shipped chip needs: its chip erase time.
  TempFolder folder;
  const std::string words = folder.Write("words.ini", kCommandWordIni);
  Start({Adapter("z0", "25LC640A"), Adapter("z1", "SPI3-1024"), Adapter("z2", "SPI4-1024")});
  int longestMs = 0;
  for (const char* maker : {"Microchip", "Winbond", "SST"}) {
    ASSERT_EQ(spi_.Init(DistIni(maker).c_str()), 1);
    for (int i = 0; i < spi_.GetDeviceList(-1, nullptr, 0); ++i) {
      DeviceRecord r{};
      ASSERT_EQ(spi_.GetDeviceList(i, &r, sizeof r), 1);
      ASSERT_EQ(spi_.SelectDevice(r.name), 1);
      longestMs = std::max(longestMs, 1000 * std::atoi(spi_.ReadParam("ChipEraseTime")));
    }
  }
  ASSERT_GE(longestMs, 200000);
  const struct {
    std::string ini, chip, id;
  } chips[] = {{DistIni("Microchip"), "25LC640A", "z0"}, {words, "Set3", "z1"}, {words, "Set4", "z2"}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(chips[n].chip);
    Select(chips[n].ini, chips[n].chip);
    ASSERT_NO_FATAL_FAILURE(PowerOn(n));
    ASSERT_EQ(spi_.MultiWaitDone(n, 0), 1) << "a ready chip answers at once";
    sim::SetChipStuckBusy(chips[n].id, sim::Bus::SPI, true);
    const win32::DWORD start = win32::GetTickCount();
    EXPECT_EQ(spi_.MultiWaitDone(n, 0), 0);
    EXPECT_GT(static_cast<long long>(win32::GetTickCount() - start), longestMs) << "it waited out every erase";
    sim::SetChipStuckBusy(chips[n].id, sim::Bus::SPI, false);
    EXPECT_EQ(spi_.MultiWaitDone(n, 0), 1);
  }
}

TEST_F(Bus, WriteModeFollowsTheAdapterAcrossPowerAndReplug) {
  Start({Adapter("q0", "25LC640A")});
  Select(DistIni("Microchip"), "25LC640A");
  // Each way the adapter comes back in write mode 0: a fast write after it
  // goes out as plain bytes and lands.
  const struct {
    const char* how;
    bool replug;
  } cases[] = {{"power cycle", false}, {"unplug and plug", true}};
  int seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(sim::FillImage("q0", sim::Bus::SPI, 0xFF));
    ASSERT_NO_FATAL_FAILURE(PowerOn(0));
    ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
    const Bytes first = Pattern(32, ++seed);
    ASSERT_EQ(spi_.FastWrite(0, 0, first.data(), 32), 32);
    if (c.replug) {
      ASSERT_TRUE(sim::Unplug("q0"));
      ASSERT_TRUE(sim::Plug("q0"));
    }
    ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
    ASSERT_NO_FATAL_FAILURE(PowerOn(0));
    sim::AdapterState s;
    ASSERT_TRUE(sim::GetState("q0", &s));
    ASSERT_EQ(s.writeMode, 0);
    const Bytes second = Pattern(32, ++seed);
    ASSERT_EQ(spi_.FastWrite(0, 0x40, second.data(), 32), 32);
    EXPECT_EQ(sim::ReadImage("q0", sim::Bus::SPI, 0, 32), first);
    EXPECT_EQ(sim::ReadImage("q0", sim::Bus::SPI, 0x40, 32), second);
    ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
  }

  // Unplugged and back while powered: the old handle reaches nothing, and
  // a fast write through it counts nothing.
  ASSERT_NO_FATAL_FAILURE(PowerOn(0));
  ASSERT_EQ(spi_.SetWriteMode(0, 1), 1);
  ASSERT_TRUE(sim::Unplug("q0"));
  ASSERT_TRUE(sim::Plug("q0"));
  const Bytes lost = Pattern(32, 40);
  EXPECT_EQ(spi_.FastWrite(0, 0x80, lost.data(), 32), 0);
  EXPECT_EQ(sim::ReadImage("q0", sim::Bus::SPI, 0x80, 32), Bytes(32, 0xFF));
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
}
