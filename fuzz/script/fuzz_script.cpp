// Loads arbitrary bytes as a script and runs it as the script window does
// (errors cleared, the run going on) within a step budget; the same bytes
// are also evaluated as an immediate line and used as a format. A class
// library Exception that ends a statement is a normal outcome; anything
// else escaping, a crash or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/Scriptunit.h"
#include "tests/script/TestLib.h"
#include "vcl/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScrEng eng;
  cTestFunc lib(&eng.Equation);
  eng.Equation.AddLibrary(&lib);
  const std::string text(reinterpret_cast<const char*>(data), size);

  TMemoryStream m;
  if (size) m.WriteBuffer(data, static_cast<int>(size));
  m.SetPosition(0);
  const int count = eng.LoadScript(&m);
  for (int steps = 0; steps < 2000; ++steps) {
    const int pc = eng.ProgramCounter;
    if (pc < 0 || pc >= count) break;
    try {
      eng.Step();
    } catch (const Exception&) {
      eng.ProgramCounter = pc + 1;  // the window would start afresh; go on instead
    }
    eng.Equation.ErrorText.clear();
    eng.LoadError.clear();
  }

  const std::string line = text.substr(0, 4096);
  try {
    eng.ExecImmediate(line);
  } catch (const Exception&) {
  }
  try {
    lib.FormatText(256, line, {"1", "\"s\"", "x", "1.5", ""});
  } catch (const Exception&) {
  }
  return 0;
}
