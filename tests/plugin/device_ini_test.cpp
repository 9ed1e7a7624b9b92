// The device INI reader on real files through the profile functions.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "plugin/DeviceIni.h"
#include "tests/plugin/ini_fixture.h"

using namespace plugin;
using plugin_test::TempFolder;

TEST(DeviceIniText, ParseSizeValue) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0x100 ; page", 256}, {"  512  ", 512},    {"4K", 4096},          {"1Mbit", 131072},
      {"2kbyte", 2048},      {"abc", 0},          {"128", 128},          {"0x80", 128},
      {"16k", 16384},        {"2M", 2097152},     {"256kbit", 32768},    {"64 byte", 64},
      {"-1", -1},            {"", 0},             {"0x", 0},             {"0x1Fg", 31},
      {"8192Mbit", 1 << 30},  // wide before the division
      {"4096M", 0},          {"0x123456789", 0},  {"99999999999", 0},
      // hexadecimal fills 32 bits in two's complement
      {"0xFFFFFFFF", -1},    {"0x80000000", INT_MIN}, {"0x7FFFFFFF", INT_MAX}, {"0xFFFFFFFF ; all", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSizeValue(c.text), c.value) << c.text;
}

TEST(DeviceIniText, CleanIniValue) {
  EXPECT_EQ(CleanIniValue("  Microchip ; maker"), "Microchip");
  EXPECT_EQ(CleanIniValue("\t x\r"), "x");
  EXPECT_EQ(CleanIniValue(";all comment"), "");
}

TEST(DeviceIniText, PackCutsNamesAndLaysOutFields) {
  stDeviceParam d;
  d.index = 7;
  d.name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 characters
  d.MakerName = "Maker";
  d.RomSize = 0x10000;
  d.PageSize = 128;
  d.ReadSize = 256;
  d.DevMode = 1;
  d.WriteTime = 5;
  d.DeviceType = 2;
  d.Vcc1 = 330;
  d.Vcc2 = 250;
  d.SecurityType = 1;
  d.MaxClock = 20000;
  const stDeviceList r = PackDeviceRecord(d);
  unsigned char bytes[84];
  std::memcpy(bytes, &r, sizeof bytes);
  auto at = [&](int offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | bytes[offset + 3] << 24;
  };
  EXPECT_EQ(at(0), 7);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 4), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 24), "Maker");
  const int fields[] = {0x10000, 128, 256, 1, 5, 2, 330, 250, 1, 20000};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(at(44 + 4 * i), fields[i]) << "offset " << 44 + 4 * i;
}

class DeviceIniFile : public ::testing::Test {
 protected:
  std::string WriteIni(const std::string& text) { return folder_.Write("dev.ini", text); }
  TempFolder folder_;
};

TEST_F(DeviceIniFile, InitListsSectionsInFileOrder) {
  DeviceIni ini(kSpiSchema);
  ASSERT_TRUE(ini.Init(WriteIni("[Zeta]\nRomSize=1\n[alpha]\n[Mid]\n").c_str()));
  EXPECT_EQ(ini.Names(), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_EQ(ini.IndexOf("ALPHA"), 1);

  EXPECT_TRUE(ini.Init((folder_.Path() + "/missing.ini").c_str()));
  EXPECT_TRUE(ini.Names().empty());
  EXPECT_FALSE(ini.Init(std::string(260, 'a').c_str()));
  EXPECT_FALSE(ini.Init(nullptr));
}

TEST_F(DeviceIniFile, DefaultsParentsAndOverrides) {
  DeviceIni ini(kSpiSchema);
  ASSERT_TRUE(ini.Init(WriteIni("[Base]\nMakerName=Maker ; text\nPageSize=64\nRomSize=32k\n"
                                "[Inherits]\nDefault=Base\n"
                                "[Overrides]\nDefault=Inherits ; parent\nPageSize=32\nMakerName=Other\n"
                                "[Plain]\n")
                           .c_str()));
  stDeviceParam d;
  ASSERT_TRUE(ini.LoadDeviceParam("Plain", d));
  EXPECT_EQ(d.index, 3);
  EXPECT_EQ(d.name, "Plain");
  EXPECT_EQ(d.MakerName, "");
  const int defaults[] = {d.RomSize, d.PageSize, d.ReadSize, d.DevMode, d.WriteTime, d.AdrBitLen, d.AdrMask,
                          d.A0Bit, d.A1Bit, d.A2Bit, d.PinMask, d.ExtDevType, d.DeviceType, d.Vcc1, d.Vcc2,
                          d.SecurityType, d.MaxClock, d.ChipErase, d.IdLen, d.AAIPageSize, d.EWSR};
  const int expected[] = {0, 1, 1, 1, 20, 8, -1, -1, -1, -1, 0, 2, 2, 500, 500, 0, 400, 0, 0, 0, 0};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(defaults[i], expected[i]) << "field " << i;

  ASSERT_TRUE(ini.LoadDeviceParam("Inherits", d));
  EXPECT_EQ(d.index, 1);
  EXPECT_EQ(d.PageSize, 64);
  EXPECT_EQ(d.RomSize, 32768);
  EXPECT_EQ(d.MakerName, "Maker");
  ASSERT_TRUE(ini.LoadDeviceParam("Overrides", d));
  EXPECT_EQ(d.PageSize, 32);
  EXPECT_EQ(d.RomSize, 32768);
  EXPECT_EQ(d.MakerName, "Other");
}

// Every key of the three records: a parent gives each, a child overrides
// each, a grandchild gives none and inherits the child's; every value is
// distinct, so a key read into another's field shows.
TEST_F(DeviceIniFile, EveryKeyOfEachRecordComesFromItsSectionOrItsParents) {
  using P = stDeviceParam;
  const struct {
    const char* key;
    int P::*field;
    const char* libraries;  // s SPI, i I2C, m Microwire
    const char *parentText, *childText;
    int parentValue, childValue;
  } keys[] = {
      {"RomSize", &P::RomSize, "sim", "1k", "0x800 ; bytes", 1024, 2048},
      {"PageSize", &P::PageSize, "sim", "16", "2 byte", 16, 2},
      {"ReadSize", &P::ReadSize, "sim", "0x40", "128", 64, 128},
      {"DevMode", &P::DevMode, "sim", "2", "1", 2, 1},
      {"WriteTime", &P::WriteTime, "sim", "5", "7", 5, 7},
      {"AdrBitLen", &P::AdrBitLen, "sim", "9", "11", 9, 11},
      {"AdrMask", &P::AdrMask, "sim", "0xFE", "0xFC", 0xFE, 0xFC},
      {"A0Bit", &P::A0Bit, "sim", "3", "4", 3, 4},
      {"A1Bit", &P::A1Bit, "sim", "5", "6", 5, 6},
      {"A2Bit", &P::A2Bit, "sim", "12", "13", 12, 13},
      {"PinMask", &P::PinMask, "sim", "0x0E", "0x06", 0x0E, 0x06},
      {"ExtDevType", &P::ExtDevType, "sim", "3", "14", 3, 14},
      {"DeviceType", &P::DeviceType, "sim", "3", "15", 3, 15},
      {"SubType", &P::SubType, "m", "17", "18", 17, 18},
      {"Vcc1", &P::Vcc1, "sim", "330", "250", 330, 250},
      {"Vcc2", &P::Vcc2, "sim", "180", "190", 180, 190},
      {"SecurityType", &P::SecurityType, "sim", "21", "22", 21, 22},
      {"MaxClock", &P::MaxClock, "sim", "2000", "1m", 2000, 1 << 20},
      {"ChipErase", &P::ChipErase, "sim", "0xC7", "0x60", 0xC7, 0x60},
      {"SectorErase", &P::SectorErase, "sim", "0x20", "0xD8", 0x20, 0xD8},
      {"ReadId", &P::ReadId, "sim", "0x9F", "0xAB", 0x9F, 0xAB},
      {"IdLen", &P::IdLen, "sim", "3", "5", 3, 5},
      {"AAICommand", &P::AAICommand, "s", "0xAD", "0xAF", 0xAD, 0xAF},
      {"AAIPageSize", &P::AAIPageSize, "s", "2", "4", 2, 4},
      {"AAIWriteTime", &P::AAIWriteTime, "s", "23", "24", 23, 24},
      {"StatusRegType", &P::StatusRegType, "s", "$19", "0x1A", 25, 26},  // a plain integer, hex too
      {"EWSR", &P::EWSR, "s", "0x50", "0x51", 0x50, 0x51},
      {"WriteCommand", &P::WriteCommand, "i", "0xB0", "0xB2", 0xB0, 0xB2},
      {"SegmentReg", &P::SegmentReg, "i", "27", "28", 27, 28},
      {"ConfigReg", &P::ConfigReg, "i", "29", "30", 29, 30},
  };
  std::string parent = "[Parent]\nMakerName=Old maker ; text\nEndian=little\n",
              child = "[Child]\nDefault=Parent\nMakerName= New maker\nEndian=Little\n";
  for (const auto& k : keys) {
    parent += std::string(k.key) + "=" + k.parentText + "\n";
    child += std::string(k.key) + "=" + k.childText + "\n";
  }
  const std::string path = WriteIni(parent + child + "[Grandchild]\nDefault=Child\n");
  const struct {
    const DeviceSchema& schema;
    char letter;
  } libraries[] = {{kSpiSchema, 's'}, {kI2cSchema, 'i'}, {kMcwSchema, 'm'}};
  for (const auto& library : libraries) {
    DeviceIni ini(library.schema);
    ASSERT_TRUE(ini.Init(path.c_str()));
    for (const char* section : {"Parent", "Child", "Grandchild"}) {
      SCOPED_TRACE(std::string(1, library.letter) + " " + section);
      const bool own = std::string(section) == "Parent";
      stDeviceParam d;
      ASSERT_TRUE(ini.LoadDeviceParam(section, d));
      EXPECT_EQ(d.MakerName, own ? "Old maker" : "New maker");
      const bool bigEndian = library.letter == 'm' && std::string(section) == "Grandchild";  // never inherited
      EXPECT_EQ(d.Endian, bigEndian ? 1 : 0);
      for (const auto& k : keys) {
        const bool read = std::strchr(k.libraries, library.letter) != nullptr;
        EXPECT_EQ(d.*k.field, !read ? 0 : own ? k.parentValue : k.childValue) << k.key;
      }
    }
  }
}

TEST_F(DeviceIniFile, BrokenChainsFail) {
  std::string text = "[Self]\nDefault=self\n[Orphan]\nDefault=Nowhere\n[Level0]\nPageSize=8\n";
  // Level21 -> Level20 -> ... -> Level0: 21 parents, one too many; Level20 has 20.
  for (int i = 1; i <= 21; ++i)
    text += "[Level" + std::to_string(i) + "]\nDefault=Level" + std::to_string(i - 1) + "\n";
  DeviceIni ini(kSpiSchema);
  ASSERT_TRUE(ini.Init(WriteIni(text).c_str()));
  stDeviceParam d;
  EXPECT_FALSE(ini.LoadDeviceParam("Self", d));
  EXPECT_FALSE(ini.LoadDeviceParam("Orphan", d));
  EXPECT_FALSE(ini.LoadDeviceParam("Unknown", d));
  EXPECT_FALSE(ini.LoadDeviceParam("Level21", d));
  ASSERT_TRUE(ini.LoadDeviceParam("Level20", d));
  EXPECT_EQ(d.PageSize, 8);
}

TEST_F(DeviceIniFile, ReaderVariantsAndDefaults) {
  const std::string path = WriteIni("[Parent]\nKey=fromParent\n[Child]\nDefault=Parent\n[Lone]\nNum=12\nUnit=12k\n"
                                    "[Kid]\nDefault=Parent\n");
  DeviceIni spi(kSpiSchema), i2c(kI2cSchema);
  ASSERT_TRUE(spi.Init(path.c_str()));
  ASSERT_TRUE(i2c.Init(path.c_str()));
  // SPI: the caller's default only where the section has no parent.
  EXPECT_EQ(spi.ReadDeviceString("Lone", "Absent", "dflt"), "dflt");
  EXPECT_EQ(spi.ReadDeviceString("Child", "Absent", "dflt"), "");
  EXPECT_EQ(spi.ReadDeviceString("Child", "Key", "dflt"), "fromParent");
  // I2C/Microwire: a non-empty default wins before the parents are asked.
  EXPECT_EQ(i2c.ReadDeviceString("Child", "Key", "dflt"), "dflt");
  EXPECT_EQ(i2c.ReadDeviceString("Child", "Key", ""), "fromParent");

  // Values of any length come whole, past the first buffer too.
  for (const std::size_t length : {1022, 1023, 1024, 5000}) {
    const std::string value(length, 'v');
    DeviceIni ini(kSpiSchema);
    ASSERT_TRUE(ini.Init(folder_.Write("long.ini", "[Long]\nKey=" + value + "\n").c_str()));
    EXPECT_EQ(ini.ReadDeviceString("Long", "Key", ""), value) << length;
  }

  EXPECT_EQ(spi.ReadDeviceInt("Lone", "Num", -1), 12);
  EXPECT_EQ(spi.ReadDeviceInt("Lone", "Unit", -1), -1);  // no units here
  EXPECT_EQ(spi.ReadDeviceInt("Lone", "Absent", -1), -1);
}

TEST_F(DeviceIniFile, LibrarySchemas) {
  const std::string path = WriteIni("[Little]\nEndian=LITTLE\nSubType=1\nWriteCommand=0xB0\n"
                                    "[Child]\nDefault=Little\n");
  DeviceIni mcw(kMcwSchema), i2c(kI2cSchema), spi(kSpiSchema);
  ASSERT_TRUE(mcw.Init(path.c_str()));
  ASSERT_TRUE(i2c.Init(path.c_str()));
  ASSERT_TRUE(spi.Init(path.c_str()));
  stDeviceParam d;
  ASSERT_TRUE(mcw.LoadDeviceParam("Little", d));
  EXPECT_EQ(d.Endian, 0);
  EXPECT_EQ(d.SubType, 1);
  EXPECT_EQ(d.DeviceType, -1);
  ASSERT_TRUE(mcw.LoadDeviceParam("Child", d));
  EXPECT_EQ(d.Endian, 1) << "Endian is not inherited";
  EXPECT_EQ(d.SubType, 1);
  ASSERT_TRUE(i2c.LoadDeviceParam("Little", d));
  EXPECT_EQ(d.WriteCommand, 0xB0);
  EXPECT_EQ(d.ExtDevType, 0);
  ASSERT_TRUE(spi.LoadDeviceParam("Little", d));
  EXPECT_EQ(d.SubType, 0) << "not an SPI key";
  EXPECT_EQ(d.WriteCommand, 0);
}

TEST_F(DeviceIniFile, UnworkableValuesAreRefused) {
  const struct {
    const char* keys;
    bool usable;
  } cases[] = {
      {"RomSize=-1", false},
      {"PageSize=-4", false},
      {"ReadSize=-1", false},
      {"AdrBitLen=33", false},
      {"AdrBitLen=32", true},
      {"IdLen=17", false},
      {"IdLen=16", true},
      {"DeviceType=4\nRomSize=256k", false},  // word address wider than 16 bits
      {"DeviceType=4\nRomSize=128k", true},
      {"AAIPageSize=16", false},
      {"AAIPageSize=13\nAdrBitLen=24", false},
      {"AAIPageSize=12\nAdrBitLen=24", true},
      {"AAIPageSize=-1", false},
      {"RomSize=garbage\nPageSize=0x", true},  // unparsable numbers read as 0
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(cases); ++i) text += "[C" + std::to_string(i) + "]\n" + cases[i].keys + "\n";
  DeviceIni ini(kSpiSchema);
  ASSERT_TRUE(ini.Init(WriteIni(text).c_str()));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    stDeviceParam d;
    EXPECT_EQ(ini.LoadDeviceParam("C" + std::to_string(i), d), cases[i].usable) << cases[i].keys;
  }
}

TEST_F(DeviceIniFile, ReadersRunOnSeveralThreadsAtOnce) {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "[Chip" + std::to_string(i) + "]\nDefault=Base\nWriteTime=" + std::to_string(i) + "\n";
  text += "[Base]\nChipEraseTime=5000\n";
  DeviceIni ini(kSpiSchema);
  ASSERT_TRUE(ini.Init(WriteIni(text).c_str()));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 100; ++k) {
        const int i = (k + t) % 20;
        const std::string section = "Chip" + std::to_string(i);
        if (ini.ReadDeviceInt(section, "WriteTime", -1) != i) ++wrong[t];
        if (ini.ReadDeviceString(section, "ChipEraseTime", "") != "5000") ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
