// The library interface: name lookup, argument splitting and conversion,
// variables set by libraries, errors and the formatter.
#include <gtest/gtest.h>

#include "tests/script/Harness.h"

// Tests for the library side of the evaluator: looking up functions by name, splitting and
// converting argument text, setting variables and errors from a library, and the printf-like
// formatter. Most tests build a Harness, whose lib member is a cTestFunc bound to the engine's
// sEquation, so library calls read and write the same variable store and ErrorText that Eval uses.
// GetArgText and the Quote helpers are static and need no Harness. Expected strings keep their
// surrounding quotes where the store holds a text value.
TEST(ExtFunc, FindFuncIgnoresCaseAndNeedsAnOwner) {
  Harness h;
  EXPECT_EQ(h.lib.FindFunc("out"), 0);
  EXPECT_EQ(h.lib.FindFunc("OUT"), 0);
  EXPECT_EQ(h.lib.FindFunc("Arg"), 11);
  EXPECT_EQ(h.lib.FindFunc("nope"), -1);
  EXPECT_EQ(h.lib.FindFunc(""), -1);
  // With a null owner, lookup fails even for a known name. A default cExtFunc finds nothing,
  // executes to an empty text and reports no error.
  cTestFunc orphan(nullptr);
  EXPECT_EQ(orphan.FindFunc("Out"), -1);
  cExtFunc bare;
  EXPECT_EQ(bare.FindFunc("Out"), -1);
  EXPECT_EQ(bare.Execute(0, "1", 1), "");
  EXPECT_EQ(bare.GetError(), "");
}

TEST(ExtFunc, GetArgTextSplitsAtCommasOutsideQuotes) {
  const struct {
    const char* args;
    int n;
    const char* text;
  } cases[] = {
      {"\"a,b\",c", 0, "\"a,b\""}, {"\"a,b\",c", 1, "c"},       {"\"a,b\",c", 2, ""},
      {"a\\,b,c", 0, "a\\,b"},     {"a\\,b,c", 1, "c"},         {"\"a\\\"b\",c", 0, "\"a\\\"b\""},
      {"\"a\\\"b\",c", 1, "c"},    {"\x95\x5C,x", 0, "\x95\x5C"}, {"\x95\x5C,x", 1, "x"},
      {"a,,b", 1, ""},             {"a,,b", 2, "b"},            {"", 0, ""},
      {"a", -1, ""},               {" a ,b", 0, " a "},
  };
  // A backslash keeps the next comma or quote from splitting, and a Shift JIS pair with trail byte
  // 0x5C stays whole. An index past the end, or a negative one, gives empty text. Surrounding
  // spaces are kept.
  for (const auto& c : cases) EXPECT_EQ(cExtFunc::GetArgText(c.args, c.n), c.text) << c.args << " #" << c.n;
}

TEST(ExtFunc, ArgumentValues) {
  Harness h;
  h.Eval("v=\"x\"");
  h.Eval("n=7");
  cExtFunc& f = h.lib;
  // Numbers are cut toward zero, and 1e20 saturates to 2147483647. Quoted numbers and hex are read
  // as numbers. A name that is not in the store reads as 0.
  EXPECT_EQ(f.GetArgInt("0x1F", 0), 31);
  EXPECT_EQ(f.GetArgInt("\"12\"", 0), 12);
  EXPECT_EQ(f.GetArgInt("3.9", 0), 3);
  EXPECT_EQ(f.GetArgInt("-3.9", 0), -3);
  EXPECT_EQ(f.GetArgInt("\"0x10\"", 0), 16);
  EXPECT_EQ(f.GetArgInt("1e20", 0), 2147483647);
  // Index 1 of "a,n" is the name n, which holds 7.
  EXPECT_EQ(f.GetArgInt("a,n", 1), 7);
  EXPECT_EQ(f.GetArgInt("undefined", 0), 0);
  EXPECT_DOUBLE_EQ(f.GetArgFloat("2.5", 0), 2.5);
  // GetArgString quotes a bare number and replaces a name with its stored quoted value.
  // GetArgValue returns quoted text as written, without looking up the name inside it.
  EXPECT_EQ(f.GetArgString("5", 0), "\"5\"");
  EXPECT_EQ(f.GetArgString("\"ab\"", 0), "\"ab\"");
  EXPECT_EQ(f.GetArgString("v", 0), "\"x\"");
  EXPECT_EQ(f.GetArgValue("n", 0), "7");
  EXPECT_EQ(f.GetArgValue("\"n\"", 0), "\"n\"");

  // Missing and non-numeric arguments raise the class library's errors.
  EXPECT_THROW(f.GetArgValue("", 0), ERangeError);
  // Asking for argument 1 of a one-argument list throws, and so does the empty second argument of
  // "a,".
  EXPECT_THROW(f.GetArgInt("1", 1), ERangeError);
  EXPECT_THROW(f.GetArgString("a,", 1), ERangeError);
  EXPECT_THROW(f.GetArgInt("\"abc\"", 0), EConvertError);
  // v holds the text "x", which is not a number, so the conversion throws.
  EXPECT_THROW(f.GetArgFloat("v", 0), EConvertError);

  EXPECT_EQ(cExtFunc::Unquote("\"ab\""), "ab");
  EXPECT_EQ(cExtFunc::Unquote("ab"), "ab");
  // A lone quote unquotes to empty text. Quote does not wrap text that is already quoted.
  EXPECT_EQ(cExtFunc::Unquote("\""), "");
  EXPECT_EQ(cExtFunc::Quote("ab"), "\"ab\"");
  EXPECT_EQ(cExtFunc::Quote("\"ab\""), "\"ab\"");
  EXPECT_TRUE(cExtFunc::IsName("-5"));
  EXPECT_FALSE(cExtFunc::IsDigitStart(""));
}

TEST(ExtFunc, SetErrorFillsLastError) {
  Harness h;
  h.lib.SetError("Read Error");
  EXPECT_EQ(h.eng.Equation.ErrorText, "Read Error");
  EXPECT_EQ(h.lib.GetError(), "Read Error");
  EXPECT_EQ(h.Var("@LastError"), "\"Read Error\"");
  // @LastError keeps the message after the error text is cleared.
  h.eng.Equation.ErrorText.clear();
  // GetError follows ErrorText, so it is empty after the clear, while @LastError keeps the
  // message.
  EXPECT_EQ(h.lib.GetError(), "");
  EXPECT_EQ(h.Eval("@LastError"), "\"Read Error\"");
}

TEST(ExtFunc, StoredStringsAreNeverEvaluated) {
  Harness h;
  // The values are only wrapped in quotes, never evaluated, so Count() is not called and count
  // stays 0.
  h.lib.SetStringVariable("v", "x\"+Count()+\"y");
  h.lib.SetStringVariable("u", "\"+Count()+\"");
  EXPECT_EQ(h.lib.count, 0);
  EXPECT_EQ(h.Var("v"), "\"x\"+Count()+\"y\"");
  EXPECT_EQ(h.Var("u"), "\"+Count()+\"");  // already quoted: kept as it is
  h.lib.SetStringVariable("w", "a\"b");
  EXPECT_EQ(h.Var("w"), "\"a\"b\"");
  h.lib.SetStringVariable("x", "1==1");
  EXPECT_EQ(h.Var("x"), "\"1==1\"");
  // An error text holding a quote reaches @LastError whole.
  h.lib.SetError("bad \"name\"");
  EXPECT_EQ(h.Var("@LastError"), "\"bad \"name\"\"");
  // Element names resolve; digit names are not assigned.
  h.Eval("i=3");
  // The index is evaluated from the store, so buf[i] names buf[3].
  h.lib.SetIntVariable("buf[i]", 9);
  EXPECT_EQ(h.Var("buf[3]"), "9");
  // A name that starts with a digit is not assigned, so nothing is created.
  h.lib.SetIntVariable("9a", 1);
  EXPECT_EQ(h.Var("9a"), "<none>");
}

TEST(ExtFunc, FormatText) {
  const struct {
    std::size_t area;
    const char* format;
    std::vector<AnsiString> args;
    const char* text;
  } cases[] = {
      {256, "%d-%s", {"12", "\"ab\""}, "12-ab"},
      {256, "%05d", {"42"}, "00042"},
      {256, "%-4d|", {"42"}, "42  |"},
      {256, "%+d", {"42"}, "+42"},
      {256, "%c", {"\"A\""}, "A"},
      {256, "%c", {"\"\x95\x5C\""}, "\x95\x5C"},
      {256, "[%c]", {"\"\""}, "[]"},
      {256, "%x", {"255"}, "ff"},
      {256, "%X", {"255"}, "FF"},
      {256, "%08X", {"-1"}, "FFFFFFFF"},
      {256, "%#x", {"255"}, "0xff"},
      {256, "100%%", {}, "100%"},
      {256, "50%", {}, "50%"},
      {256, "%f", {"2"}, "2.000000"},
      {256, "%.2f", {"3.14159"}, "3.14"},
      {256, "%8.3f|", {"-1.5"}, "  -1.500|"},
      {256, "%d", {"3.9"}, "3"},
      {256, "%d", {"1e20"}, "2147483647"},
      {256, "%d", {"\"7x\""}, "0"},  // a quoted text counts as 0
      {256, "%5s|%-5s|", {"\"ab\"", "\"cd\""}, "   ab|cd   |"},
      {256, "%.1s|%.2s", {"\"\x95\x5Cx\"", "\"\x95\x5Cx\""}, "|\x95\x5C"},
      {256, "%s", {"v"}, "hi"},       // an unquoted argument is evaluated
      {256, "%d", {"undefined"}, "0"},
      {256, "%d %d", {"1"}, "1 0"},   // a missing argument is empty
      {256, "%D %S %C %F", {"3", "\"s\"", "\"c\"", "1.5"}, "3 s c 1.500000"},
      // anything else is printed as written and takes no argument
      {256, "%n%d", {"7"}, "%n7"},
      {256, "%*d", {"5", "3"}, "%*d"},
      {256, "%ld", {"5"}, "%ld"},
      {256, "%i %u %e %g %o %p %%", {"1"}, "%i %u %e %g %o %p %"},
      {256, "%5%", {}, "%5%"},
      {256, "\x95\x5C%d", {"1"}, "\x95\x5C" "1"},
      // the output is bounded and never ends inside a double-byte character
      {8, "%s", {"\"abcdefghij\""}, "abcdefg"},
      {4, "a\x95\x5C\x95\x5C", {}, "a\x95\x5C"},
      {4, "%s", {"\"a\x95\x5C\x95\x5C\""}, "a\x95\x5C"},
      {1, "abc", {}, ""},
      {0, "abc", {}, ""},
  };
  for (const auto& c : cases) {
    Harness h;
    h.Eval("v=\"hi\"");
    // area bounds the output to area-1 bytes. For example, area 8 keeps "abcdefg", and area 4
    // drops a second double-byte pair that would not fit whole.
    EXPECT_EQ(h.lib.FormatText(c.area, c.format, c.args), c.text) << c.format;
  }
}

TEST(ExtFunc, FormatTextBoundsHugeFields) {
  Harness h;
  const struct {
    const char* format;
    std::vector<AnsiString> args;
  } cases[] = {
      {"%300d", {"1"}},
      {"%99999999999999999d", {"1"}},
      {"%.500f", {"1e300"}},
      {"%-999s", {"\"x\""}},
      {"%.99999999999s", {"\"abc\""}},
  };
  for (const auto& c : cases) {
    // Oversized widths and precisions are still cut to 255 bytes for area 256, and they do not
    // empty the output.
    const AnsiString out = h.lib.FormatText(256, c.format, c.args);
    EXPECT_LE(out.size(), 255u) << c.format;
    EXPECT_FALSE(out.empty()) << c.format;
  }
  std::string many;
  std::vector<AnsiString> args;
  for (int i = 0; i < 500; ++i) {
    many += "%d,";
    args.push_back("12345");
  }
  // Each "12345," is 6 bytes, so 42 copies fill 252 bytes and the cut at 255 keeps "123" of the
  // next one.
  const AnsiString out = h.lib.FormatText(256, many, args);
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out.substr(0, 12), "12345,12345,");
}
