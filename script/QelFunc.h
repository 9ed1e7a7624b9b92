// The device script library: scripts drive the programmer as the operator
// would (selection, power, the main window's operations, single-byte and
// word access to the chip, the edit buffer, dialogs and data files).
#pragma once

#include "script/ExtFunc.h"

class cQelFunc : public cExtFunc {
 public:
  explicit cQelFunc(sEquation* owner);
  ~cQelFunc() override;

  AnsiString Execute(int func, const AnsiString& args, int argc) override;

  // Texts of our own for what the table of failures leaves open.
  static const char* const BusyErrorText;          // an operation is running
  static const char* const NotSupportedErrorText;  // the plug-in lacks the export
};

extern cQelFunc QelFunc;
