#include "script/MathFunc.h"

#include <cmath>

#include "script/Equation.h"
#include "vcl/SysUtils.h"

namespace {

const char* const kNames[] = {"PI", "Exp", "Log", "Log10", "Sqrt", "Pow", "Sin", "Cos", "Tan", "Abs", "Int", "Mod", ""};

enum { fnPI, fnExp, fnLog, fnLog10, fnSqrt, fnPow, fnSin, fnCos, fnTan, fnAbs, fnInt, fnMod };

const char* const kDomainError = "Domain Error";

}  // namespace

cMathFunc::cMathFunc(sEquation* owner) {
  Names = kNames;
  Owner = owner;
}

cMathFunc::~cMathFunc() = default;

AnsiString cMathFunc::Execute(int func, const AnsiString& args, int argc) {
  const double x = argc > 0 ? GetArgFloat(args, 0) : 0.0;
  auto domainError = [this] {
    SetError(kDomainError);
    return -1.0;
  };
  double v = 0;
  switch (func) {
    case fnPI: v = 3.141592653589793; break;
    case fnExp: v = std::exp(x); break;
    case fnLog: v = x < 0 ? domainError() : std::log(x); break;
    case fnLog10: v = x < 0 ? domainError() : std::log10(x); break;
    case fnSqrt: v = x < 0 ? domainError() : std::sqrt(x); break;
    case fnPow: {
      const double y = GetArgFloat(args, 1);
      // 0 to a positive power is 0; 0 to 0 or below has no value.
      v = x == 0 && !(y > 0) ? domainError() : std::pow(x, y);
      break;
    }
    case fnSin: v = std::sin(x); break;
    case fnCos: v = std::cos(x); break;
    case fnTan: v = std::tan(x); break;
    case fnAbs: v = std::fabs(x); break;
    // Saturated to 32 bits, NaN 0, as the engine takes integer parts.
    case fnInt: v = sEquation::IntegerPart(x); break;
    case fnMod: v = std::fmod(x, GetArgFloat(args, 1)); break;
    default: return AnsiString();
  }
  // Up to 15 significant digits; INF, -INF and NAN for values that are not
  // finite.
  return FloatToStr(v);
}
