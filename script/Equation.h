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
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/ansi.h"
#include "vcl/Classes.h"

class cExtFunc;

// The variable store: names and value texts in order of creation. Names are
// compared byte for byte (case-sensitive). A whole number computed by the
// evaluator is kept as a number; its text, the plain decimal form, is made
// when something reads it (Text, Values).
class VControl {
 public:
  VControl();

  int Count() const { return Names_.Count(); }
  const TStringList& Names() const { return Names_; }
  // Every value's text, made for the numbers that have none yet.
  const TStringList& Values() const;
  // Position of a name, -1 when there is no such variable.
  int IndexOf(std::string_view name) const;
  // Assigns, creating the variable when it is new; returns its position.
  // num, when given, is the numeric value of value.
  int Set(const AnsiString& name, const AnsiString& value, const double* num = nullptr);
  void SetAt(int i, const AnsiString& value, const double* num = nullptr);
  void SetAt(int i, AnsiString&& value, const double* num = nullptr);
  // Assigns a whole number below 1e15 in size; its text is made when read.
  int SetWhole(const AnsiString& name, double v);
  void SetWholeAt(int i, double v);
  void Clear();

  // Variable i's text.
  const AnsiString& Text(int i) const {
    if (numbers_[static_cast<std::size_t>(i)].pending) MakeText(i);
    return Values_.Ref(i);
  }
  // Variable i holds a whole number whose text is not made yet.
  bool TextPending(int i) const { return numbers_[static_cast<std::size_t>(i)].pending; }
  // The numeric value of variable i's text, remembered until it changes.
  double Numeric(int i) const {
    const Num& n = numbers_[static_cast<std::size_t>(i)];
    return n.known ? n.value : ReadNumeric(i);
  }
  // Bumped by Clear(). Variables are only ever added or all cleared, so a
  // position found under one generation stays right while it lasts.
  std::uint64_t Generation() const { return generation_; }

  // Elements: a variable named base "[" k "]", k written as the evaluator
  // writes a whole number ("0", "12", "-3": no leading zero, no "-0", at most
  // 15 digits), is found from base and k without its name being made. It is
  // the same variable as the one of that name, however it was created.
  // The array of base: -1 while no element of it exists.
  int FindArray(std::string_view base) const;
  // Position of element k of array a, -1 when there is none.
  int Element(int a, long long k) const;
  // text is such a k.
  static bool ElementIndex(std::string_view text, long long& k);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Appends a variable without a value; on failure nothing is added.
  int Add(const AnsiString& name);
  // Takes back the variable Add just appended.
  void DropLast();
  // name is base "[" k "]" with k an element index.
  static bool SplitElement(std::string_view name, std::string_view& base, long long& k);
  // The position of name, the variable created when it is new.
  int Slot(const AnsiString& name);
  void MakeText(int i) const;
  double ReadNumeric(int i) const;

  TStringList Names_;
  mutable TStringList Values_;
  std::unordered_map<AnsiString, int, Hash, std::equal_to<>> index_;
  struct Num {
    bool known = false;    // value is the numeric value of the text
    bool pending = false;  // a whole number without its text yet
    double value = 0;
  };
  mutable std::vector<Num> numbers_;
  // Names that are not elements' are found through index_, elements through
  // their array, so each name is found one way. An array keeps the elements
  // from 0 up in a vector while it spans at most twice as many as it holds
  // (plus kSlack), and the others by their index: memory grows with the
  // elements, not with the largest index, however they come.
  static constexpr std::size_t kSlack = 16;
  static constexpr std::size_t kRecheck = 64;
  // Elements by their index, open addressing with linear probing: a look-up
  // reads one run of slots. The index's bits are mixed first, so that no
  // stride falls on one slot (the standard hash keeps an index as it is).
  class IndexTable {
   public:
    std::size_t size() const { return size_; }
    // The variable of index k, -1 when there is none.
    int Find(long long k) const {
      if (size_ == 0) return -1;
      for (std::size_t s = Home(k);; s = (s + 1) & mask_) {
        if (slots_[s].key == k) return slots_[s].var;
        if (slots_[s].key == kEmpty) return -1;
      }
    }
    // k is not in the table; when memory runs out, it stays as it was.
    void Add(long long k, int var);
    // k is in the table.
    void Remove(long long k);
    template <class F>
    void ForEach(F&& f) const {
      for (const Entry& s : slots_)
        if (s.key != kEmpty) f(s.key);
    }

   private:
    static constexpr long long kEmpty = std::numeric_limits<long long>::min();  // no element index is
    // Packed to 12 bytes: a third more entries in each cache line.
#pragma pack(push, 4)
    struct Entry {
      long long key = kEmpty;
      int var = -1;
    };
#pragma pack(pop)
    static_assert(sizeof(Entry) == 12);
    std::size_t Home(long long k) const {
      // The finaliser of splitmix64: every bit of k moves every bit of the result.
      auto z = static_cast<std::uint64_t>(k);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      return static_cast<std::size_t>(z ^ (z >> 31)) & mask_;
    }
    void Put(const Entry& e);
    std::vector<Entry> slots_;  // a power of two of them, at most 3/4 in use
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
  };
  struct Array {
    std::vector<int> dense;  // -1 where there is none
    std::size_t held = 0;    // elements in dense
    IndexTable sparse;
    std::size_t recheck = kRecheck;  // sparse's size at which to look for dense runs
  };
  // Puts new element k (variable i) in its array.
  static void Place(Array& r, long long k, int i);
  // Moves into dense what the fill bound lets it take from sparse.
  static void Densify(Array& r);
  std::unordered_map<AnsiString, int, Hash, std::equal_to<>> arrayIndex_;
  std::vector<Array> arrays_;
  mutable bool anyPending_ = false;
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
  struct Compiled;
  // A compiled expression: the scan of its text, worked out once, with its
  // operands resolved. Shared by the cache and the statements that hold it;
  // one that runs stays alive until it ends, whoever lets go of it.
  class Form {
   public:
    Form() = default;
    Form(const Form& o) : c_(o.c_) {
      if (c_) ++c_->refs;
    }
    Form(Form&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    Form& operator=(Form o) noexcept {
      std::swap(c_, o.c_);
      return *this;
    }
    ~Form() {
      if (c_ && --c_->refs == 0) Destroy(c_);
    }
    explicit operator bool() const { return c_ != nullptr; }

   private:
    friend class sEquation;
    friend class Evaluation;
    struct Body {
      int refs = 0;
    };
    explicit Form(Compiled* c);
    const Compiled& Get() const;
    static void Destroy(Body* c);
    Body* c_ = nullptr;
  };

  sEquation();
  ~sEquation();
  sEquation(const sEquation&) = delete;
  sEquation& operator=(const sEquation&) = delete;

  // Value of an expression. Never fails itself: problems set ErrorText and
  // the expression goes on. Library argument conversions may raise the
  // class library's Exception, which ends the statement.
  AnsiString Evaluate(const AnsiString& text);
  // The compiled form of text, for evaluating it again and again.
  Form Prepare(const AnsiString& text);
  // Evaluate of the form's text.
  AnsiString Evaluate(const Form& form);
  // The same, the value dropped.
  void Execute(const Form& form);
  // IntegerValue of the form's value.
  int EvaluateInteger(const Form& form);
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
  static int IntegerPart(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
  }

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
  struct CallSite;
  struct Stacks;
  struct Level;
  Form Compile(const AnsiString& text);
  // The value of an element's index: true with k when its text is a k of
  // VControl::ElementIndex, else false with the text.
  bool EvaluateIndex(const Form& form, long long& k, AnsiString& text);
  bool Call(const CallSite& site, AnsiString& result);
  // The library that serves name and its function number; false when none.
  bool FindLibrary(const AnsiString& name, cExtFunc*& lib, int& func) const;

  struct ViewHash {
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Keyed by the form's own text.
  std::unordered_map<std::string_view, Form, ViewHash> cache_;
  std::size_t cacheBytes_ = 0;
  int depth_ = 0;
  // Value and operator stacks by nesting depth, reused between evaluations.
  std::vector<std::unique_ptr<Stacks>> stacks_;
};

// Shift-JIS helpers shared by the evaluator, the argument splitter and the
// formatter: a lead byte pairs with the next byte only when that byte can
// trail, so a lone lead byte never swallows a closing quote.
namespace sjis {
// Length of the character at i: 2 for a lead byte with a trail byte, else 1.
inline std::size_t CharLen(std::string_view s, std::size_t i) { return win32::AnsiCharBytes(s, i); }
}  // namespace sjis
