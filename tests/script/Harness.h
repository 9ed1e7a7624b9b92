// Loads and runs scripts the way the script window does: step by step,
// an error reported as text(line) after the step that raised it, the run
// ended by it while StopOnError holds, else both error texts cleared.
#pragma once

#include <string>
#include <vector>

#include "script/Scriptunit.h"
#include "tests/script/TestLib.h"
#include "vcl/Classes.h"

struct Harness {
  ScrEng eng;
  cTestFunc lib{&eng.Equation};
  std::vector<std::string> errors;
  int steps = 0;

  Harness() { eng.Equation.AddLibrary(&lib); }

  int Load(const std::string& text) {
    TMemoryStream m;
    if (!text.empty()) m.WriteBuffer(text.data(), static_cast<int>(text.size()));
    m.SetPosition(0);
    return eng.LoadScript(&m);
  }

  // Runs until the end, a stop on error or the step budget; false when the
  // budget ran out.
  bool Run(int budget = 100000, bool stopOnError = true) {
    eng.StopOnError = stopOnError;
    eng.Equation.ErrorText.clear();
    eng.LoadError.clear();
    const int count = static_cast<int>(eng.Program.size());
    int pc = eng.ProgramCounter;
    while (pc >= 0 && pc < count) {
      if (steps >= budget) return false;
      ++steps;
      const int line = eng.GetSourceLine(pc);
      pc = eng.Step();
      const AnsiString err = eng.GetErrorText();
      if (!err.empty()) {
        errors.push_back(err + "(" + std::to_string(line + 1) + ")");
        if (eng.StopOnError) return true;
        eng.Equation.ErrorText.clear();
        eng.LoadError.clear();
      }
    }
    return true;
  }

  // Loads and runs; the load must succeed unless the text has no statement.
  bool LoadAndRun(const std::string& text, int budget = 100000, bool stopOnError = true) {
    if (Load(text) == 0 && !eng.GetErrorText().empty()) return false;
    return Run(budget, stopOnError);
  }

  // A variable's value text as stored; "<none>" when it does not exist.
  std::string Var(const std::string& name) const {
    const int i = eng.Equation.Vars.IndexOf(name);
    return i < 0 ? "<none>" : eng.Equation.Vars.Values()[i];
  }

  std::string Eval(const std::string& text) { return eng.Equation.Evaluate(text); }
};
