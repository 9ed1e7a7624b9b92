// The system library under test: on an engine of its own for the functions
// that need no window, and as the script window's first library (the real
// window, offscreen, its dialogs answered by the responder) for the rest.
// Either way the program folder is a scratch folder of the test's own, so
// the program INI file lands there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/MainFrm.h"
#include "platform/win32/win32.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "script/SystemFunc.h"
#include "tests/app/mainfrm/app_env.h"
#include "tests/common/TempDir.h"
#include "tests/script/Harness.h"
#include "vcl/MPlayer.h"

// "あい" in Shift-JIS.
#define SJIS_AI "\x82\xA0\x82\xA2"

namespace systest {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A script string literal of a text without quotes or backslashes.
inline std::string Lit(const std::string& text) { return "\"" + text + "\""; }

// The library on an engine of its own, registered in front of the test
// library of Harness.
class SysEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    win32::SetProgramFolder(dir.Path());
    h.eng.Equation.Libraries.insert(h.eng.Equation.Libraries.begin(), &sys);
  }
  void TearDown() override { win32::SetProgramFolder(""); }

  // Loads and runs; false when the load failed or the budget ran out.
  bool Run(const std::string& script, bool stopOnError = true) {
    return h.LoadAndRun(script, 10000000, stopOnError);
  }
  std::string Var(const std::string& name) const { return h.Var(name); }
  std::string Errors() const {
    std::string all;
    for (const auto& e : h.errors) all += e + ";";
    return all;
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  static std::string IniPath() { return TMainForm::ProgramIniPath(); }

  klt_test::TempDir dir{"syslib"};
  Harness h;
  cSystemFunc sys{&h.eng.Equation};
};

// The program's windows; scripts run in the script window as the Run
// button runs them.
class SysWindowTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateForms();
    ASSERT_NE(ScrForm, nullptr);
    // The window serves the library first and owns what it plays and chooses with.
    ASSERT_TRUE(!TheScrEng.Equation.Libraries.empty() &&
                dynamic_cast<cSystemFunc*>(TheScrEng.Equation.Libraries.front()) != nullptr);
    ASSERT_NE(ScrForm->MPlay, nullptr);
    ASSERT_NE(ScrForm->OpenDialog, nullptr);
  }

  // Puts the script into the editor and runs it; the engine's error text.
  std::string Run(const std::string& script) {
    ScrForm->Scr->Lines()->SetText(script);
    return ScrForm->RunScript();
  }
  std::vector<std::string> Dout() const {
    std::vector<std::string> lines;
    TStrings* l = ScrForm->Dout->Lines();
    for (int i = 0; i < l->Count(); ++i) lines.push_back(l->Get(i));
    return lines;
  }
  std::vector<std::string> Eout() const {
    std::vector<std::string> lines;
    TStrings* l = ScrForm->Eout->Lines();
    for (int i = 0; i < l->Count(); ++i) lines.push_back(l->Get(i));
    return lines;
  }
  static std::string Var(const std::string& name) {
    const int i = TheScrEng.Equation.Vars.IndexOf(name);
    return i < 0 ? "<none>" : TheScrEng.Equation.Vars.Values()[i];
  }
  std::string File(const std::string& name) const { return (folder / name).string(); }
};

}  // namespace systest
