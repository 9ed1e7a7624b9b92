// StatusMsg writes into the real script window's first status panel.
#include <gtest/gtest.h>

#include "script/SioFunc.h"
#include "tests/app/mainfrm/app_env.h"
#include "tests/script/Harness.h"

namespace {

using SioStatusTest = apptest::AppTest;

TEST_F(SioStatusTest, StatusMsgShowsTheValueWithItsQuotes) {
  Harness h;
  cSioFunc sio(&h.eng.Equation);
  h.eng.Equation.AddLibrary(&sio);
  // No window yet: nothing to show, nothing fails.
  EXPECT_EQ(h.Eval("StatusMsg(\"early\")"), "");

  Application->CreateForm(ScrForm);
  ASSERT_NE(ScrForm, nullptr);
  auto panel = [] { return ScrForm->StatusBar->Panels()->Items(0)->Text(); };
  const struct {
    const char* arg;
    const char* shown;
  } cases[] = {
      {"\"abc\"", "\"abc\""},
      {"12", "\"12\""},  // a number that begins with a digit is quoted too
      {"v", "\"x y\""},  // a variable's string value
      {"n", "-4"},       // a number that does not begin with a digit is not
      {"\"\"", "\"\""},
  };
  ASSERT_TRUE(h.LoadAndRun("v=\"x y\"; n=-4;"));
  for (const auto& c : cases) {
    EXPECT_EQ(h.Eval(std::string("StatusMsg(") + c.arg + ")"), "") << c.arg;
    EXPECT_EQ(panel(), c.shown) << c.arg;
  }
  EXPECT_EQ(ScrForm->StatusBar->Panels()->Items(1)->Text(), "");
}

}  // namespace
