// The math library through the engine: each function, its domain errors,
// values that are not finite, and the argument failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/script/graph/lib_harness.h"
#include "vcl/SysUtils.h"

namespace {

// FindFunc returns each function's index in the library's order and ignores case ("sqrt" gives 4).
// An unknown name gives -1.
TEST(MathLibrary, FunctionsInTheirOrder) {
  LibHarness h;
  const char* names[] = {"PI", "Exp", "Log", "Log10", "Sqrt", "Pow", "Sin", "Cos", "Tan", "Abs", "Int", "Mod"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(h.math.FindFunc(names[i]), i) << names[i];
  EXPECT_EQ(h.math.FindFunc("sqrt"), 4);
  EXPECT_EQ(h.math.FindFunc("Floor"), -1);
}

TEST(MathLibrary, ValuesErrorsAndTheNumberForm) {
  struct Case {
    const char* expr;
    const char* value;
    bool domainError;
  };
  // Domain errors give -1. Int cuts toward zero and saturates at the int range: 1e10 gives
  // 2147483647. Mod keeps the dividend's sign. Pow(0,0) is a domain error while Pow(0,0.5) gives
  // 0. Exp() with no argument gives 1. Results have at most 15 significant digits, and trailing
  // zeros are dropped.
  const Case cases[] = {
      {"PI()", "3.14159265358979", false},
      {"Exp()", "1", false},
      {"Exp(1)", "2.71828182845905", false},
      {"Log(1)", "0", false},
      {"Log(-1)", "-1", true},
      {"Log10(1000)", "3", false},
      {"Log10(-0.5)", "-1", true},
      {"Sqrt(2)", "1.4142135623731", false},
      {"Sqrt(0)", "0", false},
      {"Sqrt(-4)", "-1", true},
      {"Pow(2,10)", "1024", false},
      {"Pow(2,-1)", "0.5", false},
      {"Pow(0,2)", "0", false},
      {"Pow(0,0.5)", "0", false},
      {"Pow(0,0)", "-1", true},
      {"Pow(0,-1)", "-1", true},
      {"Sin(PI()/2)", "1", false},
      {"Cos(0)", "1", false},
      {"Tan(0)", "0", false},
      {"Abs(-2.5)", "2.5", false},
      {"Int(-2.7)", "-2", false},
      {"Int(2.7)", "2", false},
      {"Int(1e10)", "2147483647", false},
      {"Int(-1e10)", "-2147483648", false},
      {"Mod(-7,3)", "-1", false},
      {"Mod(7.5,2)", "1.5", false},
      {"Sqrt(\"9\")", "3", false},
      {"Abs(v)", "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    LibHarness h;
    // The y=1 after the call shows whether the run went on past x.
    ASSERT_TRUE(h.LoadAndRun(std::string("v=-3;\nx=") + c.expr + ";\ny=1;"));
    EXPECT_EQ(h.Var("x"), c.value);
    if (c.domainError) {
      ASSERT_EQ(h.errors.size(), 1u);
      EXPECT_EQ(h.errors[0], "Domain Error(2)");
      EXPECT_EQ(h.Var("@LastError"), "\"Domain Error\"");
      EXPECT_EQ(h.Var("y"), "<none>") << "the run stops on the error";
    } else {
      // errors[0] is read only when the expectation fails, that is, when errors is not empty.
      EXPECT_TRUE(h.errors.empty()) << h.errors[0];
      EXPECT_EQ(h.Var("@LastError"), "<none>");
      EXPECT_EQ(h.Var("y"), "1");
    }
  }
}

// The library's result text for values that are not finite. The engine
// reads such a text as it reads any operand that begins with a letter.
TEST(MathLibrary, ValuesThatAreNotFiniteAreTheClassLibrarysTexts) {
  struct Case {
    const char* name;
    const char* args;
    int argc;
    const char* text;
  };
  const Case cases[] = {
      {"Exp", "1000", 1, "INF"},   {"Exp", "-1000", 1, "0"},      {"Log", "0", 1, "-INF"},
      {"Log10", "0", 1, "-INF"},   {"Pow", "10,400", 2, "INF"},   {"Pow", "-10,401", 2, "-INF"},
      {"Mod", "1,0", 2, "NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.args + ")");
    LibHarness h;
    // Execute is called directly with the argument text and count, not through the engine.
    EXPECT_EQ(h.math.Execute(h.math.FindFunc(c.name), c.args, c.argc), c.text);
    // A result that is not finite sets no error text.
    EXPECT_EQ(h.math.GetError(), "");
  }
}

TEST(MathLibrary, DomainErrorGoesOnWithoutStopOnError) {
  LibHarness h;
  // The false passed here lets the run go on past the domain error: a gets -1, b is still
  // computed, and @LastError keeps the error.
  ASSERT_TRUE(h.LoadAndRun("a=Sqrt(-1);\nb=Sqrt(16);", 1000, false));
  EXPECT_EQ(h.Var("a"), "-1");
  EXPECT_EQ(h.Var("b"), "4");
  EXPECT_EQ(h.Var("@LastError"), "\"Domain Error\"");
}

TEST(MathLibrary, MissingOrNonNumericArgumentsEndTheStatement) {
  struct Case {
    const char* script;
    bool range;  // else a conversion error
  };
  // Too few arguments throw ERangeError. Text that is not a number throws EConvertError, whether
  // it is a literal or held in a variable.
  const Case cases[] = {
      {"x=Pow(2);", true},
      {"x=Mod(5);", true},
      {"x=Sqrt(\"abc\");", false},
      {"s=\"x\";\nx=Sqrt(s);", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LibHarness h;
    ASSERT_GT(h.Load(c.script), 0);
    if (c.range) {
      EXPECT_THROW(h.Run(), ERangeError);
    } else {
      EXPECT_THROW(h.Run(), EConvertError);
    }
    // The exception ends the statement before x is assigned.
    EXPECT_EQ(h.Var("x"), "<none>");
  }
}

}  // namespace
