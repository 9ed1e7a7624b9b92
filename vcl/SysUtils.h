// Run-time helpers of the class library that need no GUI: the exception
// classes and the text <-> number conversions with the semantics the program
// relies on. No Qt here; the script engine and the tests use it bare.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/win32/ansi.h"

// Base of every error the class library raises. Message is shown as it
// stands by the application's error display.
class Exception : public std::exception {
 public:
  explicit Exception(const AnsiString& msg) : Message(msg) {}
  const char* what() const noexcept override { return Message.c_str(); }
  AnsiString Message;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Index or character position outside its string or list.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// The printer cannot take a job (none set up, output that cannot be written).
class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

// Message texts of the conversions and ranges.
extern const char* const SInvalidInteger;  // "'%s' is not a valid integer value"
extern const char* const SInvalidFloat;    // "'%s' is not a valid floating point value"
extern const char* const SRangeError;      // "Range check error"
extern const char* const SListIndexError;  // "List index out of bounds (%d)"

// --- Text to number -------------------------------------------------------
// StrToInt: leading blanks, an optional sign, then decimal digits or a hex
// number after "$", "0x", "0X", "x" or "X"; nothing may follow. A decimal
// value outside 32 bits fails; a hex value may use all 32 bits.
// Raises EConvertError "'<s>' is not a valid integer value".
int StrToInt(const AnsiString& s);
int StrToIntDef(const AnsiString& s, int def);
bool TryStrToInt(const AnsiString& s, int& value);
std::int64_t StrToInt64(const AnsiString& s);
std::int64_t StrToInt64Def(const AnsiString& s, std::int64_t def);
bool TryStrToInt64(const AnsiString& s, std::int64_t& value);

// StrToFloat: blanks around the number allowed; sign, digits with an
// optional "." fraction, optional exponent. Nothing else (no hex, no INF).
// Raises EConvertError "'<s>' is not a valid floating point value".
double StrToFloat(const AnsiString& s);
double StrToFloatDef(const AnsiString& s, double def);
bool TryStrToFloat(const AnsiString& s, double& value);

// --- Number to text -------------------------------------------------------
AnsiString IntToStr(int value);
AnsiString IntToStr(std::int64_t value);
// Upper-case hex, at least digits digits.
AnsiString IntToHex(std::int64_t value, int digits);

// General format, shortest form with up to 15 significant digits: fixed
// point while the integral part has at most 15 digits and the value is at
// least 1E-4, else scientific ("1E15", "1.5E-7"); no trailing zeros, no
// decimal point for whole numbers; "NAN", "INF", "-INF".
AnsiString FloatToStr(double value);
// The same with another number of significant digits (1..18).
AnsiString FloatToStrG(double value, int precision);

// --- Text -----------------------------------------------------------------
// Remove leading/trailing blanks and control characters (bytes <= 0x20).
AnsiString Trim(const AnsiString& s);
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);

// ASCII letters only, byte by byte.
AnsiString UpperCase(const AnsiString& s);
AnsiString LowerCase(const AnsiString& s);
int CompareStr(const AnsiString& a, const AnsiString& b);
int CompareText(const AnsiString& a, const AnsiString& b);
bool SameText(const AnsiString& a, const AnsiString& b);

// Locale versions: ASCII letters fold, Shift-JIS double-byte characters are
// kept whole (a trail byte is never taken for a letter).
AnsiString AnsiUpperCase(const AnsiString& s);
AnsiString AnsiLowerCase(const AnsiString& s);
int AnsiCompareStr(const AnsiString& a, const AnsiString& b);
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);
bool AnsiSameStr(const AnsiString& a, const AnsiString& b);

// printf-style formatting into an AnsiString of any length.
AnsiString Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
