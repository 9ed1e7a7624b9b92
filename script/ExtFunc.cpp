/*
 * Holds the helper side of a script library: finding its functions by name, passing errors to the
 * owning evaluator, splitting and converting a call's argument text, and a printf-like formatter.
 * Argument access runs GetArgText, then GetArgValue (a name is evaluated through Owner), then
 * GetArgString, GetArgInt or GetArgFloat, which convert the value. Without Owner, FindFunc gives
 * -1, errors and variable writes are dropped, and names come back unevaluated. FormatText walks
 * the format by Shift-JIS characters, takes one argument per conversion and keeps its output
 * within area - 1 bytes.
 */
#include "script/ExtFunc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "script/Equation.h"
#include "vcl/SysUtils.h"

cExtFunc::~cExtFunc() = default;

int cExtFunc::FindFunc(const AnsiString& name) {
  if (!Names || !Owner) return -1;
  // Names ends at a null pointer or an empty name. Matching ignores case, and the result is the
  // name's position in that table.
  for (int i = 0; Names[i] && Names[i][0]; ++i)
    if (AnsiSameText(name, Names[i])) return i;
  return -1;
}

void cExtFunc::SetError(const AnsiString& text) {
  if (!Owner) return;
  Owner->ErrorText = text;
  // The text is also kept in the script variable @LastError, quoted by SetStringVariable, so
  // scripts can read it.
  SetStringVariable("@LastError", text);
}

AnsiString cExtFunc::GetError() { return Owner ? Owner->ErrorText : AnsiString(); }

AnsiString cExtFunc::Execute(int, const AnsiString&, int) { return AnsiString(); }

// Returns argument n's raw text, quotes kept and spaces untrimmed. Commas inside double quotes do
// not split, and a backslash takes the next character with it. For "a,b",c, argument 0 is "a,b"
// and argument 1 is c. A two-byte character is copied whole, so its trail byte is never taken for
// a comma or a quote.
AnsiString cExtFunc::GetArgText(const AnsiString& args, int n) {
  if (n < 0) return AnsiString();
  int index = 0;
  bool q = false;
  AnsiString cur;
  for (std::size_t i = 0; i < args.size();) {
    const std::size_t len = sjis::CharLen(args, i);
    const char c = args[i];
    if (len == 2) {
      if (index == n) cur.append(args, i, 2);
      i += 2;
      continue;
    }
    if (c == '\\') {
      // The backslash and the character after it belong to the argument.
      std::size_t take = 1;
      if (i + 1 < args.size()) take += sjis::CharLen(args, i + 1);
      if (index == n) cur.append(args, i, take);
      i += take;
      continue;
    }
    if (c == ',' && !q) {
      if (index == n) return cur;
      ++index;
      ++i;
      continue;
    }
    if (c == '"') q = !q;
    if (index == n) cur += c;
    ++i;
  }
  // The last argument has no comma after it. If n is past the last argument, index never reached n
  // and the result is empty.
  return index == n ? cur : AnsiString();
}

AnsiString cExtFunc::GetArgValue(const AnsiString& args, int n) {
  const AnsiString a = GetArgText(args, n);
  // A missing or empty argument raises ERangeError. Any other text is evaluated when IsName holds
  // and an owner exists.
  if (a.empty()) throw ERangeError(SRangeError);
  if (IsName(a) && Owner) return Owner->Evaluate(a);
  return a;
}

AnsiString cExtFunc::GetArgString(const AnsiString& args, int n) {
  AnsiString v = GetArgValue(args, n);
  if (v.empty()) throw ERangeError(SRangeError);
  // A value for which IsDigitStart holds is wrapped in double quotes.
  if (IsDigitStart(v)) return "\"" + v + "\"";
  return v;
}

int cExtFunc::GetArgInt(const AnsiString& args, int n) {
  const AnsiString v = Unquote(GetArgValue(args, n));
  const std::size_t x = v.find("0x");
  // The digits after "0x" are read as hexadecimal, so "0x1F" gives 31.
  if (x != AnsiString::npos) return static_cast<int>(sEquation::HexValue(std::string_view(v).substr(x + 2)));
  // Plain digits read as the conversion would read them.
  if (!v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == AnsiString::npos)
    return sEquation::IntegerValue(v);
  // Nine digits always fit an int. Anything else goes through StrToFloat and is truncated and
  // saturated: "3.7" gives 3 and "-2.5" gives -2.
  return sEquation::IntegerPart(StrToFloat(v));
}

double cExtFunc::GetArgFloat(const AnsiString& args, int n) { return StrToFloat(Unquote(GetArgValue(args, n))); }

AnsiString cExtFunc::Unquote(const AnsiString& s) {
  if (!IsQuoted(s)) return s;
  // A quoted text shorter than two bytes, such as a lone quote, unquotes to empty.
  if (s.size() < 2) return AnsiString();
  return s.substr(1, s.size() - 2);
}

AnsiString cExtFunc::Unquote(AnsiString&& s) {
  if (!IsQuoted(s)) return std::move(s);
  if (s.size() < 2) return AnsiString();
  s.pop_back();
  s.erase(0, 1);
  return std::move(s);
}

AnsiString cExtFunc::Quote(const AnsiString& s) { return IsQuoted(s) ? s : "\"" + s + "\""; }

void cExtFunc::SetIntVariable(const AnsiString& name, int value) {
  // Bracketed indexes in the name are resolved before the value is assigned.
  if (Owner) Owner->SetValue(Owner->ResolveIndexedName(name), IntToStr(value));
}

void cExtFunc::SetStringVariable(const AnsiString& name, const AnsiString& text) {
  if (Owner) Owner->SetValue(Owner->ResolveIndexedName(name), Quote(text));
}

// ----------------------------------------------------------- FormatText

namespace {

// Appends piece to out, keeping out within limit bytes and never cutting a
// double-byte character in half. Returns false once out is full.
bool AppendBounded(AnsiString& out, std::string_view piece, std::size_t limit) {
  // Example: with a limit of 5 and out holding 4 bytes, a two-byte character does not fit. out
  // stays at 4 bytes and the call returns false.
  for (std::size_t i = 0; i < piece.size();) {
    const std::size_t len = sjis::CharLen(piece, i);
    if (out.size() + len > limit) return false;
    out.append(piece.substr(i, len));
    i += len;
  }
  return true;
}

// Width or precision digits, kept to a sane size (the output is bounded
// anyway).
int ReadNumber(const AnsiString& f, std::size_t& j) {
  int v = 0;
  while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
    // Growth stops at 100000, but the digits after that point are still consumed.
    if (v < 100000) v = v * 10 + (f[j] - '0');
    ++j;
  }
  return v;
}

AnsiString Pad(AnsiString s, int width, bool left) {
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    const AnsiString fill(static_cast<std::size_t>(width) - s.size(), ' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}

}  // namespace

AnsiString cExtFunc::FormatText(std::size_t area, const AnsiString& f, const std::vector<AnsiString>& args) {
  AnsiString out;
  if (area == 0) return out;
  // area counts a terminating byte. cap bounds width and precision at 4096, so each printf piece
  // stays small.
  const std::size_t limit = area - 1;
  const int cap = static_cast<int>(std::min<std::size_t>(limit, 4096));
  std::size_t next = 0;
  auto nextArg = [&]() -> AnsiString {
    const AnsiString a = next < args.size() ? args[next] : AnsiString();
    ++next;
    // Quoted arguments are used as they stand, and anything else is evaluated. Conversions past
    // the last argument get an empty text.
    if (IsQuoted(a) || !Owner) return a;
    return Owner->Evaluate(a);
  };

  for (std::size_t i = 0; i < f.size();) {
    const std::size_t len = sjis::CharLen(f, i);
    if (len == 2 || f[i] != '%') {
      if (!AppendBounded(out, std::string_view(f).substr(i, len), limit)) return out;
      i += len;
      continue;
    }
    // "%" [flags] [width] ["." precision] letter
    std::size_t j = i + 1;
    AnsiString flags;
    while (j < f.size() && f[j] != '\0' && std::strchr("-+ #0", f[j])) flags += f[j++];
    const int width = std::min(ReadNumber(f, j), cap);
    int precision = -1;
    if (j < f.size() && f[j] == '.') {
      ++j;
      precision = std::min(ReadNumber(f, j), cap);
    }
    const char letter = j < f.size() ? f[j] : '\0';
    // Only "%%" prints a percent sign. "%-%" fails the test here and is copied unchanged below.
    if (letter == '%' && j == i + 1) {
      if (!AppendBounded(out, "%", limit)) return out;
      i = j + 1;
      continue;
    }
    // Upper-case C, D and S map to their lower-case forms, while X and F stay distinct.
    const char conv = letter == 'C' ? 'c' : letter == 'D' ? 'd' : letter == 'S' ? 's' : letter;
    if (conv == '\0' || !std::strchr("cdxXfFs", conv)) {
      // Not a conversion of ours: printed as it stands, no argument taken.
      const std::size_t end = j < f.size() ? j + sjis::CharLen(f, j) : j;
      if (!AppendBounded(out, std::string_view(f).substr(i, end - i), limit)) return out;
      i = end;
      continue;
    }
    const bool left = flags.find('-') != AnsiString::npos;
    const AnsiString value = nextArg();
    AnsiString piece;
    if (conv == 's' || conv == 'c') {
      const AnsiString text = Unquote(value);
      // %c takes the first character, one or two bytes. %s takes whole characters up to precision
      // bytes: with precision 3, "ab" followed by a two-byte character yields "ab".
      std::size_t take = text.empty() ? 0 : sjis::CharLen(text, 0);
      if (conv == 's') {
        take = 0;
        while (take < text.size()) {
          const std::size_t l = sjis::CharLen(text, take);
          if (precision >= 0 && take + l > static_cast<std::size_t>(precision)) break;
          take += l;
        }
      }
      piece = Pad(text.substr(0, take), width, left);
    } else {
      AnsiString spec = "%";
      // Only the flags each conversion defines reach printf.
      const char* allowed = conv == 'd' ? "-+ 0" : conv == 'f' || conv == 'F' ? "-+ #0" : "-#0";
      for (char fl : flags)
        if (std::strchr(allowed, fl)) spec += fl;
      // A width of 0 is written too, and printf treats it as no width.
      spec += std::to_string(width);
      if (precision >= 0) spec += "." + std::to_string(precision);
      spec += conv;
      // The value's leading decimal number is used. Integer conversions truncate and saturate it,
      // and x/X print its bits unsigned, so -1 becomes ffffffff.
      const double num = sEquation::NumericValue(value);
      int needed;
      if (conv == 'f' || conv == 'F') {
        // The first call only measures the output. The second writes into a string of exactly that
        // size.
        needed = std::snprintf(nullptr, 0, spec.c_str(), num);
        piece.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));
        std::snprintf(piece.data(), piece.size() + 1, spec.c_str(), num);
      } else {
        const int iv = sEquation::IntegerPart(num);
        if (conv == 'd') {
          needed = std::snprintf(nullptr, 0, spec.c_str(), iv);
          piece.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));
          std::snprintf(piece.data(), piece.size() + 1, spec.c_str(), iv);
        } else {
          const unsigned uv = static_cast<unsigned>(iv);
          needed = std::snprintf(nullptr, 0, spec.c_str(), uv);
          piece.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));
          std::snprintf(piece.data(), piece.size() + 1, spec.c_str(), uv);
        }
      }
    }
    // A piece that does not fit is cut at a character boundary, and formatting stops there.
    if (!AppendBounded(out, piece, limit)) return out;
    i = j + 1;
  }
  return out;
}
