// Text, number, random and delay functions of the system library, run as
// script statements on the real engine.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>

#include "tests/script/syslib/syslib_fixture.h"
#include "vcl/SysUtils.h"

namespace systest {
namespace {

struct Case {
  const char* expr;
  const char* value;  // the value text the variable holds afterwards
};

void ExpectValues(Harness& h, const std::vector<Case>& cases, const std::string& prelude = "") {
  for (const Case& c : cases) {
    h.errors.clear();
    ASSERT_TRUE(h.LoadAndRun(prelude + "r=" + c.expr + ";")) << c.expr;
    EXPECT_EQ(h.Var("r"), c.value) << c.expr;
    EXPECT_TRUE(h.errors.empty()) << c.expr << ": " << h.errors.front();
  }
}

TEST_F(SysEngineTest, NamesAndUnknownNumbers) {
  EXPECT_EQ(sys.FindFunc("printf"), 0);
  EXPECT_EQ(sys.FindFunc("ClearVariable"), 11);
  EXPECT_EQ(sys.FindFunc("SPRINTF"), 17);
  EXPECT_EQ(sys.FindFunc("Delay_ms"), 32);
  EXPECT_EQ(sys.FindFunc("Delay_us"), -1);
  // A number outside the table sets only the engine's error text.
  EXPECT_EQ(sys.Execute(33, "", 0), "");
  EXPECT_EQ(h.eng.Equation.ErrorText, "Undefind function call.");
  EXPECT_EQ(Var("@LastError"), "<none>");
}

TEST_F(SysEngineTest, LeftRightMidLenTrim) {
  ExpectValues(h,
               {
                   {"Right(\"abc\",5)", "\"abc\""},
                   {"Right(\"abc\",2)", "\"bc\""},
                   {"Right(\"abc\",0)", "\"\""},
                   {"Right(\"abc\",-3)", "\"\""},
                   {"Left(\"abc\",2)", "\"ab\""},
                   {"Left(\"abc\",0)", "\"\""},
                   {"Left(\"abc\",2147483647)", "\"abc\""},
                   {"Mid(\"abcdef\",0,2)", "\"ab\""},
                   {"Mid(\"abcdef\",-9,3)", "\"abc\""},
                   {"Mid(\"abcdef\",3,2)", "\"cd\""},
                   {"Mid(\"abcdef\",6,5)", "\"f\""},
                   {"Mid(\"abcdef\",7,1)", "\"\""},
                   {"Mid(\"abcdef\",2,0)", "\"\""},
                   // start + count beyond 32 bits
                   {"Mid(\"abcdef\",2,2147483647)", "\"bcdef\""},
                   {"Mid(\"abcdef\",2147483647,2147483647)", "\"\""},
                   {"Len(\"abc\")", "3"},
                   {"Len(\"\")", "0"},
                   {"Trim(\"  a b  \")", "\"a b\""},
                   // bytes, not characters
                   {"Len(\"" SJIS_AI "\")", "4"},
                   {"Left(\"" SJIS_AI "\",3)", "\"\x82\xA0\x82\""},
                   {"Right(\"" SJIS_AI "\",1)", "\"\xA2\""},
               });
}

TEST_F(SysEngineTest, HalfACharacterStillClosesItsString) {
  // Left cuts the double-byte character after its lead byte; the closing
  // quote must not pair with it, or the rest of the line would be inside
  // the string.
  ASSERT_TRUE(Run("b=Left(\"" SJIS_AI "\",1); c=Len(b); d=b+\"x\"; e=1;"));
  EXPECT_EQ(Var("b"), "\"\x82\"");
  EXPECT_EQ(Var("c"), "1");
  EXPECT_EQ(Var("d"), "\"\x82x\"");
  EXPECT_EQ(Var("e"), "1");
}

TEST_F(SysEngineTest, AsciiChrValue) {
  ExpectValues(h,
               {
                   {"Ascii(\"A\")", "65"},
                   {"Ascii(\"" SJIS_AI "\")", "130"},
                   {"Ascii(\"\")", "0"},
                   {"Chr(65)", "\"A\""},
                   {"Chr(321)", "\"A\""},  // low 8 bits
                   {"Chr(0x42)", "\"B\""},
                   // a quote is a one-byte string of its own, closed
                   {"Len(Chr(34))", "1"},
                   {"Value(\"  12.5abc\")", "12.5"},
                   {"Value(\"+7x\")", "7"},
                   {"Value(\"-.5\")", "-0.5"},
                   {"Value(\"1e3\")", "1000"},
                   {"Value(\"0.1\")", "0.1"},
                   {"Value(\"123456789012345678\")", "1.23456789012346E17"},
                   {"Value(\"-0\")", "0"},
                   {"Value(42)", "42"},
                   {"Value(\"abc\")", "0"},
                   // forms the C library of this platform reads, the script's never did
                   {"Value(\"0x1A\")", "0"},
                   {"Value(\"inf\")", "0"},
                   {"Value(\"nan\")", "0"},
                   {"Value(\"  infinity\")", "0"},
               });
}

TEST_F(SysEngineTest, SPrintfForms) {
  const std::string x300(300, 'x');
  std::string ai200;
  for (int i = 0; i < 200; ++i) ai200 += "\x82\xA0";
  std::string args101 = "\"", nums = "";
  for (int i = 1; i <= 101; ++i) {
    args101 += "%d";
    nums += ",7";
  }
  const std::string expect101 = std::string(100, '7') + "0";
  ExpectValues(h,
               {
                   // one quoted argument: printed as it stands
                   {"SPrintf(\"%d%%s\")", "\"%d%%s\""},
                   // a format and arguments
                   {"SPrintf(\"%d-%s\",12,\"ab\")", "\"12-ab\""},
                   {"SPrintf(\"%05d|%x|%c|%%\",42,255,\"A\")", "\"00042|ff|A|%\""},
                   {"SPrintf(\"a\\nb%d\",1)", "\"a\\nb1\""},  // a backslash is not translated
                   // no format: the values joined
                   {"SPrintf(x,y)", "\"1,\"b\"\""},  // a value as it evaluates, quotes and all
                   {"SPrintf(x,\"q\",3)", "\"1,q,3\""},
                   {"SPrintf(\"a\",)", "\"a\""},  // an empty last item is dropped
                   {"SPrintf()", "\"\""},
                   // never printf: %n prints as it stands
                   {"SPrintf(\"%n%d\",5)", "\"%n5\""},
                   // more arguments than conversions, fewer
                   {"SPrintf(\"%d\",1,2,3)", "\"1\""},
                   {"SPrintf(\"%s%s|%d\",\"a\")", "\"a|0\""},
               },
               "x=1;y=\"b\";");
  // The formatter takes at most 100 arguments; results stop at 255 bytes,
  // never inside a double-byte character.
  ASSERT_TRUE(Run("r=SPrintf(" + args101 + "\"" + nums + ");"));
  EXPECT_EQ(Var("r"), "\"" + expect101 + "\"");
  ASSERT_TRUE(Run("r=SPrintf(\"%s\",\"" + x300 + "\");"));
  EXPECT_EQ(Var("r"), "\"" + std::string(255, 'x') + "\"");
  ASSERT_TRUE(Run("r=SPrintf(\"%s\",\"" + ai200 + "\");"));
  EXPECT_EQ(Var("r"), "\"" + ai200.substr(0, 254) + "\"");
  ASSERT_TRUE(Run("r=SPrintf(\"%999999999d|\",7);"));
  EXPECT_EQ(Var("r"), "\"" + std::string(254, ' ') + "7\"");
}

TEST_F(SysEngineTest, SPrintfResultIsAString) {
  // Usable where text is expected: as a file name, joined, measured.
  ASSERT_TRUE(Run("n=SPrintf(\"%s_%02d.txt\",\"log\",7); m=n+\"!\"; k=Len(n);"));
  EXPECT_EQ(Var("n"), "\"log_07.txt\"");
  EXPECT_EQ(Var("m"), "\"log_07.txt!\"");
  EXPECT_EQ(Var("k"), "10");
}

TEST_F(SysEngineTest, MissingOrNonNumericArgumentEndsTheStep) {
  for (const char* call : {"Left(\"abc\")", "Mid(\"abc\",1)", "Chr()", "Left(\"abc\",\"x\")", "Delay_s()",
                           "Close()", "InputBox(\"a\",\"b\")"}) {
    EXPECT_THROW(Run(std::string("a=1; b=") + call + "; c=2;"), Exception) << call;
    EXPECT_EQ(Var("a"), "1") << call;
    EXPECT_EQ(Var("c"), "<none>") << call;
    h.eng.Equation.ClearVariables();
  }
}

TEST_F(SysEngineTest, DateTimeAsAJapaneseSystemWritesIt) {
  // A zone where it is now 9 o'clock: the hour has no leading zero, the
  // date's month and day have one.
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  const std::time_t utc = static_cast<std::time_t>(win32::clock::CalendarSeconds());
  std::tm u{};
  gmtime_r(&utc, &u);
  const int east = ((9 - u.tm_hour) % 24 + 24) % 24;
  ::setenv("TZ", ("JST-" + std::to_string(east)).c_str(), 1);
  ::tzset();
  auto text = [](std::int64_t secs) {
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm l{};
    localtime_r(&t, &l);
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%04d/%02d/%02d %d:%02d:%02d\"", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday,
                  l.tm_hour, l.tm_min, l.tm_sec);
    return std::string(buf);
  };
  const std::int64_t before = win32::clock::CalendarSeconds();
  const bool ran = Run("r=GetDateTime();");
  const std::int64_t after = win32::clock::CalendarSeconds();
  const std::string early = text(before), late = text(after);
  if (oldTz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(ran);
  const std::string r = Var("r");
  EXPECT_TRUE(r == early || r == late) << r;
  EXPECT_EQ(r.substr(11, 3), " 9:") << r;
  EXPECT_EQ(r[5], '/');
  EXPECT_EQ(r[8], '/');
}

TEST_F(SysEngineTest, RandStaysIn15Bits) {
  int lo = 1 << 30, hi = -1;
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    const AnsiString r = sys.Execute(30, "", 0);
    const int v = StrToInt(r);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    seen.insert(v);
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 32767);
  // The whole range is used, not a corner of it.
  EXPECT_LT(lo, 100);
  EXPECT_GT(hi, 32667);
  EXPECT_GT(seen.size(), 14000u);  // about 14975 of a uniform 15-bit source
}

TEST_F(SysEngineTest, RandGivesANewSequenceAfterARestart) {
  ASSERT_EQ(win32::clock::Scale(), 0.0);
  auto draw = [](cSystemFunc& lib) {
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(lib.Rand());
    return v;
  };
  const std::vector<int> first = draw(sys);
  win32::Sleep(1000);  // the next program start is a second later
  cSystemFunc restarted(&h.eng.Equation);
  EXPECT_NE(draw(restarted), first);
}

TEST_F(SysEngineTest, DelaysOnTheProcessClock) {
  ASSERT_EQ(win32::clock::Scale(), 0.0);
  const struct {
    const char* call;
    std::int64_t ms;
  } cases[] = {
      {"Delay_s(2)", 2000},
      {"Delay_s(0)", 0},
      {"Delay_s(-3)", 0},
      // n x 1000 beyond 32 bits: neither wrapped nor taken for INFINITE
      {"Delay_s(4294968)", 4294968000LL},
      {"Delay_s(2147483647)", 2147483647000LL},
      {"Delay_ms(250)", 250},
      {"Delay_ms(0)", 0},
      {"Delay_ms(-1)", 0},
  };
  // At scale 0 the clock runs at wall speed and jumps by each Sleep: what
  // it gained over the wall clock is what the script slept.
  for (const auto& c : cases) {
    const auto wallBefore = std::chrono::steady_clock::now();
    const std::int64_t before = static_cast<std::int64_t>(win32::GetTickCount64());
    ASSERT_TRUE(Run(std::string(c.call) + "; done=1;")) << c.call;
    const std::int64_t took = static_cast<std::int64_t>(win32::GetTickCount64()) - before;
    const std::int64_t wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_GE(took, c.ms) << c.call;
    EXPECT_LE(took - wall, c.ms + 20) << c.call;
    EXPECT_EQ(Var("done"), "1");
  }
}

}  // namespace
}  // namespace systest
