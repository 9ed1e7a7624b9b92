// The export frame as the I2C library fills it: identity, the settings text
// with the device address byte, power sequences with the address pins and
// the bus reset, clock classes, the write-mode and IsActive rules, LED
// values and the read cap.
#include <cstring>

#include "tests/plugin/i2c/qeli2c_fixture.h"
#include "tests/plugin/ini_fixture.h"

using namespace plugin_test;

namespace {

class I2cFrame : public I2cTest {};

const char kOpen[] = "C0 BD 0000 0000 [2] -> 00 03";

// Power-on up to the supply request of a chip at 5 V and 400 kHz with its
// address pins low.
const std::vector<std::string> kPowerOnHead = {
    kOpen,
    "40 C9 0009 0000",  // LED: power and the I2C colour
    "40 C3 0000 0000",  // outputs off
    "40 C4 0000 0000",  // port reset: write mode 0, all lines high
    "40 C5 FFFF 0000",
    "40 B4 0000 0000",  // bus mode I2C
    "40 B5 0000 0000",  // clock class 0
    "40 C5 0000 0000",  // address pins of PinMask
    "40 C2 0004 0000",  // 5 V
};
// Bus reset: both lines high, SDA falls and rises while SCL is high.
const std::vector<std::string> kBusReset = {"40 C5 0010 0000", "40 C5 0012 0000", "40 C5 0013 0000",
                                            "40 C5 0011 0000", "40 C5 0013 0000"};
const std::vector<std::string> kPowerOnTail = {"C0 BA 0000 0000 [2] -> 00 00", "40 C3 0001 0000"};
const std::vector<std::string> kPowerOff = {
    "40 B9 0000 0000",  // stop
    "40 C9 0008 0000", "40 C3 0000 0000", "40 C4 0000 0000", "40 C5 FFFF 0000", "40 C2 0000 0000",
};

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST_F(I2cFrame, IdentityAndExports) {
  Start({I2cAdapter("a0", "24C02")});
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(i2c_.Who(nullptr, 0), 24);
  EXPECT_EQ(i2c_.Who(buffer, 23), 24);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(i2c_.Who(buffer, 24), 24);
  EXPECT_STREQ(buffer, "Qel-20 I2C control DLL.");
  EXPECT_EQ(i2c_.GetDllVersion(), 0x314);
  EXPECT_NE(i2c_.MultiSecurityControl, nullptr);
  EXPECT_EQ(i2c_.Setting(nullptr), 2);
}

TEST_F(I2cFrame, DeviceListOfTheShippedFiles) {
  Start({I2cAdapter("a0", "24C02")});
  ASSERT_EQ(i2c_.Init(DistIni("Atmel").c_str()), 1);
  ASSERT_EQ(i2c_.GetDeviceList(-1, nullptr, 0), 12);
  ASSERT_EQ(i2c_.SelectDevice("AT24C1024B"), 1);
  DeviceRecord r{};
  ASSERT_EQ(i2c_.GetDeviceParam(&r, sizeof r), 84);
  EXPECT_STREQ(r.name, "AT24C1024B");
  EXPECT_STREQ(r.MakerName, "Atmel");
  EXPECT_EQ(r.RomSize, 131072);
  EXPECT_EQ(r.PageSize, 256);
  EXPECT_EQ(r.ReadSize, 4096);
  EXPECT_EQ(r.DeviceType, -1);
  EXPECT_STREQ(i2c_.ReadParam("A0Bit"), "16");
  EXPECT_STREQ(i2c_.ReadParam("ChipErase"), "") << "erased by writing";
  ASSERT_EQ(i2c_.SelectDevice("AT34C02"), 1);
  ASSERT_EQ(i2c_.GetDeviceParam(&r, sizeof r), 84);
  EXPECT_EQ(r.SecurityType, 1);
  EXPECT_EQ(r.PageSize, 16);
  // Every section of both files loads, with reads the driver can serve whole.
  for (const char* maker : {"Atmel", "Microchip"}) {
    ASSERT_EQ(i2c_.Init(DistIni(maker).c_str()), 1);
    const int count = i2c_.GetDeviceList(-1, nullptr, 0);
    ASSERT_GT(count, 9) << maker;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(i2c_.GetDeviceList(i, &r, sizeof r), 1) << maker << " " << i;
      EXPECT_LE(r.ReadSize, 4096) << r.name;
      EXPECT_EQ(r.RomSize % r.PageSize, 0) << r.name;
    }
  }
}

TEST_F(I2cFrame, SettingTextCarriesTheDeviceAddressByte) {
  Start({I2cAdapter("a0", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  char buffer[32];
  EXPECT_EQ(i2c_.GetSetting(buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "8,256,5,160");
  EXPECT_EQ(i2c_.GetSetting(buffer, 11), 12);
  PowerOn(0, "a0");

  // Bank 001: the chip, whose pins are low, does not answer.
  ASSERT_EQ(i2c_.SetSetting("8,256,5,162"), 1);
  unsigned char b[2];
  EXPECT_EQ(i2c_.MultiRead(0, 0x10, b, 2), 0);
  const auto lines = Traffic("a0");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "OUT 01 A2 10");
  // Three fields leave the address byte alone; the fourth is a byte.
  ASSERT_EQ(i2c_.SetSetting("16,128,10"), 1);
  EXPECT_EQ(i2c_.GetSetting(buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "16,128,10,162");
  ASSERT_EQ(i2c_.SetSetting(",,,416"), 1);
  EXPECT_EQ(i2c_.GetSetting(buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "16,128,10,160");
  EXPECT_EQ(i2c_.MultiRead(0, 0x10, b, 2), 2);
}

TEST_F(I2cFrame, PowerSequences) {
  Start({I2cAdapter("a0", "24C02"), I2cAdapter("a1", "24C02")});
  const struct {
    const char* maker;
    const char* chip;
    bool reset;
  } cases[] = {{"Atmel", "AT24C02", true}, {"Microchip", "24LC02B", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Select(DistIni(c.maker), c.chip);
    sim::ClearLog("a0");
    ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
    EXPECT_EQ(Traffic("a0"), Joined({kPowerOnHead, c.reset ? kBusReset : std::vector<std::string>{}, kPowerOnTail}))
        << sim::FormatLog(sim::Log("a0"));
    sim::AdapterState s;
    ASSERT_TRUE(sim::GetState("a0", &s));
    EXPECT_TRUE(s.powered);
    EXPECT_TRUE(s.outputEnable);
    EXPECT_EQ(s.led, 0x09);
    sim::ClearLog("a0");
    ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
    EXPECT_TRUE(Traffic("a0").empty()) << "already on";
    ASSERT_EQ(i2c_.MultiSetPower(0, 0), 1);
    EXPECT_EQ(Traffic("a0"), kPowerOff);
    ASSERT_TRUE(sim::GetState("a0", &s));
    EXPECT_FALSE(s.powered);
    EXPECT_EQ(s.led, 0x08);
  }

  // The single-adapter switch is the same call; external supply skips the
  // voltage request.
  sim::ClearLog("a0");
  ASSERT_EQ(i2c_.SetPower(2), 1);
  auto expected = Joined({kPowerOnHead, kPowerOnTail});
  expected.erase(expected.begin() + 8);
  EXPECT_EQ(Traffic("a0"), expected);
  sim::ClearLog("a0");
  ASSERT_EQ(i2c_.SetPower(0), 1);
  EXPECT_EQ(Traffic("a0"), kPowerOff);
  EXPECT_TRUE(Traffic("a1").empty());
}

TEST_F(I2cFrame, FailedSupplyRequestClosesTheAdapter) {
  Start({I2cAdapter("v0", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  sim::FailRequests("v0", 1, usb::Status::Stall, 0xC2);
  EXPECT_EQ(i2c_.MultiSetPower(0, 1), 0);
  sim::ClearLog("v0");
  ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(Traffic("v0"), Joined({kPowerOnHead, kPowerOnTail})) << "the whole sequence again";
  EXPECT_EQ(i2c_.MultiSetPower(1, 1), 0) << "no adapter at index 1";
  EXPECT_EQ(i2c_.MultiSetPower(0, 510), 0);
}

TEST_F(I2cFrame, AddressPinsAndClockFromTheDeviceFile) {
  Start({I2cAdapter("p0", "24C02")});
  TempFolder folder;
  const std::string ini = folder.Write("pins.ini",
                                       "[Base]\nRomSize=256\nPageSize=8\nReadSize=256\nAdrMask=0xFF\n"
                                       "[All]\nDefault=Base\nPinMask=15\nMaxClock=199\n"
                                       "[A0]\nDefault=Base\nPinMask=1\nMaxClock=200\n"
                                       "[A2]\nDefault=Base\nPinMask=4\nMaxClock=399\n"
                                       "[A1A3]\nDefault=Base\nPinMask=10\nMaxClock=400\n");
  const struct {
    const char* chip;
    const char* pins;
    const char* clock;
    int bank;  // the chip's pins A2..A0
  } cases[] = {
      {"All", "40 C5 003C 0000", "40 B5 0000 0000", 7},
      {"A0", "40 C5 0008 0000", "40 B5 0001 0000", 1},
      {"A2", "40 C5 0004 0000", "40 B5 0001 0000", 4},
      {"A1A3", "40 C5 0030 0000", "40 B5 0000 0000", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Select(ini, c.chip);
    sim::ClearLog("p0");
    ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
    const auto lines = Traffic("p0");
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[6], c.clock);
    EXPECT_EQ(lines[7], c.pins);
    // The chip answers the bank its pins were given, and no other.
    unsigned char b;
    ASSERT_EQ(i2c_.SetSetting((",,," + std::to_string(0xA0 + 2 * c.bank)).c_str()), 1);
    EXPECT_EQ(i2c_.MultiRead(0, 0, &b, 1), 1);
    ASSERT_EQ(i2c_.SetSetting((",,," + std::to_string(0xA0 + 2 * (c.bank ^ 1))).c_str()), 1);
    EXPECT_EQ(i2c_.MultiRead(0, 0, &b, 1), 0);
    ASSERT_EQ(i2c_.MultiSetPower(0, 0), 1);
  }
}

TEST_F(I2cFrame, WriteModeRules) {
  Start({I2cAdapter("m0", "24C02", 0x2FF), I2cAdapter("m1", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  // Old firmware: only mode 0, and nothing is sent.
  EXPECT_EQ(i2c_.SetWriteMode(0, 0), 1);
  EXPECT_EQ(i2c_.SetWriteMode(0, 1), 0);
  EXPECT_EQ(Count(Traffic("m0"), "40 C4"), 0);
  // From 0x300 on: modes 0 and 1, sent to the open adapter.
  ASSERT_EQ(i2c_.MultiSetPower(1, 1), 1);
  const struct {
    int mode;
    int result;
  } cases[] = {{1, 1}, {0, 1}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) {
    sim::ClearLog("m1");
    EXPECT_EQ(i2c_.SetWriteMode(1, c.mode), c.result) << c.mode;
    EXPECT_EQ(Count(Traffic("m1"), "40 C4 010" + std::to_string(c.mode)), c.result) << c.mode;
  }
  EXPECT_EQ(i2c_.SetWriteMode(10, 0), 0);

  // A mode the adapter refused is still taken: the fast write now sends
  // packets.
  sim::FailRequests("m1", 1, usb::Status::Stall, 0xC4);
  EXPECT_EQ(i2c_.SetWriteMode(1, 1), 1);
  sim::ClearLog("m1");
  const unsigned char data[2] = {1, 2};
  i2c_.FastWrite(1, 0, data, 2);
  const auto lines = Traffic("m1");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "OUT 01 08 0D 04 00 A0 00 01 02");
}

TEST_F(I2cFrame, IsActiveNeedsTheFirmwareAnswer) {
  Start({I2cAdapter("i0", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  EXPECT_EQ(i2c_.IsActive(0), 1);
  sim::FailRequests("i0", 1, usb::Status::Stall, 0xBD);
  EXPECT_EQ(i2c_.IsActive(0), 0) << "opens, but gives no firmware word";
  ASSERT_EQ(i2c_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(i2c_.IsActive(0), 1);
  sim::FailRequests("i0", 1, usb::Status::Stall, 0xBD);
  EXPECT_EQ(i2c_.IsActive(0), 0) << "asked again while open";
  EXPECT_EQ(i2c_.IsActive(1), 0);
  EXPECT_EQ(i2c_.IsActive(10), 0);
  EXPECT_EQ(i2c_.IsActive(-1), 0);
}

TEST_F(I2cFrame, LedValues) {
  Start({I2cAdapter("l0", "24C02")});
  Select(DistIni("Microchip"), "24LC02B");
  const struct {
    int mode;
    std::vector<std::string> leds;
  } cases[] = {
      {0, {"40 C9 0000 0000"}},
      {1, {"40 C9 0008 0000"}},
      {3, {"40 C9 0018 0000"}},
      {4, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    sim::ClearLog("l0");
    i2c_.SetLED(0, c.mode);
    EXPECT_EQ(Requests("l0", "40 C9"), c.leds) << c.mode;
  }
  sim::ClearLog("l0");
  i2c_.SetLED(0, 2);
  const auto leds = Requests("l0", "40 C9");
  ASSERT_EQ(leds.size(), 21u);
  for (int i = 0; i < 20; ++i) {
    static const char* const kCycle[] = {"40 C9 0002 0000", "40 C9 0004 0000", "40 C9 0008 0000"};
    EXPECT_EQ(leds[i], kCycle[i % 3]) << i;
  }
  EXPECT_EQ(leds[20], "40 C9 0008 0000");
  sim::ClearLog("l0");
  i2c_.SetLED(10, 1);
  EXPECT_TRUE(Traffic("l0").empty());
}

TEST_F(I2cFrame, ReadsAreCappedAt4096Bytes) {
  Start({I2cAdapter("r0", "24C1024")});
  Select(DistIni("Atmel"), "AT24C1024B");
  const Bytes image = Pattern(131072, 5);
  ASSERT_TRUE(sim::PokeImage("r0", sim::Bus::I2C, 0, image));
  PowerOn(0, "r0");
  Bytes b(5000, 0);
  ASSERT_EQ(i2c_.MultiRead(0, 0x1F000, b.data(), 5000), 4096);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4096), Bytes(image.begin() + 0x1F000, image.begin() + 0x20000));
  EXPECT_EQ(b[4096], 0) << "nothing past the bytes read";
  const auto lines = Traffic("r0");
  EXPECT_EQ(Count(lines, "40 B6 1000 0000"), 1);
  EXPECT_EQ(Count(lines, "OUT 01 A2 F0 00"), 1) << "bit 16 in the control byte";
}
