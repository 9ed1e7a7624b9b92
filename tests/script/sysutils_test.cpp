/*
 * Table tests pin down the text and number helpers of the class library and two of its Classes
 * types. They cover float formatting, integer and float parsing, trimming, hex output, case
 * folding that skips Shift JIS trail bytes, TStringList text, search and sorting, and
 * TMemoryStream reads. Each table row is checked in a loop that streams the input into the failure
 * message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

// The rows show at most 15 significant digits, so 1/3 prints fifteen threes and pi ends in ...79.
// Values of 1e15 and above, or below 1e-4, switch to E notation with no plus sign and no padded
// exponent, and 999999999999999.9 rounds up to 1E15. Negative zero prints as 0.
TEST(SysUtils, FloatToStrGeneralFormat) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {3.5, "3.5"},
      {7, "7"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {3.141592653589793, "3.14159265358979"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.25e-7, "-1.25E-7"},
      {2147483648.0, "2147483648"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.v;
}

TEST(SysUtils, StrToIntAcceptsWholeIntegersOnly) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12},        {"-12", true, -12},     {"+7", true, 7},
      {"  5", true, 5},        {"5 ", false, 0},       {"2.5", false, 0},
      {"", false, 0},          {"-", false, 0},        {"\"3\"", false, 0},
      {"0x1F", true, 31},      {"$ff", true, 255},     {"0XFFFFFFFF", true, -1},
      {"0x100000000", false, 0}, {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
      {"1e3", false, 0},       {"abc", false, 0},
  };
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    // StrToIntDef returns the default, -99, on exactly the rows that TryStrToInt rejects.
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
  }
  try {
    StrToInt("x1g");
    FAIL();
  } catch (const EConvertError& e) {
    // StrToInt throws EConvertError, and its message quotes the input.
    EXPECT_EQ(e.Message, "'x1g' is not a valid integer value");
  }
}

TEST(SysUtils, StrToFloatShapes) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {" -2e3 ", true, -2000}, {".5", true, 0.5}, {"3.", true, 3},
      {"1e", false, 0},   {"", false, 0},          {"0x10", false, 0}, {"inf", false, 0},
      {"nan", false, 0},  {"1e999", false, 0},     {"1,5", false, 0},  {"\"1\"", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(SysUtils, TextHelpers) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The width argument is a minimum and never cuts digits, so -1 gives sixteen F's even though 2
  // were asked for.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
  // "ア" is 0x83 0x41, "ヂ" 0x83 0x61: a trail byte is not a letter.
  EXPECT_NE(AnsiCompareText("\x83\x41", "\x83\x61"), 0);
  EXPECT_EQ(AnsiCompareText("Printf", "PRINTF"), 0);
  // Only single-byte letters are folded, and the 0x61 that follows lead byte 0x83 stays lowercase.
  EXPECT_EQ(AnsiUpperCase("a\x83\x61z"), "A\x83\x61Z");
}

TEST(Classes, StringListTextAndSearch) {
  TStringList l;
  // SetText takes CR LF, LF and a lone CR as line ends, and the final break adds no empty line.
  // GetText puts CR LF after every line.
  l.SetText("one\r\ntwo\nthree\rfour\r\n");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[3], "four");
  EXPECT_EQ(l.GetText(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // IndexOf ignores case until SetCaseSensitive(true) is called.
  EXPECT_EQ(l.IndexOf("TWO"), 1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("TWO"), -1);
  l.SetValue("k", "v");
  EXPECT_EQ(l.GetValue("k"), "v");
  EXPECT_THROW(l.Get(99), EListError);

  TStringList s;
  s.SetSorted(true);
  for (const char* t : {"b", "a", "c", "a"}) s.Add(t);
  // The sorted list keeps only one of the two "a" entries.
  EXPECT_EQ(s.GetCommaText(), "a,b,c");
  // Quoted items may hold a blank or a doubled quote, and the text still splits into three items.
  s.SetCommaText("x, \"y z\",\"q\"\"\"");
  EXPECT_EQ(s.Count(), 3);
}

TEST(Classes, MemoryStreamReadsBackWhatWasWritten) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(1);
  char buf[4] = {};
  // Read returns how many bytes it got: from position 1 of three bytes it gets 2, then 0 at the
  // end.
  EXPECT_EQ(m.Read(buf, 4), 2);
  EXPECT_STREQ(buf, "bc");
  EXPECT_EQ(m.Read(buf, 1), 0);
  m.SetPosition(0);
  // Unlike Read, ReadBuffer throws EReadError when fewer than the 4 requested bytes are left, and
  // the stream's size stays 3.
  EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
  EXPECT_EQ(m.GetSize(), 3);
}
