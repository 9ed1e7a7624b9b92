// The expression evaluator of the script language and its variables.
//
// Every value is a text: numbers are decimal texts computed as doubles,
// strings keep their double quotes, true and false are "1" and "0", and a
// variable that does not exist reads as "0". Expressions are scanned left
// to right with a value stack and an operator stack; operands stay texts
// (names are read when an operator is applied), so "a+(a=5)" is 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/ansi.h"
#include "vcl/Classes.h"

class cExtFunc;

// The variable store: names and value texts in order of creation. Names are
// compared byte for byte (case-sensitive).
class VControl {
 public:
  VControl();

  int Count() const { return Names_.Count(); }
  const TStringList& Names() const { return Names_; }
  const TStringList& Values() const { return Values_; }
  // Position of a name, -1 when there is no such variable.
  int IndexOf(std::string_view name) const;
  // Assigns, creating the variable when it is new; returns its position.
  // num, when given, is the numeric value of value.
  int Set(const AnsiString& name, const AnsiString& value, const double* num = nullptr);
  void SetAt(int i, const AnsiString& value, const double* num = nullptr);
  void Clear();

  // The numeric value of variable i's text, remembered until it changes.
  double Numeric(int i) const;
  // Bumped by Clear(). Variables are only ever added or all cleared, so a
  // position found under one generation stays right while it lasts.
  std::uint64_t Generation() const { return generation_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  TStringList Names_;
  TStringList Values_;
  std::unordered_map<AnsiString, int, Hash, std::equal_to<>> index_;
  struct Num {
    bool known = false;
    double value = 0;
  };
  mutable std::vector<Num> numbers_;
  std::uint64_t generation_ = 0;
};

// One entry of the operator table.
struct Operator {
  int Precedence = 0;
  int Index = 0;  // 1-based position in the table, 0 for none
  AnsiString Text;
};

class sEquation {
 public:
  sEquation();
  ~sEquation();
  sEquation(const sEquation&) = delete;
  sEquation& operator=(const sEquation&) = delete;

  // Value of an expression. Never fails itself: problems set ErrorText and
  // the expression goes on. Library argument conversions may raise the
  // class library's Exception, which ends the statement.
  AnsiString Evaluate(const AnsiString& text);
  // Value of one operand text (literal or variable name).
  AnsiString GetValue(const AnsiString& operand);
  // Assigns; a name beginning with a digit 0-9 is silently not assigned.
  void SetValue(const AnsiString& name, const AnsiString& value);
  void ClearVariables();
  void AddLibrary(cExtFunc* library);
  // Calls a library function with the text between the parentheses.
  bool CallFunction(const AnsiString& name, const AnsiString& args, AnsiString& result);
  // The longest operator at the start of window (up to three characters).
  static int FindOperator(std::string_view window, Operator& op);
  // The name with each bracketed index replaced by its value.
  AnsiString ResolveIndexedName(const AnsiString& name);

  // The numeric value of a value text: its longest leading decimal number,
  // 0 when there is none.
  static double NumericValue(std::string_view text);
  // The integer value: the text as a whole number, 0 when it is not one.
  static int IntegerValue(std::string_view text);
  // Leading hexadecimal digits as a "%x" scan reads them (0 when there are
  // none), kept to 32 bits.
  static std::uint32_t HexValue(std::string_view digits);
  // Integer part of a double: truncated toward zero, saturated to 32 bits,
  // 0 for NaN.
  static int IntegerPart(double v);

  VControl Vars;
  std::vector<cExtFunc*> Libraries;
  AnsiString ErrorText;

  // Evaluations nest through calls and element indexes; past this depth an
  // evaluation yields "" with NestingError.
  static constexpr int MaxNesting = 100;
  static const char* const NestingError;
  // A string joined by "+" or "&" holds at most this many bytes; a longer
  // one yields the empty string with TextLengthError.
  static constexpr std::size_t MaxTextLength = 16u << 20;
  static const char* const TextLengthError;

 private:
  friend class Evaluation;
  struct Compiled;
  std::shared_ptr<const Compiled> Lookup(const AnsiString& text);

  std::unordered_map<AnsiString, std::shared_ptr<const Compiled>> cache_;
  std::size_t cacheBytes_ = 0;
  int depth_ = 0;
  // Value and operator stacks by nesting depth, reused between evaluations.
  struct Stacks;
  std::vector<std::unique_ptr<Stacks>> stacks_;
};

// Shift-JIS helpers shared by the evaluator, the argument splitter and the
// formatter: a lead byte pairs with the next byte only when that byte can
// trail, so a lone lead byte never swallows a closing quote.
namespace sjis {
inline bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
// Length of the character at i: 2 for a lead byte with a trail byte, else 1.
inline std::size_t CharLen(std::string_view s, std::size_t i) {
  return (i + 1 < s.size() && win32::IsDBCSLeadByte(static_cast<unsigned char>(s[i])) &&
          IsTrail(static_cast<unsigned char>(s[i + 1])))
             ? 2
             : 1;
}
}  // namespace sjis
