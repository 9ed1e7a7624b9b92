// Drawing calls per second through script statements: a loop of LineTo,
// Circle or Box calls runs in the engine with the math and graphics
// libraries and draws on the real graph window's bitmap. The same loop with
// GetRGB of the same arguments, a library call that draws nothing, gives the
// cost of the statement and the call; "drawing alone" takes it off. Each
// figure is the best of a few rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/GraphFrm.h"
#include "script/GraphFunc.h"
#include "script/MathFunc.h"
#include "script/Scriptunit.h"
#include "vcl/Vcl.h"

namespace {

double BestSeconds(ScrEng& eng, const std::string& text, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    TMemoryStream m;
    m.WriteBuffer(text.data(), static_cast<int>(text.size()));
    m.SetPosition(0);
    if (eng.LoadScript(&m) <= 0) {
      std::fprintf(stderr, "load failed: %s\n", eng.GetErrorText().c_str());
      std::exit(1);
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (eng.Step() >= 0) {
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!eng.GetErrorText().empty()) {
      std::fprintf(stderr, "run failed: %s\n", eng.GetErrorText().c_str());
      std::exit(1);
    }
    if (s < best) best = s;
  }
  return best;
}

std::string Loop(long n, const std::string& setup, const std::string& statement) {
  return setup + "i=0;\r\nwhile(i<" + std::to_string(n) + "){\r\n  " + statement + ";\r\n  i++;\r\n}\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  vcl::InitApplication(argc, argv);
  Application->CreateForm(GraphForm);

  ScrEng eng;
  cMathFunc math(&eng.Equation);
  cGraphFunc graph(&eng.Equation);
  eng.Equation.AddLibrary(&math);
  eng.Equation.AddLibrary(&graph);

  const std::string xy = "i%320,(i*7)%200";
  const double loopSec = BestSeconds(eng, Loop(n, "", "GetRGB(" + xy + ",0)"), rounds);
  std::printf("%ld calls per case on a 320 x 200 picture, best of %d rounds\n", n, rounds);
  std::printf("  %-40s %12.0f calls/s\n", "GetRGB (draws nothing)", n / loopSec);

  struct Case {
    const char* what;
    const char* setup;
    std::string statement;
  };
  const Case cases[] = {
      {"LineTo", "", "LineTo(" + xy + ")"},
      {"LineTo, width 5", "SetLineWidth(5);\r\n", "LineTo(" + xy + ")"},
      {"LineTo, dashed", "SetLineStyle(1);\r\n", "LineTo(" + xy + ")"},
      {"Circle r 20, outline", "", "Circle(" + xy + ",20,0)"},
      {"Circle r 20, filled", "", "Circle(" + xy + ",20,1)"},
      {"Circle r 20, width 5", "SetLineWidth(5);\r\n", "Circle(" + xy + ",20,0)"},
      {"Circle r 1000000000 through the picture", "", "Circle(" + xy + ",1000000000,1)"},
      {"Box 30 x 20, outline", "", "Box(" + xy + ",30,20,0)"},
      {"Box 30 x 20, filled", "", "Box(" + xy + ",30,20,1)"},
  };
  for (const Case& c : cases) {
    GraphForm->SetLineStyle(0);
    GraphForm->SetLineWidth(1);
    GraphForm->Clear();
    const double sec = BestSeconds(eng, Loop(n, c.setup, c.statement), rounds);
    const double alone = sec > loopSec ? n / (sec - loopSec) : 0;
    std::printf("  %-40s %12.0f calls/s   drawing alone %12.0f /s\n", c.what, n / sec, alone);
  }
  vcl::DoneApplication();
  return 0;
}
