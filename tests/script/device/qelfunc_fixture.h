// The device library as scripts use it: statements run through the program's
// engine (with its five libraries, as the script window registers them)
// against the main window, the real plug-ins and simulated adapters.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/QelFunc.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "tests/app/ops/ops_fixture.h"

extern ScrEng TheScrEng;

namespace qeltest {

using opstest::Bytes;

class QelTest : public opstest::OpsTest {
 protected:
  // One adapter with the chip on its bus, selected through the window.
  void StartChip(sim::Bus bus, const char* simChip, const char* type, const char* maker, const char* chip) {
    sim::AdapterSpec spec;
    spec.id = "a";
    (bus == sim::Bus::SPI ? spec.spi : bus == sim::Bus::I2C ? spec.i2c : spec.mcw) = simChip;
    bus_ = bus;
    Start({spec});
    Select(type, maker, chip);
  }

  // Runs one statement as the immediate line does; the error text it left.
  std::string Run(const std::string& statement) {
    TheScrEng.Equation.ErrorText.clear();
    TheScrEng.ExecImmediate(statement);
    return win32::AnsiToUtf8(TheScrEng.GetErrorText());
  }
  // The value of an expression (a call's result text).
  std::string Eval(const std::string& expr) {
    TheScrEng.Equation.ErrorText.clear();
    return win32::AnsiToUtf8(TheScrEng.Equation.Evaluate(expr));
  }
  std::string Var(const std::string& name) { return win32::AnsiToUtf8(TheScrEng.Equation.GetValue(name)); }

  Bytes Chip(const std::string& id = "a") const { return sim::ReadImage(id, bus_); }
  std::string ScriptStatus() const { return win32::AnsiToUtf8(ScrForm->StatusBar->Panels()->Items(0)->Text()); }

  sim::Bus bus_ = sim::Bus::SPI;
};

}  // namespace qeltest
