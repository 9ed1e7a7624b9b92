// Macro tests: the program's windows over simulated adapters (the ops
// fixture), the script window's real engine, and a probe library that reads
// its text arguments the way the device library does.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "script/ExtFunc.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "script/SystemFunc.h"
#include "tests/app/ops/ops_fixture.h"
#include "vcl/ComCtrls.h"

namespace macrotest {

// Names the tests call from scripts; the texts as the device library reads
// them (the value of the first argument, unquoted).
class cProbeFunc : public cExtFunc {
 public:
  explicit cProbeFunc(sEquation* owner) {
    static const char* const kNames[] = {"Take", "Erase", "Probe", ""};
    Names = kNames;
    Owner = owner;
  }
  AnsiString Execute(int func, const AnsiString& args, int) override {
    switch (func) {
      case 0: texts.push_back(Unquote(GetArgString(args, 0))); break;
      case 1: ++erases; break;
      case 2: if (probe) probe(); break;
      default: break;
    }
    return AnsiString();
  }
  std::vector<std::string> texts;
  int erases = 0;
  std::function<void()> probe;
};

inline std::vector<std::string> EditorLines() {
  std::vector<std::string> out;
  TStrings* lines = ScrForm->Scr->Lines();
  for (int i = 0; i < lines->Count(); ++i) out.push_back(lines->Get(i));
  return out;
}

class MacroTest : public opstest::OpsTest {
 protected:
  void SetUp() override { OpsTest::SetUp(); }
  void TearDown() override {
    auto& libs = TheScrEng.Equation.Libraries;
    libs.erase(std::remove(libs.begin(), libs.end(), &probe), libs.end());
    if (ownSystem) libs.erase(std::remove(libs.begin(), libs.end(), ownSystem), libs.end());
    OpsTest::TearDown();
  }
  // The windows (with the adapters given) and the probe behind the real
  // libraries. Chr must be there for replay: the system library while the
  // script window does not register it yet.
  void StartWindows(const std::vector<sim::AdapterSpec>& adapters = {}) {
    Start(adapters);
    ASSERT_NE(ScrForm, nullptr);
    auto& libs = TheScrEng.Equation.Libraries;
    if (std::none_of(libs.begin(), libs.end(), [](cExtFunc* l) { return l->FindFunc("Chr") >= 0; })) {
      static cSystemFunc* system = new cSystemFunc(&TheScrEng.Equation);
      ownSystem = system;
      libs.insert(libs.begin(), system);
    }
    libs.push_back(&probe);
  }
  // The recording on, then the editor emptied of its header.
  void RecordBare() {
    form->mnMRecClick(form->mnMRec);
    ASSERT_TRUE(form->Recording);
    ScrForm->Scr->Clear();
  }

  cProbeFunc probe{&TheScrEng.Equation};
  cExtFunc* ownSystem = nullptr;
};

}  // namespace macrotest
