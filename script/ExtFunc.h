// Base of the script function libraries: how a library is found for a
// function name, how it reads its arguments, sets script variables, formats
// text and reports errors.
//
// A library sets Names (its function names, closed by an empty name or a
// null entry; the position is the function number) and Owner (the engine's
// evaluator) in its constructor and overrides Execute. Argument operations
// that cannot produce a value raise the class library's ERangeError (empty
// or missing argument) or EConvertError (not a number); these end the
// statement and are shown by the caller, they are not script errors.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32/ansi.h"

class sEquation;

class cExtFunc {
 public:
  cExtFunc() = default;
  virtual ~cExtFunc();
  cExtFunc(const cExtFunc&) = delete;
  cExtFunc& operator=(const cExtFunc&) = delete;

  // Function number of name (case ignored), -1 when the library does not
  // know it or has no table or no owner.
  virtual int FindFunc(const AnsiString& name);
  // Sets the evaluator's error text and the string variable @LastError.
  virtual void SetError(const AnsiString& text);
  virtual AnsiString GetError();
  // Runs function func with the joined argument text and the argument count.
  virtual AnsiString Execute(int func, const AnsiString& args, int argc);
  // The name table, which tells one library from another at one address.
  const void* Table() const { return Names; }

  // The n-th argument (from 0) exactly as written; "" when there are fewer.
  static AnsiString GetArgText(const AnsiString& args, int n);
  // A name is evaluated, anything else returned as written.
  AnsiString GetArgValue(const AnsiString& args, int n);
  // The value, put in double quotes when it begins with a digit.
  AnsiString GetArgString(const AnsiString& args, int n);
  // Quotes removed; "0x" hexadecimal, else a number truncated toward zero
  // (saturated to 32 bits).
  int GetArgInt(const AnsiString& args, int n);
  double GetArgFloat(const AnsiString& args, int n);

  static bool IsQuoted(const AnsiString& s) { return !s.empty() && s[0] == '"'; }
  static bool IsDigitStart(const AnsiString& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }
  static bool IsName(const AnsiString& s) { return !IsQuoted(s) && !IsDigitStart(s); }
  static AnsiString Unquote(const AnsiString& s);
  static AnsiString Unquote(AnsiString&& s);
  static AnsiString Quote(const AnsiString& s);
  static AnsiString ResultText(const AnsiString& s) { return Quote(s); }

  // Store into a script variable (element names such as buf[i] resolve).
  // The value is stored as it is, never evaluated.
  void SetIntVariable(const AnsiString& name, int value);
  void SetStringVariable(const AnsiString& name, const AnsiString& text);

  // printf-style formatting with the conversions c, d, x, f, s (and the
  // capitals C, D, X, F, S) with flags, width and precision; each argument
  // text that is not quoted is evaluated first. Anything else after a "%"
  // is printed as it stands and takes no argument. The result holds at most
  // area - 1 bytes and never ends inside a double-byte character.
  AnsiString FormatText(std::size_t area, const AnsiString& format, const std::vector<AnsiString>& args);

 protected:
  const char* const* Names = nullptr;
  sEquation* Owner = nullptr;
};
