#include "vcl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

const char* const SInvalidInteger = "'%s' is not a valid integer value";
const char* const SInvalidFloat = "'%s' is not a valid floating point value";
const char* const SRangeError = "Range check error";
const char* const SListIndexError = "List index out of bounds (%d)";

namespace {

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer scanner shared by the 32- and 64-bit conversions. bits is 32
// or 64; decimal values must fit the signed range, hex ones the unsigned.
bool ScanInteger(const AnsiString& s, int bits, std::int64_t& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  const std::uint64_t umax = bits == 32 ? 0xFFFFFFFFull : 0xFFFFFFFFFFFFFFFFull;
  std::uint64_t v = 0;
  if (hex) {
    for (; i < n; ++i) {
      const int d = HexDigit(static_cast<unsigned char>(s[i]));
      if (d < 0) return false;
      if (v > (umax >> 4)) return false;
      v = (v << 4) | static_cast<unsigned>(d);
    }
    if (neg) v = 0ull - v;
    out = bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : static_cast<std::int64_t>(v);
    return true;
  }
  const std::uint64_t limit = (bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull) + (neg ? 1 : 0);
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < '0' || c > '9') return false;
    const unsigned d = c - '0';
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = neg ? static_cast<std::int64_t>(0ull - v) : static_cast<std::int64_t>(v);
  return true;
}

[[noreturn]] void ThrowConvert(const char* fmt, const AnsiString& s) { throw EConvertError(Format(fmt, s.c_str())); }

bool IsLead(char c) { return win32::IsDBCSLeadByte(static_cast<unsigned char>(c)); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int CompareBytes(const AnsiString& a, const AnsiString& b, bool fold, bool mbcs) {
  const std::size_t n = std::min(a.size(), b.size());
  bool trail = false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (fold && !trail) {
      x = AsciiUpper(x);
      y = AsciiUpper(y);
    }
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    trail = mbcs && !trail && IsLead(a[i]);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

AnsiString MapCase(const AnsiString& s, bool upper, bool mbcs) {
  AnsiString r = s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (mbcs && IsLead(r[i])) {
      ++i;
      continue;
    }
    r[i] = upper ? AsciiUpper(r[i]) : AsciiLower(r[i]);
  }
  return r;
}

}  // namespace

bool TryStrToInt(const AnsiString& s, int& value) {
  std::int64_t v;
  if (!ScanInteger(s, 32, v)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const AnsiString& s) {
  int v;
  if (!TryStrToInt(s, v)) ThrowConvert(SInvalidInteger, s);
  return v;
}

int StrToIntDef(const AnsiString& s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(const AnsiString& s, std::int64_t& value) { return ScanInteger(s, 64, value); }

std::int64_t StrToInt64(const AnsiString& s) {
  std::int64_t v;
  if (!ScanInteger(s, 64, v)) ThrowConvert(SInvalidInteger, s);
  return v;
}

std::int64_t StrToInt64Def(const AnsiString& s, std::int64_t def) {
  std::int64_t v;
  return ScanInteger(s, 64, v) ? v : def;
}

bool TryStrToFloat(const AnsiString& s, double& value) {
  // Check the shape first; strtod alone would also take hex, INF and NAN.
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  }
  const std::size_t end = i;
  while (i < n && s[i] == ' ') ++i;
  if (i != n) return false;
  const AnsiString num = s.substr(start, end - start);
  const double v = std::strtod(num.c_str(), nullptr);
  if (std::isinf(v)) return false;  // out of range is not a valid value
  value = v;
  return true;
}

double StrToFloat(const AnsiString& s) {
  double v;
  if (!TryStrToFloat(s, v)) ThrowConvert(SInvalidFloat, s);
  return v;
}

double StrToFloatDef(const AnsiString& s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

AnsiString IntToStr(int value) { return std::to_string(value); }
AnsiString IntToStr(std::int64_t value) { return std::to_string(value); }

AnsiString IntToHex(std::int64_t value, int digits) {
  if (digits < 0) digits = 0;
  if (digits > 32) digits = 32;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

AnsiString FloatToStrG(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (value == 0) return "0";
  // Mantissa and exponent after rounding to precision digits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
  const AnsiString e(buf);
  const std::size_t epos = e.find('E');
  const int exp10 = std::atoi(e.c_str() + epos + 1);
  const bool neg = e[0] == '-';
  AnsiString digits;
  for (std::size_t i = neg ? 1 : 0; i < epos; ++i)
    if (e[i] != '.') digits += e[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  AnsiString out = neg ? "-" : "";
  if (exp10 >= precision || exp10 < -4) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
    return out;
  }
  if (exp10 < 0) {
    out += "0." + AnsiString(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
  } else {
    const std::size_t intLen = static_cast<std::size_t>(exp10) + 1;
    if (digits.size() <= intLen) {
      out += digits + AnsiString(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return out;
}

AnsiString FloatToStr(double value) { return FloatToStrG(value, 15); }

AnsiString TrimLeft(const AnsiString& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

AnsiString TrimRight(const AnsiString& s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

AnsiString Trim(const AnsiString& s) { return TrimRight(TrimLeft(s)); }

AnsiString UpperCase(const AnsiString& s) { return MapCase(s, true, false); }
AnsiString LowerCase(const AnsiString& s) { return MapCase(s, false, false); }
int CompareStr(const AnsiString& a, const AnsiString& b) { return CompareBytes(a, b, false, false); }
int CompareText(const AnsiString& a, const AnsiString& b) { return CompareBytes(a, b, true, false); }
bool SameText(const AnsiString& a, const AnsiString& b) { return CompareText(a, b) == 0; }

AnsiString AnsiUpperCase(const AnsiString& s) { return MapCase(s, true, true); }
AnsiString AnsiLowerCase(const AnsiString& s) { return MapCase(s, false, true); }
int AnsiCompareStr(const AnsiString& a, const AnsiString& b) { return CompareBytes(a, b, false, true); }
int AnsiCompareText(const AnsiString& a, const AnsiString& b) { return CompareBytes(a, b, true, true); }
bool AnsiSameText(const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) == 0; }
bool AnsiSameStr(const AnsiString& a, const AnsiString& b) { return a == b; }

AnsiString Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  AnsiString r;
  if (n > 0) {
    r.resize(static_cast<std::size_t>(n));
    std::vsnprintf(r.data(), r.size() + 1, fmt, ap);
  }
  va_end(ap);
  return r;
}
