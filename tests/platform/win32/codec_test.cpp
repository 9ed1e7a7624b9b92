#include <gtest/gtest.h>

#include "platform/win32/ansi.h"

using namespace win32;

namespace {

struct Pair {
  const char* sjis;
  const char* utf8;
};

TEST(Codec, RoundTripsJapaneseText) {
  const Pair cases[] = {
      {"ASCII only", "ASCII only"},
      {"\x93\xfa\x96\x7b\x8c\xea", "日本語"},
      {"\x83\x66\x81\x5b\x83\x5e", "データ"},           // trail bytes 0x5B, 0x5E
      {"\x95\x5c\x8e\xa6", "表示"},                      // trail byte 0x5C
      {"\xb1\xb2\xb3 \xdf", "ｱｲｳ ﾟ"},                   // half-width katakana
      {"\x81\x40", "\xE3\x80\x80"},                      // ideographic space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToUtf8(c.sjis), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.sjis);
    EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(c.sjis)), c.sjis);
  }
  EXPECT_EQ(AnsiToUtf16("\x93\xfa"), u"日");
}

TEST(Codec, BadInputBecomesReplacementNeverACrash) {
  // A lead byte at the very end, and a lead byte followed by a quote.
  EXPECT_EQ(AnsiToUtf8("ab\x81"), "ab\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToUtf8("\x81\"x\""), "\xEF\xBF\xBD\"x\"");
  EXPECT_EQ(AnsiToUtf8(std::string("\x00\xFF", 2)).size() > 0, true);
  // Unicode without a Shift-JIS form, and broken UTF-8.
  EXPECT_EQ(Utf8ToAnsi("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToAnsi("a\xE3\x81"), "a?");
  EXPECT_EQ(Utf8ToAnsi("\xC3("), "?(");
  std::u16string lone = u"x";
  lone.push_back(static_cast<char16_t>(0xD800));
  EXPECT_EQ(Utf16ToAnsi(lone), "x?");
}

TEST(Codec, LeadBytes) {
  for (int c : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(IsDBCSLeadByte(static_cast<unsigned char>(c))) << c;
  for (int c : {0x80, 0xA0, 0xB1, 0xDF, 0xFD, 0x5C, 0x41}) EXPECT_FALSE(IsDBCSLeadByte(static_cast<unsigned char>(c))) << c;
}

}  // namespace
