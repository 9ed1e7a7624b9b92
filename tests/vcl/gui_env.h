// The GUI environment of the class-library tests: one Qt application on the
// offscreen platform, a fresh application object per test, and a record of
// the message boxes the code under test asked the operator.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "vcl/Forms.h"

namespace vcltest {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without a runtime folder Qt makes one in the temporary folder and
    // leaves it there; the tests bring their own.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      runtime_ = std::make_unique<klt_test::TempDir>("klt-runtime");
      ::setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
    }
    static int argc = 1;
    static char arg0[] = "vcl_tests";
    static char* argv[] = {arg0, nullptr};
    vcl::InitApplication(argc, argv);
  }
  void TearDown() override {
    vcl::DoneApplication();
    if (runtime_) ::unsetenv("XDG_RUNTIME_DIR");
    runtime_.reset();
  }

 private:
  std::unique_ptr<klt_test::TempDir> runtime_;
};

inline ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Every test starts with a new application object (no forms, not
// terminated) and answers message boxes with `answer`, recording them.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Application) {
      Application->DestroyComponents();
      delete Application;
    }
    Application = new TApplication();
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      boxes.push_back(r);
      return answer;
    });
  }
  void TearDown() override {
    vcl::SetDialogResponder(nullptr);
    if (Application) Application->DestroyComponents();
    QApplication::processEvents();
  }
  // Shows a form and waits until the window system made it active.
  static void ShowActive(TCustomForm* form) {
    form->Show();
    QApplication::setActiveWindow(form->Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
  }
  std::vector<vcl::DialogRequest> boxes;
  int answer = win32::IDOK;
};

inline std::string U8(const AnsiString& ansi) { return win32::AnsiToUtf8(ansi); }
inline AnsiString A(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

}  // namespace vcltest
