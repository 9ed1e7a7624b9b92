// A small function library registered like the real ones, so tests and the
// fuzz target reach the library interface through the evaluator.
#pragma once

#include <vector>

#include "script/Equation.h"
#include "script/ExtFunc.h"
#include "vcl/SysUtils.h"

class cTestFunc : public cExtFunc {
 public:
  explicit cTestFunc(sEquation* owner) {
    static const char* const kNames[] = {"Out", "Fail", "Int", "Flt", "Str", "Echo", "SetS", "SetI",
                                         "Clear", "Count", "Raw", "Arg", ""};
    Names = kNames;
    Owner = owner;
  }

  AnsiString Execute(int func, const AnsiString& args, int argc) override {
    lastArgs = args;
    lastArgc = argc;
    switch (func) {
      case 0: output.push_back(Format(args, argc)); return AnsiString();
      case 1: SetError(Unquote(GetArgString(args, 0))); return AnsiString();
      case 2: return IntToStr(GetArgInt(args, 0));
      case 3: return FloatToStr(GetArgFloat(args, 0));
      case 4: return GetArgString(args, 0);
      case 5: return Unquote(GetArgText(args, 0));  // unquoted: read again as a name
      case 6: SetStringVariable(GetArgText(args, 0), Unquote(GetArgString(args, 1))); return AnsiString();
      case 7: SetIntVariable(GetArgText(args, 0), GetArgInt(args, 1)); return AnsiString();
      case 8: Owner->ClearVariables(); return AnsiString();
      case 9: return IntToStr(++count);
      case 10: return ResultText(args);
      case 11: return ResultText(GetArgText(args, GetArgInt(args, 0)));
      default: return AnsiString();
    }
  }

  // The system library's SPrintf rule: a quoted format and arguments go
  // through FormatText, anything else is joined with commas.
  AnsiString Format(const AnsiString& args, int argc) {
    std::vector<AnsiString> items;
    for (int i = 0; i < argc; ++i) items.push_back(GetArgText(args, i));
    if (items.size() >= 2 && IsQuoted(items[0])) {
      return FormatText(256, Unquote(items[0]), std::vector<AnsiString>(items.begin() + 1, items.end()));
    }
    AnsiString out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ",";
      out += IsQuoted(items[i]) ? Unquote(items[i]) : Owner->Evaluate(items[i]);
    }
    return out;
  }

  std::vector<AnsiString> output;
  AnsiString lastArgs;
  int lastArgc = -1;
  int count = 0;
};
