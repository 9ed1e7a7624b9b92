// The serial-number window: how a number is encoded and placed, its sample
// panels, its key filters, its settings and the count-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <climits>

#include "tests/app/serial/serial_fixture.h"

using namespace serialtest;
using opstest::Bytes;

namespace {

// Tests the serial-number window with no adapter started. A table-driven suite checks how each
// choice of type, style, size, word layout and endian turns a start number into bytes in a 16-byte
// buffer and into the eight sample panels. Further tests cover the sample redraw, the key filters,
// HexTextToInt, ToBcd, the fit check, the count-up and its INI storage, settings load and save,
// and opening from the menu. Panels collects the eight sample captions for offsets 0 to 7.
class SerialForm : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    Start({});
  }
  std::vector<std::string> Panels() const {
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(Serial()->SamplePanel(i)->Caption());
    return texts;
  }
};

struct EncodeCase {
  const char* name;
  Settings settings;
  const char* number;
  Bytes bytes;                     // what is placed, nothing more
  std::vector<std::string> panel;  // the sample of the same number, offsets 0..7
  bool fits = true;                // false: the field cuts it, nothing is placed
};

// DataType 0 binary, 1 text (descending), 2 text (ascending); style 0 hex,
// 1 BCD/decimal; size index 0..3 = 1, 2, 4, 8; word layout; endian 1 big.
const EncodeCase kEncodings[] = {
    {"BinHex2Little", {0, 0, 1, 0, 0}, "4660", {0x34, 0x12}, {"34", "12", "", "", "", "", "", ""}},
    {"BinHex2Big", {0, 0, 1, 0, 1}, "4660", {0x12, 0x34}, {"12", "34", "", "", "", "", "", ""}},
    {"BinHex1Big", {0, 0, 0, 0, 1}, "52", {0x34}, {"34", "", "", "", "", "", "", ""}},
    {"BinHex1CutsWiderNumbers", {0, 0, 0, 0, 1}, "4660", {0x34}, {"34", "", "", "", "", "", "", ""}, false},
    {"BinHex2OnePastItsRange", {0, 0, 1, 0, 0}, "65536", {0x00, 0x00}, {"00", "00", "", "", "", "", "", ""}, false},
    {"BinHex2Largest", {0, 0, 1, 0, 0}, "65535", {0xFF, 0xFF}, {"FF", "FF", "", "", "", "", "", ""}},
    {"BinBcd2OnePastItsRange", {0, 1, 1, 0, 0}, "10000", {0x00, 0x00}, {"00", "00", "", "", "", "", "", ""}, false},
    {"BinBcd4Big", {0, 1, 2, 0, 1}, "1234", {0x00, 0x00, 0x12, 0x34}, {"00", "00", "12", "34", "", "", "", ""}},
    {"BinBcd4Little", {0, 1, 2, 0, 0}, "12345678", {0x78, 0x56, 0x34, 0x12}, {"78", "56", "34", "12", "", "", "", ""}},
    {"BinBcdCutsPastEightDigits", {0, 1, 2, 0, 1}, "123456789", {0x23, 0x45, 0x67, 0x89},
     {"23", "45", "67", "89", "", "", "", ""}, false},
    {"BinSize8PlacesFour", {0, 0, 3, 0, 0}, "4660", {0x34, 0x12, 0x00, 0x00}, {"34", "12", "00", "00", "", "", "", ""}},
    {"BinSize8BigPlacesFour", {0, 0, 3, 0, 1}, "4660", {0x00, 0x00, 0x12, 0x34},
     {"00", "00", "12", "34", "", "", "", ""}},
    {"TextDescending", {1, 1, 2, 0, 0}, "123", {'0', '1', '2', '3'}, {"'0'", "'1'", "'2'", "'3'", "", "", "", ""}},
    {"TextAscending", {2, 1, 2, 0, 0}, "123", {'3', '2', '1', '0'}, {"'3'", "'2'", "'1'", "'0'", "", "", "", ""}},
    {"TextWordLittle", {1, 1, 2, 1, 0}, "12", {0x31, 0x00, 0x32, 0x00}, {"'1'", "00", "'2'", "00", "", "", "", ""}},
    {"TextWordBig", {1, 1, 2, 1, 1}, "12", {0x00, 0x31, 0x00, 0x32}, {"00", "'1'", "00", "'2'", "", "", "", ""}},
    {"TextHex8", {1, 0, 3, 0, 0}, "4660", {'0', '0', '0', '0', '1', '2', '3', '4'},
     {"'0'", "'0'", "'0'", "'0'", "'1'", "'2'", "'3'", "'4'"}},
    {"TextDecimalCutToItsSize", {1, 1, 1, 0, 0}, "98765", {'6', '5'}, {"'6'", "'5'", "", "", "", "", "", ""}, false},
    {"TextDecimal4OnePastItsRange", {1, 1, 2, 0, 0}, "10000", {'0', '0', '0', '0'},
     {"'0'", "'0'", "'0'", "'0'", "", "", "", ""}, false},
    {"TextDecimal4Largest", {1, 1, 2, 0, 0}, "9999", {'9', '9', '9', '9'}, {"'9'", "'9'", "'9'", "'9'", "", "", "", ""}},
    {"TextWordOneByteHoldsNoDigit", {1, 1, 0, 1, 0}, "7", {0x00}, {"00", "", "", "", "", "", "", ""}, false},
    {"TextWordOneByteHoldsZero", {1, 1, 0, 1, 0}, "0", {0x00}, {"00", "", "", "", "", "", "", ""}},
    {"TextDecimalOfALongNumberIsCut", {1, 1, 3, 0, 0}, "1234567890",
     {'3', '4', '5', '6', '7', '8', '9', '0'}, {"'3'", "'4'", "'5'", "'6'", "'7'", "'8'", "'9'", "'0'"}, false},
};

// gtest reports a failing parameter by its row name instead of by its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encodings : public SerialForm, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(Encodings, PlaceExactlyTheirBytesAndTheSampleShowsThem) {
  const EncodeCase& c = GetParam();
  Set(c.settings, c.number, "0");
  Serial()->ShowDataItem->SetItemIndex(1);  // the sample shows the start number
  // Both buffers start as 0xEE, so a byte written outside the field, or any write at all when the
  // number does not fit, shows as a difference. For example, BinHex2Little puts 4660 (0x1234) as
  // 0x34, 0x12 at offset 0, and the other 14 bytes stay 0xEE.
  Bytes expected(16, 0xEE);
  if (c.fits) std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
  Bytes buffer(16, 0xEE);
  // The return value says whether the number fit; on false the buffer must stay untouched.
  EXPECT_EQ(Serial()->ApplySerialNumber(buffer.data(), 16), c.fits);
  EXPECT_EQ(buffer, expected);
  // The sample still shows the cut number when it does not fit: 65536 in two binary bytes is shown
  // as "00", "00".
  EXPECT_EQ(Panels(), c.panel);
  // Panels inside the field's byte count are white and the rest silver, whether or not the number
  // fits.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Serial()->SamplePanel(i)->Color(), i < static_cast<int>(c.bytes.size()) ? clWhite : clSilver) << i;
}

// Each instance is named by its row's name.
INSTANTIATE_TEST_SUITE_P(Table, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialForm, TheSampleFollowsEveryChoiceAndShowsTheFixedNumberByDefault) {
  // With ShowDataItem at 0, the sample shows the fixed 4660 (0x1234) and not the typed 77, so two
  // little-endian bytes read "34", "12".
  Set({0, 0, 1, 0, 0}, "000077", "0");
  ASSERT_EQ(Serial()->ShowDataItem->ItemIndex(), 0);
  EXPECT_EQ(Panels(), (std::vector<std::string>{"34", "12", "", "", "", "", "", ""})) << "4660, not the start number";
  Serial()->EndianMode->SetItemIndex(1);
  EXPECT_EQ(Panels()[0], "12");
  Serial()->DataSize->SetItemIndex(2);
  EXPECT_EQ(Panels(), (std::vector<std::string>{"00", "00", "12", "34", "", "", "", ""}));
  // Showing the start number instead: 77 is 0x4D, and four big-endian bytes read 00 00 00 4D.
  Serial()->ShowDataItem->SetItemIndex(1);
  EXPECT_EQ(Panels(), (std::vector<std::string>{"00", "00", "00", "4D", "", "", "", ""}));
  Serial()->StartNo->SetText("000078");
  EXPECT_EQ(Panels()[3], "4E") << "typing a number redraws the sample";
  // Style 1 is BCD, so 78 packs to the byte 0x78.
  Serial()->DataStyle->SetItemIndex(1);
  EXPECT_EQ(Panels()[3], "78");

  // The text layout is offered only for the text types.
  EXPECT_FALSE(Serial()->WordMode->Enabled());
  // As text in four bytes, the decimal digits of 78 are padded with '0' on the left.
  Serial()->DataType->SetItemIndex(1);
  EXPECT_TRUE(Serial()->WordMode->Enabled());
  EXPECT_EQ(Panels(), (std::vector<std::string>{"'0'", "'0'", "'7'", "'8'", "", "", "", ""}));
  // With word layout and the big-endian choice made earlier, each digit sits in the low byte of a
  // two-byte word, so four bytes hold two digits.
  Serial()->WordMode->SetItemIndex(1);
  EXPECT_EQ(Panels(), (std::vector<std::string>{"00", "'7'", "00", "'8'", "", "", "", ""}));
  Serial()->DataType->SetItemIndex(0);
  EXPECT_FALSE(Serial()->WordMode->Enabled());
}

TEST_F(SerialForm, KeyFiltersLetThroughDigitsHexDigitsAndControlKeysOnly) {
  ShowActive(Serial());
  // Focus is asserted on the underlying edit so the key clicks pass through the window's key
  // filter.
  auto type = [](TEdit* edit, const char* keys) {
    edit->SetText("");
    edit->SetFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit->Edit());
    QTest::keyClicks(edit->Edit(), keys);
  };
  // StartNo lets through digits only, and later input is cut at six characters.
  type(Serial()->StartNo, "1a2-3 x.4");
  EXPECT_EQ(Serial()->StartNo->Text(), "1234");
  QTest::keyClick(Serial()->StartNo->Edit(), Qt::Key_Backspace);
  EXPECT_EQ(Serial()->StartNo->Text(), "123") << "control keys pass";
  type(Serial()->StartNo, "12345678");
  EXPECT_EQ(Serial()->StartNo->Text(), "123456") << "six characters";

  // StartAdr keeps hex digits and upper-cases them: g, -, Z and the space are dropped, leaving
  // "1FA9".
  type(Serial()->StartAdr, "1fg-Z a9");
  EXPECT_EQ(Serial()->StartAdr->Text(), "1FA9") << "upper-cased, non-hex dropped";
  QTest::keyClick(Serial()->StartAdr->Edit(), Qt::Key_Backspace);
  EXPECT_EQ(Serial()->StartAdr->Text(), "1FA");
}

TEST(HexText, ReadsAsScanfHexDoes) {
  // Leading whitespace, a sign and an 0x prefix are accepted, and reading stops at the first
  // non-hex character. Text with no digits, including a bare "0x", reads 0, and "FFFFFFFF" and
  // "123456789" both read -1.
  const std::pair<const char*, int> cases[] = {
      {"", 0},          {"10", 0x10},       {"  1f", 0x1F},      {"0x1F", 0x1F},     {"0X2a", 0x2A},
      {"-10", -0x10},   {"+a", 0xA},        {"g1", 0},           {"12g3", 0x12},     {"0x", 0},
      {"0xg", 0},       {"\t 00FFFF", 0xFFFF}, {"FFFFFFFF", -1}, {"123456789", -1}, {"  -0x10", -0x10},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexTextToInt(text), value) << '"' << text << '"';
}

TEST(Bcd, PacksTheLastEightDecimalDigits) {
  EXPECT_EQ(TSerialSetForm::ToBcd(0), 0);
  EXPECT_EQ(TSerialSetForm::ToBcd(1234), 0x1234);
  // 99999999 packs to 0x99999999, which is above int's positive range, hence the cast in the
  // expectation.
  EXPECT_EQ(TSerialSetForm::ToBcd(99999999), static_cast<int>(0x99999999u));
  // Only the last eight decimal digits are packed: 123456789 gives 0x23456789.
  EXPECT_EQ(TSerialSetForm::ToBcd(123456789), 0x23456789);
}

TEST_F(SerialForm, ANumberThatDoesNotFitWritesNothing) {
  // 305419896 is 0x12345678; four bytes at 0xC (12) end exactly at 16.
  Set({0, 0, 2, 0, 0}, "305419896", "C");  // 4 bytes at 12: ends at 16
  Bytes buffer(16, 0xEE);
  EXPECT_TRUE(Serial()->ApplySerialNumber(buffer.data(), 16)) << "it just fits";
  EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.end()), (Bytes{0x78, 0x56, 0x34, 0x12}));
  // "D" would end at 17, "-1" is negative, "FFFFFFFF" reads as -1, and 7FFFFFFF is the largest
  // int, so adding the four-byte field would pass int's range; every one of these is refused and
  // writes nothing.
  for (const char* adr : {"D", "FFFFFF", "-1", "FFFFFFFF", "7FFFFFFF"}) {
    Serial()->StartAdr->SetText(adr);
    Bytes untouched(16, 0xEE);
    EXPECT_FALSE(Serial()->ApplySerialNumber(untouched.data(), 16)) << adr;
    EXPECT_EQ(untouched, Bytes(16, 0xEE)) << adr;
  }
  Serial()->StartAdr->SetText("0");
  // A null buffer of size 0 and a three-byte buffer, shorter than the four-byte field, are refused
  // as well.
  EXPECT_FALSE(Serial()->ApplySerialNumber(nullptr, 0));
  Bytes three(3, 0xEE);
  EXPECT_FALSE(Serial()->ApplySerialNumber(three.data(), 3));
  EXPECT_EQ(three, Bytes(3, 0xEE));
}

TEST_F(SerialForm, CountingUpStoresTheNumberFirstAndGoesPastSixDigits) {
  Serial()->StartNo->SetText("999999");
  ASSERT_TRUE(Serial()->IncrementSerialNumber());
  // The counter is not cut to six digits: 999999 + 1 shows as "1000000" and is stored as well.
  EXPECT_EQ(StartNoText(), "1000000");
  EXPECT_EQ(StoredStartNo(), 1000000);
  ASSERT_TRUE(Serial()->IncrementSerialNumber());
  EXPECT_EQ(StartNoText(), "1000001");

  // The file is whole after each count-up: the shipped sections are still
  // there and no temporary file is left beside it.
  const std::string text = IniText();
  EXPECT_NE(text.find("[Interface]"), std::string::npos);
  EXPECT_NE(text.find("[SerialNumber]\nStartNo=1000001\n"), std::string::npos) << text;
  // The INI folder must hold no leftover file with ".tmp" in its name after the count-ups.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // Not a number counts as 0; past the largest int nothing counts.
  Serial()->StartNo->SetText("12ab");
  ASSERT_TRUE(Serial()->IncrementSerialNumber());
  EXPECT_EQ(StartNoText(), "000001");
  Serial()->StartNo->SetText(std::to_string(INT_MAX));
  // At INT_MAX the count-up is refused: the edit stays as typed and the stored value remains 1
  // from the count-up before.
  EXPECT_FALSE(Serial()->IncrementSerialNumber());
  EXPECT_EQ(StartNoText(), std::to_string(INT_MAX));
  EXPECT_EQ(StoredStartNo(), 1);
}

TEST_F(SerialForm, ACountUpThatCannotBeStoredLeavesTheCounterWhereItWas) {
  Serial()->StartNo->SetText("000041");
  ASSERT_TRUE(Serial()->IncrementSerialNumber());
  // A folder in place of the program INI file refuses every write, also
  // to a superuser.
  const std::string ini = win32::AnsiToUtf8(IniPath());
  // The INI file is moved aside and a folder takes its path, so the count-up cannot be stored.
  std::filesystem::rename(ini, ini + ".away");
  std::filesystem::create_directory(ini);
  EXPECT_FALSE(Serial()->IncrementSerialNumber());
  // The failed count-up leaves the edit at 42, which the first count-up produced.
  EXPECT_EQ(StartNoText(), "000042");
  std::filesystem::remove(ini);
  std::filesystem::rename(ini + ".away", ini);
  // Once the file is restored, it still holds 42 from the first count-up, and the next one stores
  // 43.
  EXPECT_EQ(StoredStartNo(), 42);
  ASSERT_TRUE(Serial()->IncrementSerialNumber());
  EXPECT_EQ(StoredStartNo(), 43);
}

TEST_F(SerialForm, SettingsLoadWithTheirDefaultsAndSaveInTheirOrder) {
  // A fresh section: the window's defaults.
  Serial()->LoadSettings();
  EXPECT_EQ(StartNoText(), "000000");
  EXPECT_EQ(Serial()->StartAdr->Text(), "000000");
  EXPECT_EQ(Serial()->DataSize->ItemIndex(), 1);
  EXPECT_TRUE(Serial()->chConfirm->Checked());
  EXPECT_FALSE(Serial()->WordMode->Enabled());

  {
    TIniFile ini(IniPath());
    // Values are written as strings. StartAdr 255 shows in hex as "0000FF", while DataStyle "x"
    // and DataSize "7" fall back to the defaults 0 and 1.
    ini.WriteString("SerialNumber", "StartNo", "77");
    ini.WriteString("SerialNumber", "StartAdr", "255");
    ini.WriteString("SerialNumber", "DataType", "2");
    ini.WriteString("SerialNumber", "DataStyle", "x");  // not a number: the default
    ini.WriteString("SerialNumber", "DataSize", "7");   // no such item: the default
    ini.WriteString("SerialNumber", "WordMode", "1");
    ini.WriteString("SerialNumber", "EndianMode", "1");
    ini.WriteString("SerialNumber", "CheckMode", "0");
    ini.WriteString("SerialNumber", "ShowDataItem", "1");
  }
  Serial()->LoadSettings();
  EXPECT_EQ(StartNoText(), "000077");
  EXPECT_EQ(Serial()->StartAdr->Text(), "0000FF");
  EXPECT_EQ(Serial()->DataType->ItemIndex(), 2);
  EXPECT_EQ(Serial()->DataStyle->ItemIndex(), 0);
  EXPECT_EQ(Serial()->DataSize->ItemIndex(), 1);
  // The word layout is enabled because DataType 2 is one of the text types.
  EXPECT_TRUE(Serial()->WordMode->Enabled());
  EXPECT_EQ(Serial()->WordMode->ItemIndex(), 1);
  EXPECT_EQ(Serial()->EndianMode->ItemIndex(), 1);
  EXPECT_FALSE(Serial()->chConfirm->Checked());
  // 77 as one hex digit in a big-endian word.
  EXPECT_EQ(Panels(), (std::vector<std::string>{"00", "'D'", "", "", "", "", "", ""})) << "loaded, then sampled";

  // Saved in the order of the window; the texts read as numbers.
  TIniFile(IniPath()).EraseSection("SerialNumber");
  // The texts are saved as numbers: "0012" becomes 12, and "1A" is read as hex and saved as 26.
  Serial()->StartNo->SetText("0012");
  Serial()->StartAdr->SetText("1A");
  Serial()->SaveSettings();
  EXPECT_NE(IniText().find("[SerialNumber]\nStartNo=12\nStartAdr=26\nDataType=2\nDataStyle=0\n"
                           "DataSize=1\nWordMode=1\nEndianMode=1\nCheckMode=0\nShowDataItem=1\n"),
            std::string::npos)
      << IniText();
}

TEST_F(SerialForm, TheMenuOpensTheWindowAndOkStoresWhatWasEdited) {
  TIniFile(IniPath()).WriteInteger("SerialNumber", "StartNo", 5);
  // The action runs once the window is visible; after trigger returns, the stored value shows what
  // OK saved.
  When([] { return SerialSetForm->Visible(); },
       [this] {
         EXPECT_EQ(StartNoText(), "000005") << "loaded on opening";
         Serial()->StartNo->SetText("000123");
         Serial()->OkBtn->Click();
       });
  form->mnSerialSetting->Action()->trigger();
  EXPECT_EQ(StoredStartNo(), 123);

  // Cancel keeps the edit in use but stores nothing.
  When([] { return SerialSetForm->Visible(); },
       [this] {
         Serial()->StartNo->SetText("000456");
         Serial()->CancelBtn->Click();
       });
  form->mnSerialSetting->Action()->trigger();
  EXPECT_EQ(StoredStartNo(), 123);
  EXPECT_EQ(StartNoText(), "000456");
  // The confirmation window never appeared during either run.
  EXPECT_FALSE(SerialConfForm->Visible());
}

}  // namespace
