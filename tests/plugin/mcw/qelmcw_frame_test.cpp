// The export frame as the Microwire library fills it: identity, the
// organisation from the power word, power sequences with the organisation
// and protect lines, clock classes, the write-mode and IsActive rules and
// the LED values by SubType.
#include <cstring>

#include "tests/plugin/ini_fixture.h"
#include "tests/plugin/mcw/qelmcw_fixture.h"

using namespace plugin_test;

namespace {

// Adds nothing to McwTest; it only gives these tests their own suite name.
class McwFrame : public McwTest {};

// The firmware-word request the open sends, as Traffic formats it, with its two-byte answer; every
// full power-on below starts with it.
const char kOpen[] = "C0 BD 0000 0000 [2] -> 00 03";

// Builds the exact power-on log that EXPECT_EQ compares line by line, so the order here must match
// the library's order; only the LED, clock class and port values differ between chips.
std::vector<std::string> PowerOnTraffic(const char* led, const char* clock, const char* port, bool supply) {
  std::vector<std::string> t = {kOpen, led, "40 C3 0000 0000", "40 C4 0000 0000", "40 C5 FFFF 0000",
                                "40 B4 0002 0000", clock, port};
  // Only a power word whose low half is 1 asks for the chip's voltage; with 2 (external supply)
  // the C2 request is left out.
  if (supply) t.push_back("40 C2 0004 0000");
  t.push_back("C0 BA 0000 0000 [2] -> 01 00");
  t.push_back("40 C3 0001 0000");
  return t;
}

}  // namespace

TEST_F(McwFrame, IdentityAndShippedFiles) {
  Start({McwAdapter("a0", "93C66")});
  char buffer[32];
  // 24 counts the terminator: "Qel-20 MCW control DLL." has 23 characters.
  EXPECT_EQ(mcw_.Who(buffer, sizeof buffer), 24);
  EXPECT_STREQ(buffer, "Qel-20 MCW control DLL.");
  EXPECT_NE(mcw_.MultiSecurityControl, nullptr);
  char setting[32];
  ASSERT_EQ(mcw_.Init(DistIni("Microchip").c_str()), 1);
  ASSERT_EQ(mcw_.SelectDevice("93LC66B LE"), 1);
  // Unlike Who, this count leaves out the terminator: "1,256,6" has 7 characters.
  EXPECT_EQ(mcw_.GetSetting(setting, sizeof setting), 7);
  EXPECT_STREQ(setting, "1,256,6") << "one word per write";
  EXPECT_STREQ(mcw_.ReadParam("Endian"), "little");
  EXPECT_STREQ(mcw_.ReadParam("ChipErase"), "1") << "the host erases the whole chip at once";
  DeviceRecord r{};
  for (const char* maker : {"Atmel", "Microchip", "National"}) {
    ASSERT_EQ(mcw_.Init(DistIni(maker).c_str()), 1);
    // Index -1 with no buffer asks only for the number of chips in the loaded file.
    const int count = mcw_.GetDeviceList(-1, nullptr, 0);
    ASSERT_GE(count, 3) << maker;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(mcw_.GetDeviceList(i, &r, sizeof r), 1) << maker << " " << i;
      EXPECT_EQ(r.PageSize, 1) << r.name;
      EXPECT_LE(r.ReadSize * 2, 4096) << r.name;
      EXPECT_EQ(r.DeviceType, -1) << r.name;
    }
  }
}

// Only the byte-mode value selects x8; word mode, no organisation at all and the unused value 3
// all give the x16 frame.
TEST_F(McwFrame, OrganisationFromThePowerWord) {
  Start({McwAdapter("o0", "93C46"), McwAdapter("o1", "93C46")});
  Select(DistIni("Atmel"), "AT93C46");
  // Reading the last byte pair: x16 frames the word address in 10 bits, x8
  // the byte address in 11.
  const struct {
    int word;
    const char* frame;
  } cases[] = {{1 + kByteMode, "OUT 01 03 7E"}, {1 + kWordMode, "OUT 01 01 BF"}, {1, "OUT 01 01 BF"},
               {1 + (3 << 16), "OUT 01 01 BF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Each case powers on with its own word and powers off at the end, so the organisation comes
    // from that word alone; clearing the log first leaves only the read's traffic to count.
    ASSERT_EQ(mcw_.MultiSetPower(0, c.word), 1);
    sim::ClearLog("o0");
    unsigned char b[2];
    ASSERT_EQ(mcw_.MultiRead(0, 0x7E, b, 2), 2);
    EXPECT_EQ(Count(Traffic("o0"), c.frame), 1);
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
  }
  // The flag is the library's: powering adapter 1 in byte mode turns adapter
  // 0's frames to x8 as well. Power off in word mode is off.
  ASSERT_EQ(mcw_.MultiSetPower(0, 1 + kWordMode), 1);
  ASSERT_EQ(mcw_.MultiSetPower(1, 1 + kByteMode), 1);
  sim::ClearLog("o0");
  unsigned char b[2];
  ASSERT_EQ(mcw_.MultiRead(0, 0x7E, b, 2), 2);
  EXPECT_EQ(Count(Traffic("o0"), "OUT 01 03 7E"), 1);
  // Low half 0 switches adapter 1 off even with the organisation set, and the word-mode half still
  // reaches the shared flag: adapter 0 frames x16 again below.
  ASSERT_EQ(mcw_.MultiSetPower(1, kWordMode), 1);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("o1", &s));
  EXPECT_FALSE(s.powered);
  sim::ClearLog("o0");
  ASSERT_EQ(mcw_.MultiRead(0, 0x7E, b, 2), 2);
  EXPECT_EQ(Count(Traffic("o0"), "OUT 01 01 BF"), 1);
  // The single-adapter switch is MultiSetPower of adapter 0.
  ASSERT_EQ(mcw_.SetPower(kByteMode), 1);
  ASSERT_TRUE(sim::GetState("o0", &s));
  EXPECT_FALSE(s.powered);
}

TEST_F(McwFrame, PowerSequences) {
  Start({McwAdapter("p0", "93C66")});
  TempFolder folder;
  // Each section takes RomSize, AdrBitLen and MaxClock from Base through Default= and overrides
  // only what its case tests.
  const std::string ini = folder.Write("power.ini",
                                       "[Base]\nRomSize=512\nAdrBitLen=8\nMaxClock=2000\n"
                                       "[Org]\nDefault=Base\nDevMode=0\n"
                                       "[X8]\nDefault=Base\nDevMode=1\nSubType=1\nMaxClock=3000\n"
                                       "[X16]\nDefault=Base\nDevMode=2\nSecurityType=2\nMaxClock=12000\n"
                                       "[X8Pin]\nDefault=Base\nDevMode=1\nSecurityType=2\nMaxClock=11999\n");
  // Across the rows, DevMode 1 drops 0x10 from the port value and SecurityType 2 adds 0x04;
  // MaxClock 2000 gives clock class 0, 3000 and 11999 give 1, and 12000 gives 2; SubType 1 turns
  // the LED values 3/2 into 5/4.
  const struct {
    const char* chip;
    const char* ledOn;
    const char* clock;
    const char* port;
    const char* deselect;
    const char* ledOff;
  } cases[] = {
      {"Org", "40 C9 0003 0000", "40 B5 0000 0000", "40 C5 0010 0000", "40 C5 0010 0000", "40 C9 0002 0000"},
      {"X8", "40 C9 0005 0000", "40 B5 0001 0000", "40 C5 0000 0000", "40 C5 0000 0000", "40 C9 0004 0000"},
      {"X16", "40 C9 0003 0000", "40 B5 0002 0000", "40 C5 0014 0000", "40 C5 0014 0000", "40 C9 0002 0000"},
      {"X8Pin", "40 C9 0003 0000", "40 B5 0001 0000", "40 C5 0004 0000", "40 C5 0004 0000", "40 C9 0002 0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    Select(ini, c.chip);
    sim::ClearLog("p0");
    ASSERT_EQ(mcw_.MultiSetPower(0, 1), 1);
    EXPECT_EQ(Traffic("p0"), PowerOnTraffic(c.ledOn, c.clock, c.port, true)) << sim::FormatLog(sim::Log("p0"));
    sim::ClearLog("p0");
    ASSERT_EQ(mcw_.MultiSetPower(0, 1), 1);
    EXPECT_TRUE(Traffic("p0").empty()) << "already on";
    ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);
    // Power-off deselects with the same port value the power-on set, then turns the LED to its off
    // value and ends with the port at FFFF.
    EXPECT_EQ(Traffic("p0"), (std::vector<std::string>{c.deselect, c.ledOff, "40 C3 0000 0000", "40 C4 0000 0000",
                                                        "40 C2 0000 0000", "40 C5 FFFF 0000"}));
    sim::AdapterState s;
    ASSERT_TRUE(sim::GetState("p0", &s));
    EXPECT_FALSE(s.powered);
    EXPECT_EQ(s.port, 0xFFFF);
  }
  // External supply: no voltage request.
  Select(ini, "Org");
  sim::ClearLog("p0");
  ASSERT_EQ(mcw_.MultiSetPower(0, 2 + kWordMode), 1);
  EXPECT_EQ(Traffic("p0"), PowerOnTraffic("40 C9 0003 0000", "40 B5 0000 0000", "40 C5 0010 0000", false));
  ASSERT_EQ(mcw_.MultiSetPower(0, 0), 1);

  // A refused supply request closes the adapter: the next power-on runs whole.
  sim::FailRequests("p0", 1, usb::Status::Stall, 0xC2);
  // The stalled C2 request fails the power-on, and the next call must not treat the adapter as
  // already open.
  EXPECT_EQ(mcw_.MultiSetPower(0, 1), 0);
  sim::ClearLog("p0");
  ASSERT_EQ(mcw_.MultiSetPower(0, 1), 1);
  EXPECT_EQ(Traffic("p0"), PowerOnTraffic("40 C9 0003 0000", "40 B5 0000 0000", "40 C5 0010 0000", true));
  // A power word of 510 is refused, and so is adapter index 1, where only adapter 0 is plugged.
  EXPECT_EQ(mcw_.MultiSetPower(0, 510), 0);
  EXPECT_EQ(mcw_.MultiSetPower(1, 1), 0);
}

TEST_F(McwFrame, WriteModeRules) {
  Start({McwAdapter("m0", "93C66", 0x2FF), McwAdapter("m1", "93C66")});
  Select(DistIni("Atmel"), "AT93C66");
  // The mode is checked before the firmware is asked.
  EXPECT_EQ(mcw_.SetWriteMode(1, 2), 0);
  EXPECT_EQ(mcw_.SetWriteMode(1, -1), 0);
  // Index 10 names no adapter; none of these three calls puts anything on m1's log.
  EXPECT_EQ(mcw_.SetWriteMode(10, 0), 0);
  EXPECT_TRUE(Traffic("m1").empty());
  // Old firmware: mode 0 only, nothing sent.
  EXPECT_EQ(mcw_.SetWriteMode(0, 1), 0);
  // m0's firmware word is 0x2FF: mode 0 succeeds without any request, mode 1 does not.
  EXPECT_EQ(mcw_.SetWriteMode(0, 0), 1);
  EXPECT_EQ(Count(Traffic("m0"), "40 C4"), 0);
  // New firmware, open adapter: the request goes out; a refused one still
  // counts, so write enable then goes as a packet.
  ASSERT_EQ(mcw_.MultiSetPower(1, 1 + kWordMode), 1);
  sim::ClearLog("m1");
  EXPECT_EQ(mcw_.SetWriteMode(1, 1), 1);
  EXPECT_EQ(Count(Traffic("m1"), "40 C4 0101 0000"), 1);
  EXPECT_EQ(mcw_.SetWriteMode(1, 0), 1);
  sim::FailRequests("m1", 1, usb::Status::Stall, 0xC4);
  // The stalled C4 request still returns 1, and the library keeps mode 1 as set.
  EXPECT_EQ(mcw_.SetWriteMode(1, 1), 1);
  sim::ClearLog("m1");
  // Because mode 1 stands, write enable goes out as a single bulk packet and not as plain bus
  // bytes.
  EXPECT_EQ(mcw_.MultiWriteControl(1, 1), 1);
  EXPECT_EQ(Traffic("m1"), std::vector<std::string>{"OUT 01 06 03 02 00 04 C0"});
}

TEST_F(McwFrame, IsActiveNeedsTheFirmwareAnswer) {
  Start({McwAdapter("i0", "93C66")});
  // The adapter has not been powered, yet it counts as active once the firmware word is answered.
  EXPECT_EQ(mcw_.IsActive(0), 1);
  sim::FailRequests("i0", 1, usb::Status::Stall, 0xBD);
  // Stalling the firmware-word request (BD, as in kOpen) is enough to report the adapter inactive.
  EXPECT_EQ(mcw_.IsActive(0), 0);
  EXPECT_EQ(mcw_.IsActive(1), 0);
  EXPECT_EQ(mcw_.IsActive(10), 0);
}

TEST_F(McwFrame, LedValuesBySubType) {
  Start({McwAdapter("l0", "93C66")});
  TempFolder folder;
  const std::string ini = folder.Write("led.ini", "[Plain]\nRomSize=512\nAdrBitLen=8\n[Sub1]\nDefault=Plain\nSubType=1\n");
  // Keeps only the value field of each LED request: substr(6, 4) of "40 C9 0002 0000" is "0002".
  auto leds = [&](int mode) {
    sim::ClearLog("l0");
    mcw_.SetLED(0, mode);
    std::vector<std::string> out;
    for (const auto& l : Requests("l0", "40 C9")) out.push_back(l.substr(6, 4));
    return out;
  };
  Select(ini, "Plain");
  EXPECT_EQ(leds(1), std::vector<std::string>{"0002"});
  // Mode 3 adds 0x10 to the mode-1 value: 0002 becomes 0012 here, and 0004 becomes 0014 for
  // SubType 1.
  EXPECT_EQ(leds(3), std::vector<std::string>{"0012"});
  EXPECT_EQ(leds(0), std::vector<std::string>{"0000"});
  // Identify runs the colours the other way round, then shows mode 1.
  const auto identify = leds(2);
  ASSERT_EQ(identify.size(), 21u);
  static const char* const kCycle[] = {"0008", "0004", "0002"};
  // Twenty steps of the three-colour cycle, so i % 3 picks each expected value; the 21st request
  // is the mode-1 value.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(identify[i], kCycle[i % 3]) << i;
  EXPECT_EQ(identify[20], "0002");
  Select(ini, "Sub1");
  EXPECT_EQ(leds(1), std::vector<std::string>{"0004"});
  EXPECT_EQ(leds(3), std::vector<std::string>{"0014"});
  EXPECT_EQ(leds(2).back(), "0004");
  // Mode 5 is not one of the handled modes and sends no LED request.
  EXPECT_TRUE(leds(5).empty());
}

TEST_F(McwFrame, FrameLongerThan16BitsIsRefused) {
  Start({McwAdapter("d0", "93C86")});
  TempFolder folder;
  // The accepted sections fit RomSize within twice 2^AdrBitLen: 4K with 11 bits and 2K with 10.
  // TooBig's 1K is more than the 512 that 8 bits give.
  const std::string ini = folder.Write("wide.ini",
                                       "[Eleven]\nRomSize=4K\nAdrBitLen=11\n"
                                       "[Twelve]\nRomSize=4K\nAdrBitLen=12\n"
                                       "[TooBig]\nRomSize=1K\nAdrBitLen=8\n"
                                       "[Good]\nRomSize=2K\nAdrBitLen=10\n");
  ASSERT_EQ(mcw_.Init(ini.c_str()), 1);
  EXPECT_EQ(mcw_.SelectDevice("Eleven"), 1);
  EXPECT_EQ(mcw_.SelectDevice("Twelve"), 0);
  EXPECT_EQ(mcw_.SelectDevice("TooBig"), 0) << "more bytes than the address bits reach";
  DeviceRecord r{};
  EXPECT_EQ(mcw_.GetDeviceList(1, &r, sizeof r), 0);
  // 84 is sizeof(DeviceRecord), the full record the library fills.
  ASSERT_EQ(mcw_.GetDeviceParam(&r, sizeof r), 84);
  EXPECT_STREQ(r.name, "Eleven") << "a refused chip leaves the selection alone";
  EXPECT_EQ(mcw_.SelectDevice("Good"), 1);
}
