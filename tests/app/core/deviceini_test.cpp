// The main program's own reader of the device INI file: values as the
// profile functions deliver them, Default parents followed up to 20 levels,
// and its number parsers.
#include <gtest/gtest.h>

#include <climits>

#include "tests/app/core/core_env.h"

using namespace coretest;

namespace {

class DeviceIniTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    WriteFile("dev.ini",
              "[Parent]\nEndian=little\nChipEraseTime=30\n"
              "[NoEndian]\nDefault=Parent\n"
              "[EmptyEndian]\nDefault=Parent\nEndian=\n"
              "[Commented]\nDefault=Parent\nChipEraseTime=20 ; seconds\nEndian=little ; words\n"
              "[LoopA]\nDefault=LoopB\n[LoopB]\nDefault=LoopA\n"
              "[L0]\n"
              "Default=L1\n"
              "[L1]\n"
              "Default=L2\n"
              "[L2]\n"
              "Default=L3\n"
              "[L3]\n"
              "Default=L4\n"
              "[L4]\n"
              "Default=L5\n"
              "[L5]\n"
              "Default=L6\n"
              "[L6]\n"
              "Default=L7\n"
              "[L7]\n"
              "Default=L8\n"
              "[L8]\n"
              "Default=L9\n"
              "[L9]\n"
              "Default=L10\n"
              "[L10]\n"
              "Default=L11\n"
              "[L11]\n"
              "Default=L12\n"
              "[L12]\n"
              "Default=L13\n"
              "[L13]\n"
              "Default=L14\n"
              "[L14]\n"
              "Default=L15\n"
              "[L15]\n"
              "Default=L16\n"
              "[L16]\n"
              "Default=L17\n"
              "[L17]\n"
              "Default=L18\n"
              "[L18]\n"
              "Default=L19\n"
              "[L19]\n"
              "Default=L20\n"
              "[L20]\n"
              "Default=L21\n"
              "At20=yes\n"
              "[L21]\n"
              "Default=L22\n"
              "At21=yes\n"
              "[L22]\n"
              "Deep=22\n");
    Start();
    form->DeviceIniPath = A(Path("dev.ini").c_str());
  }
  std::string Value(const char* section, const char* key) { return U8(form->ReadDeviceIniValue(section, key, 0)); }
};

TEST_F(DeviceIniTest, ValuesComeFromTheSectionOrItsParentsAsTheyStand) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"NoEndian", "Endian", "little"},                 // inherited
      {"EmptyEndian", "Endian", "little"},              // an empty value counts as missing
      {"Commented", "Endian", "little ; words"},        // the comment stays part of the value
      {"Commented", "ChipEraseTime", "20 ; seconds"},
      {"NoEndian", "Missing", ""},
      {"Nowhere", "Endian", ""},
      {"LoopA", "Endian", ""},                          // a loop ends after 20 steps
      {"L0", "At20", "yes"},                            // the 20th ancestor is searched
      {"L0", "At21", ""},                               // the 21st is not
      {"L0", "Deep", ""},
      {"L1", "Deep", ""},
      {"L2", "Deep", "22"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.section, c.key), c.value) << c.section << " " << c.key;
}

TEST_F(DeviceIniTest, NoFileNoSectionOrNoKeyReadsEmpty) {
  EXPECT_EQ(Value("", "Endian"), "");
  EXPECT_EQ(Value("NoEndian", ""), "");
  form->DeviceIniPath = "";
  EXPECT_EQ(Value("NoEndian", "Endian"), "");
  form->DeviceIniPath = A(Path("none.ini").c_str());
  EXPECT_EQ(Value("NoEndian", "Endian"), "");
}

TEST_F(DeviceIniTest, ADecimalKeyWithACommentGivesTheDefault) {
  // The chip's own section is the cbDevice text.
  form->cbDevice->Items()->Add("Commented");
  form->cbDevice->Items()->Add("NoEndian");
  form->cbDevice->SetItemIndex(0);
  EXPECT_EQ(form->GetDeviceIniInt("ChipEraseTime", 10), 10);
  form->cbDevice->SetItemIndex(1);
  EXPECT_EQ(form->GetDeviceIniInt("ChipEraseTime", 10), 30);
  EXPECT_EQ(form->GetDeviceIniInt("SecurityType", 0), 0);
}

TEST(ParseIniNumber, HexAfterTheFirst0xElseDecimalSaturated) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"", 0},           {"96", 96},         {"0x60", 0x60},       {"0x00", 0},
      {" -12", -12},     {"+7kb", 7},        {"ab0x1Fzz", 0x1F},   {"0x", 0},
      {"none", 0},       {"2147483647", INT_MAX}, {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN},   {"0xFFFFFFFFFFFF", INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(TMainForm::ParseIniNumber(c.text), c.value) << c.text;
}

TEST(ParseIniHex, LeadingHexDigitsWithAnOptionalPrefix) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"300", 0x300}, {"0x300", 0x300}, {"0X2ff", 0x2FF}, {"25z", 0x25},
                        {"zz", 0},      {"FFFFFFFFFF", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(TMainForm::ParseIniHex(c.text), c.value) << c.text;
}

}  // namespace
