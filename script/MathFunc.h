// The math library of the script language: twelve floating-point functions.
#pragma once

#include "script/ExtFunc.h"

class cMathFunc : public cExtFunc {
 public:
  explicit cMathFunc(sEquation* owner);
  ~cMathFunc() override;
  // x is the first argument (0 without one); a value outside a function's
  // domain reports "Domain Error" and yields -1.
  AnsiString Execute(int func, const AnsiString& args, int argc) override;
};

extern cMathFunc MathFunc;
