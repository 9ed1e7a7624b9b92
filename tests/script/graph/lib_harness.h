// The script harness with the math and graphics libraries registered ahead
// of the test library, in the program's order.
#pragma once

#include "script/GraphFunc.h"
#include "script/MathFunc.h"
#include "tests/script/Harness.h"

struct LibHarness : Harness {
  cMathFunc math{&eng.Equation};
  cGraphFunc graph{&eng.Equation};

  LibHarness() {
    auto& libs = eng.Equation.Libraries;
    libs.insert(libs.begin(), {&math, &graph});
  }
};
