// The graphics library of the script language: drawing on the graph window.
#pragma once

#include "script/ExtFunc.h"

class cGraphFunc : public cExtFunc {
 public:
  explicit cGraphFunc(sEquation* owner);
  ~cGraphFunc() override;
  // Draws on GraphForm; the drawing functions do nothing while that window
  // does not exist.
  AnsiString Execute(int func, const AnsiString& args, int argc) override;

  // Reported by Resize for a side outside 1 .. TGraphForm::MaxImageSide.
  static const char* const SizeError;
};

extern cGraphFunc GraphFunc;
