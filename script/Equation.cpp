#include "script/Equation.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "script/ExtFunc.h"
#include "vcl/SysUtils.h"

const char* const sEquation::NestingError = "Expression nested too deeply.";
const char* const sEquation::TextLengthError = "String too long.";

// ------------------------------------------------------------- VControl

namespace {

// The text of a whole number below 1e15 in size: plain decimal digits, the
// general format's text of it. buf holds at least 24 bytes.
std::size_t WholeText(double v, char* buf) {
  if (v == 0) {
    buf[0] = '0';
    return 1;
  }
  return static_cast<std::size_t>(std::to_chars(buf, buf + 24, static_cast<long long>(v)).ptr - buf);
}

// Whole and below 1e15 in size (NaN is not).
inline bool IsWhole(double d) {
  return d > -1e15 && d < 1e15 && d == static_cast<double>(static_cast<long long>(d));
}

}  // namespace

VControl::VControl() { Names_.SetCaseSensitive(true); }

int VControl::IndexOf(std::string_view name) const {
  std::string_view base;
  long long k;
  if (SplitElement(name, base, k)) {
    const int a = FindArray(base);
    return a < 0 ? -1 : Element(a, k);
  }
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

int VControl::Add(const AnsiString& name) {
  const int i = Count();
  try {
    Names_.Add(name);
    Values_.Add(AnsiString());
    numbers_.emplace_back();
  } catch (...) {
    if (Values_.Count() > i) Values_.Delete(i);
    if (Names_.Count() > i) Names_.Delete(i);
    throw;
  }
  return i;
}

void VControl::DropLast() {
  const int i = Count() - 1;
  Names_.Delete(i);
  Values_.Delete(i);
  numbers_.pop_back();
}

bool VControl::ElementIndex(std::string_view t, long long& k) {
  const bool neg = !t.empty() && t[0] == '-';
  const std::string_view d = t.substr(neg ? 1 : 0);
  if (d.empty() || d.size() > 15 || (d[0] == '0' && (d.size() > 1 || neg))) return false;
  long long v = 0;
  for (const char c : d) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  k = neg ? -v : v;
  return true;
}

bool VControl::SplitElement(std::string_view name, std::string_view& base, long long& k) {
  // The index of an element holds no "[", so the last one opens it.
  if (name.size() < 3 || name.back() != ']') return false;
  const std::size_t open = name.rfind('[');
  if (open == std::string_view::npos || !ElementIndex(name.substr(open + 1, name.size() - open - 2), k)) return false;
  base = name.substr(0, open);
  return true;
}

int VControl::FindArray(std::string_view base) const {
  const auto it = arrayIndex_.find(base);
  return it == arrayIndex_.end() ? -1 : it->second;
}

int VControl::Element(int a, long long k) const {
  const Array& r = arrays_[static_cast<std::size_t>(a)];
  if (k >= 0 && static_cast<unsigned long long>(k) < r.dense.size()) {
    const int i = r.dense[static_cast<std::size_t>(k)];
    if (i >= 0) return i;
  }
  return r.sparse.Find(k);
}

void VControl::IndexTable::Put(const Entry& e) {
  std::size_t s = Home(e.key);
  while (slots_[s].key != kEmpty) s = (s + 1) & mask_;
  slots_[s] = e;
}

void VControl::IndexTable::Add(long long k, int var) {
  if ((size_ + 1) * 4 > slots_.size() * 3) {
    std::vector<Entry> grown(slots_.empty() ? 16 : 2 * slots_.size());  // the only step that may fail
    grown.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Entry& e : grown)
      if (e.key != kEmpty) Put(e);
  }
  Put({k, var});
  ++size_;
}

void VControl::IndexTable::Remove(long long k) {
  // Only an element the table holds is removed: its run from home reaches it.
  std::size_t hole = Home(k);
  while (slots_[hole].key != k) {
    assert(slots_[hole].key != kEmpty);
    hole = (hole + 1) & mask_;
  }
  // Later slots of the run move up into the hole unless that would put them
  // before their home, so every look-up still finds what it seeks before an
  // empty slot.
  for (std::size_t s = hole;;) {
    s = (s + 1) & mask_;
    if (slots_[s].key == kEmpty) break;
    if (((s - Home(slots_[s].key)) & mask_) >= ((s - hole) & mask_)) {
      slots_[hole] = slots_[s];
      hole = s;
    }
  }
  slots_[hole] = Entry();
  --size_;
}

int VControl::Slot(const AnsiString& name) {
  std::string_view base;
  long long k;
  const bool element = SplitElement(name, base, k);
  int a = -1;
  if (!element) {
    const auto it = index_.find(name);
    if (it != index_.end()) return it->second;
  } else if ((a = FindArray(base)) >= 0) {
    const int i = Element(a, k);
    if (i >= 0) return i;
  }
  // A new variable is added whole or not at all: when memory runs out on the
  // way, the store is left as it was.
  const int i = Add(name);
  try {
    if (!element) {
      index_.emplace(name, i);
    } else if (a >= 0) {
      Place(arrays_[static_cast<std::size_t>(a)], k, i);
    } else {
      Array r;
      Place(r, k, i);
      arrays_.push_back(std::move(r));
      try {
        arrayIndex_.emplace(AnsiString(base), static_cast<int>(arrays_.size()) - 1);
      } catch (...) {
        arrays_.pop_back();
        throw;
      }
    }
  } catch (...) {
    DropLast();
    throw;
  }
  return i;
}

void VControl::Place(Array& r, long long k, int i) {
  if (k >= 0) {
    const auto at = static_cast<unsigned long long>(k);
    if (at < r.dense.size() || at + 1 <= 2 * (r.held + 1) + kSlack) {
      if (at >= r.dense.size()) r.dense.resize(static_cast<std::size_t>(at) + 1, -1);
      r.dense[static_cast<std::size_t>(at)] = i;
      ++r.held;
      return;
    }
  }
  r.sparse.Add(k, i);
  if (r.sparse.size() >= r.recheck) Densify(r);
}

void VControl::Densify(Array& r) {
  // Elements that came out of order, or from far up, may fill a run from 0
  // by now. Keys from reach up could not be in it even if every element lay
  // below them.
  const std::size_t reach = 2 * (r.held + r.sparse.size()) + kSlack;
  try {
    std::vector<long long> keys;
    r.sparse.ForEach([&](long long k) {
      if (k >= 0 && static_cast<unsigned long long>(k) < reach) keys.push_back(k);
    });
    std::sort(keys.begin(), keys.end());
    // The longest span that holds at least half as many elements (less the slack).
    std::size_t size = r.dense.size();
    for (std::size_t j = 0; j < keys.size(); ++j) {
      const auto end = static_cast<std::size_t>(keys[j]) + 1;
      if (end > size && end <= 2 * (r.held + j + 1) + kSlack) size = end;
    }
    if (size > r.dense.size()) r.dense.resize(size, -1);
    for (const long long k : keys) {
      if (static_cast<std::size_t>(k) >= size) break;
      r.dense[static_cast<std::size_t>(k)] = r.sparse.Find(k);
      r.sparse.Remove(k);
      ++r.held;
    }
  } catch (const std::bad_alloc&) {
    // Every element stays where it was; only finding them is slower.
  }
  r.recheck = 2 * std::max(r.sparse.size(), kRecheck);
}

int VControl::Set(const AnsiString& name, const AnsiString& value, const double* num) {
  AnsiString text(value);  // copied first: a new variable never stays without its value
  const int i = Slot(name);
  SetAt(i, std::move(text), num);
  return i;
}

void VControl::SetAt(int i, const AnsiString& value, const double* num) { SetAt(i, AnsiString(value), num); }

void VControl::SetAt(int i, AnsiString&& value, const double* num) {
  Values_.Ref(i) = std::move(value);
  Num& n = numbers_[static_cast<std::size_t>(i)];
  n.known = num != nullptr;
  n.pending = false;
  if (num) n.value = *num;
}

int VControl::SetWhole(const AnsiString& name, double v) {
  const int i = Slot(name);
  SetWholeAt(i, v);
  return i;
}

void VControl::SetWholeAt(int i, double v) {
  Num& n = numbers_[static_cast<std::size_t>(i)];
  n.known = n.pending = true;
  n.value = v == 0 ? 0 : v;
  anyPending_ = true;
}

void VControl::MakeText(int i) const {
  Num& n = numbers_[static_cast<std::size_t>(i)];
  char buf[24];
  Values_.Ref(i).assign(buf, WholeText(n.value, buf));
  n.pending = false;
}

const TStringList& VControl::Values() const {
  if (anyPending_) {
    for (int i = 0; i < Count(); ++i)
      if (numbers_[static_cast<std::size_t>(i)].pending) MakeText(i);
    anyPending_ = false;
  }
  return Values_;
}

void VControl::Clear() {
  Names_.Clear();
  Values_.Clear();
  index_.clear();
  arrayIndex_.clear();
  arrays_.clear();
  numbers_.clear();
  anyPending_ = false;
  ++generation_;
}

double VControl::ReadNumeric(int i) const {
  Num& n = numbers_[static_cast<std::size_t>(i)];
  n.value = sEquation::NumericValue(Values_.Ref(i));
  n.known = true;
  return n.value;
}

// ------------------------------------------------------------ operators

namespace {

enum Op : std::uint8_t {
  kNone = 0, kLParen, kRParen, kInc, kDec, kNot, kCompl, kMul, kDiv, kMod, kAdd, kSub, kShl, kShr,
  kLt, kLe, kGt, kGe, kEq, kNe, kBitAnd, kXor, kBitOr, kAnd, kOr,
  kAssign, kAddAssign, kSubAssign, kMulAssign, kDivAssign, kModAssign, kAndAssign, kXorAssign,
  kOrAssign, kShlAssign, kShrAssign,
};

struct OpInfo {
  const char* text;
  int prec;
};

constexpr OpInfo kOps[] = {
    {"", -1},    {"(", 12},   {")", 12},   {"++", 11},  {"--", 11},  {"!", 11},  {"~", 11},
    {"*", 10},   {"/", 10},   {"%", 10},   {"+", 9},    {"-", 9},    {"<<", 8},  {">>", 8},
    {"<", 7},    {"<=", 7},   {">", 7},    {">=", 7},   {"==", 6},   {"!=", 6},  {"&", 5},
    {"^", 4},    {"|", 3},    {"&&", 2},   {"||", 1},   {"=", 0},    {"+=", 0},  {"-=", 0},
    {"*=", 0},   {"/=", 0},   {"%=", 0},   {"&=", 0},   {"^=", 0},   {"|=", 0},  {"<<=", 0},
    {">>=", 0},
};

inline int Prec(std::uint8_t op) { return kOps[op].prec; }
inline bool IsPrefix(std::uint8_t op) { return Prec(op) == 11; }
inline bool IsAssign(std::uint8_t op) { return op >= kAssign; }

// The table compared in order, dropping the window's last character until
// something matches: the longest operator at the window's start.
int MatchOperator(std::string_view w) {
  const auto at = [&](std::size_t i) { return i < w.size() ? w[i] : '\0'; };
  const char a = at(0), b = at(1), c = at(2);
  switch (a) {
    case '(': return kLParen;
    case ')': return kRParen;
    case '+': return b == '+' ? kInc : b == '=' ? kAddAssign : kAdd;
    case '-': return b == '-' ? kDec : b == '=' ? kSubAssign : kSub;
    case '!': return b == '=' ? kNe : kNot;
    case '~': return kCompl;
    case '*': return b == '=' ? kMulAssign : kMul;
    case '/': return b == '=' ? kDivAssign : kDiv;
    case '%': return b == '=' ? kModAssign : kMod;
    case '<':
      if (b == '<') return c == '=' ? kShlAssign : kShl;
      return b == '=' ? kLe : kLt;
    case '>':
      if (b == '>') return c == '=' ? kShrAssign : kShr;
      return b == '=' ? kGe : kGt;
    case '=': return b == '=' ? kEq : kAssign;
    case '&': return b == '&' ? kAnd : b == '=' ? kAndAssign : kBitAnd;
    case '^': return b == '=' ? kXorAssign : kXor;
    case '|': return b == '|' ? kOr : b == '=' ? kOrAssign : kBitOr;
    default: return kNone;
  }
}

inline bool IsOperatorChar(unsigned char c) {
  switch (c) {
    case '(': case ')': case '+': case '-': case '!': case '~': case '*': case '/':
    case '%': case '<': case '>': case '&': case '^': case '|': case '=':
      return true;
    default:
      return false;
  }
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A value text that a computed number gets.
AnsiString NumberText(double v) {
  if (IsWhole(v)) {
    char buf[24];
    return AnsiString(buf, WholeText(v, buf));
  }
  return FloatToStr(v);
}

inline std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// How GetValue reads an operand text, worked out once per text.
// kLiteralAlt: TRUE, FALSE and hex literals, whose value is a whole number.
enum Kind : std::uint8_t { kUnclassified, kLiteral, kLiteralAlt, kName, kNumber };

}  // namespace

int sEquation::FindOperator(std::string_view window, Operator& op) {
  const int i = MatchOperator(window.substr(0, 3));
  op.Index = i;
  op.Precedence = i ? kOps[i].prec : 0;
  op.Text = kOps[i].text;
  return i;
}

// ------------------------------------------------------------- numbers

double sEquation::NumericValue(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  if (i - start == digits && digits <= 15) {
    // Plain digits: the value is exact as a double.
    long long w = 0;
    for (std::size_t k = start; k < i; ++k) w = w * 10 + (s[k] - '0');
    const double v = static_cast<double>(w);
    return neg ? -v : v;
  }
  double v = 0;
  const auto r = std::from_chars(s.data() + start, s.data() + i, v);
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(AnsiString(s.substr(start, i - start)).c_str(), nullptr);
  return neg ? -v : v;
}

int sEquation::IntegerValue(std::string_view text) {
  // Most integer reads are plain small numbers; the class library's
  // conversion handles the rest (signs, hex, blanks).
  if (!text.empty() && text.size() <= 9) {
    int v = 0;
    bool plain = true;
    for (char c : text) {
      if (!IsDigit(c)) {
        plain = false;
        break;
      }
      v = v * 10 + (c - '0');
    }
    if (plain) return v;
  }
  return StrToIntDef(AnsiString(text), 0);
}

std::uint32_t sEquation::HexValue(std::string_view digits) {
  std::uint32_t v = 0;
  for (const char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    v = (v << 4) | d;
  }
  return v;
}


// ---------------------------------------------------------- evaluation

namespace {

// A value stack entry: an operand text, read when an operator takes it.
struct Val {
  const Val* ref = nullptr;  // an operand of a compiled form, which outlives the evaluation
  AnsiString text;           // the operand text; for kNumber made only when asked for
  double num = 0;            // numeric value of a literal or number
  Kind kind = kUnclassified;
  bool indexed = false;     // a name holding "[" (not inside a double-byte character)
  bool signedName = false;  // a name written after a "-"
  bool whole = false;       // a literal whose text is the plain decimal form of num
  // An indexed name that is one element, base "[" index "]" (after the
  // sign): 1 + the position of its "[", else 0.
  std::uint32_t element = 0;
  // Where the name (an element: its array) was last found in the store,
  // under which generation.
  mutable int slot = -1;
  mutable std::uint64_t gen = 0;
  mutable sEquation::Form index;  // an element's index, compiled at its first use
};

// The first "[" that is not inside a double-byte character; npos when none.
std::size_t FirstBracket(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += sjis::CharLen(s, i))
    if (s[i] == '[') return i;
  return std::string_view::npos;
}

std::size_t MatchBracket(std::string_view E, std::size_t k, char open, char close);

void Classify(Val& v) {
  const AnsiString& t = v.text;
  if (t.empty() || t[0] == '"') {
    v.kind = kLiteral;
    v.num = 0;
    return;
  }
  if (t.size() == 4 || t.size() == 5) {
    const AnsiString u = UpperCase(t);
    if (u == "TRUE" || u == "FALSE") {
      v.kind = kLiteralAlt;
      v.num = u == "TRUE" ? 1 : 0;
      return;
    }
  }
  const bool neg = t[0] == '-';
  const std::string_view r = std::string_view(t).substr(neg ? 1 : 0);
  if (r.size() >= 2 && r[0] == '0' && r[1] == 'x') {
    const std::uint32_t u = sEquation::HexValue(r.substr(2));
    const std::int32_t x = static_cast<std::int32_t>(neg ? 0u - u : u);
    v.kind = kLiteralAlt;
    v.num = x;
    return;
  }
  if (!r.empty() && IsDigit(r[0])) {
    v.kind = kLiteral;
    v.num = sEquation::NumericValue(t);
    // Written as the evaluator would write its value ("3", not "03" or "3.0").
    char buf[24];
    v.whole = IsWhole(v.num) && std::string_view(buf, WholeText(v.num, buf)) == std::string_view(t);
    return;
  }
  v.kind = kName;
  v.signedName = neg;
  const std::size_t open = FirstBracket(r);
  v.indexed = open != std::string_view::npos;
  // One element when the "[" that opens it closes at the end, as the name's
  // resolution matches it.
  if (v.indexed && MatchBracket(r, open, '[', ']') == r.size() - 1) v.element = static_cast<std::uint32_t>(open + 1);
}

Val MakeVal(AnsiString text) {
  Val v;
  v.text = std::move(text);
  Classify(v);
  return v;
}

// A whole number within 15 digits: its text is exact, so it is made only
// when someone reads it.
Val IntVal(double d) {
  Val v;
  v.kind = kNumber;
  v.num = d == 0 ? 0 : d;
  return v;
}

// A number computed by an operator; its value is that of its text, which
// for fractions is the 15-digit general form.
Val NumberVal(double d) {
  if (IsWhole(d)) return IntVal(d);
  return MakeVal(FloatToStr(d));
}

// Overwrites a stack entry with a computed number.
void SetNumber(Val& v, double d) {
  if (IsWhole(d)) {
    v.ref = nullptr;
    v.kind = kNumber;
    v.num = d == 0 ? 0 : d;
    v.text.clear();
    v.indexed = v.signedName = false;
    v.element = 0;
    v.slot = -1;
    return;
  }
  v = MakeVal(FloatToStr(d));
}

void SetString(Val& v, AnsiString quoted) {
  v.ref = nullptr;
  v.kind = kLiteral;
  v.whole = false;
  v.num = 0;
  v.text = std::move(quoted);
  v.indexed = v.signedName = false;
  v.element = 0;
  v.slot = -1;
}

const AnsiString& TextOf(Val& v) {
  if (v.ref) return v.ref->text;
  if (v.kind == kNumber && v.text.empty()) v.text = NumberText(v.num);
  return v.text;
}

// A value read off the stack: its numeric value and its text. The text of a
// whole number the evaluator computed is made only when it is asked for
// (TextView); any other text stays valid until the variables change.
struct Value {
  double num = 0;
  bool whole = false;    // the text is the plain decimal form of num
  bool hasText = true;   // text is set
  std::string_view text;
  char buf[24];
};

std::string_view TextView(Value& v) {
  if (!v.hasText) {
    v.text = std::string_view(v.buf, WholeText(v.num, v.buf));
    v.hasText = true;
  }
  return v.text;
}

bool IsString(std::string_view s) { return !s.empty() && s[0] == '"'; }
bool IsString(const Value& v) { return v.hasText && IsString(v.text); }

// IntegerValue of the value's text.
int IntegerOf(const Value& v) {
  if (v.whole) return v.num >= -2147483648.0 && v.num <= 2147483647.0 ? static_cast<int>(v.num) : 0;
  return sEquation::IntegerValue(v.text);
}

// The texts compared byte for byte.
bool SameText(Value& l, Value& r) {
  if (l.whole && r.whole) return l.num == r.num;
  return TextView(l) == TextView(r);
}

std::string_view UnquoteView(std::string_view s) {
  if (!IsString(s)) return s;
  return s.size() < 2 ? std::string_view() : s.substr(1, s.size() - 2);
}

AnsiString Concat(sEquation& eq, Value& l, Value& r) {
  const std::string_view a = UnquoteView(TextView(l)), b = UnquoteView(TextView(r));
  if (l.text.size() + r.text.size() > sEquation::MaxTextLength) {
    eq.ErrorText = sEquation::TextLengthError;
    return "\"\"";
  }
  AnsiString out;
  out.reserve(a.size() + b.size() + 2);
  out += '"';
  out += a;
  out += b;
  out += '"';
  return out;
}

// Reading this operand may run an evaluation (its element index), which may
// change the variables.
bool MayChangeVariables(const Val& v) {
  const Val& b = v.ref ? *v.ref : v;
  return b.kind == kName && b.indexed;
}

enum class Mode : std::uint8_t { Float, Integer };

struct Instr {
  // ApplyTo: Push of operand, then Apply, the operand read where it stands.
  enum Code : std::uint8_t { Push, PushZero, Apply, ApplyTo, Call } code;
  std::uint8_t op = 0;
  Mode mode = Mode::Float;
  std::uint32_t operand = 0;
};

// The ")" (or "]") matching the opener at E[k]: an ESC byte makes the next
// character inert, double quotes toggle, brackets of the kind count inside
// quotes too, and the match is the closer that brings the count to 0
// outside quotes. npos when there is none.
std::size_t MatchBracket(std::string_view E, std::size_t k, char open, char close) {
  int count = 0;
  bool q = false;
  for (std::size_t j = k; j < E.size();) {
    const char ch = E[j];
    const std::size_t len = sjis::CharLen(E, j);
    if (len == 2) {
      j += 2;
      continue;
    }
    if (ch == '\x1B') {
      j += 1;
      if (j < E.size()) j += sjis::CharLen(E, j);
      continue;
    }
    if (ch == '"') q = !q;
    else if (ch == open) ++count;
    else if (ch == close && --count == 0 && !q) return j;
    ++j;
  }
  return std::string_view::npos;
}

bool AllDigits(const AnsiString& T) {
  for (char c : T)
    if (!IsDigit(c)) return false;
  return true;
}

// The top-level pieces of an argument list: cut at commas outside double
// quotes and parentheses; an ESC byte makes the next character inert.
std::vector<AnsiString> SplitCallArgs(const AnsiString& a) {
  std::vector<AnsiString> out;
  bool blank = true;
  for (char c : a)
    if (c != ' ') blank = false;
  if (blank) return out;
  bool q = false;
  int paren = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < a.size();) {
    const std::size_t len = sjis::CharLen(a, i);
    const char c = a[i];
    if (len == 1) {
      if (c == '\x1B') {
        i += 1;
        if (i < a.size()) i += sjis::CharLen(a, i);
        continue;
      }
      if (c == '"') q = !q;
      else if (!q && c == '(') ++paren;
      else if (!q && c == ')') --paren;
      else if (!q && paren == 0 && c == ',') {
        out.push_back(a.substr(start, i - start));
        start = i + 1;
      }
    }
    i += len;
  }
  out.push_back(a.substr(start));
  return out;
}

bool HasOperatorOutsideQuotes(const AnsiString& s) {
  bool q = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = sjis::CharLen(s, i);
    if (len == 1) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') q = !q;
      else if (!q && IsOperatorChar(c)) return true;
    }
    i += len;
  }
  return false;
}

}  // namespace

// A call in an expression: its name and arguments as the scan found them,
// and where the scan goes on after it.
struct sEquation::CallSite {
  AnsiString name;
  struct Arg {
    AnsiString text;
    bool evaluate = false;  // holds an operator: its value goes to the library
    mutable Form form;      // compiled at its first use
  };
  std::vector<Arg> args;
  bool evaluates = false;  // some argument is evaluated
  AnsiString joined;       // the arguments joined, when none is
  std::vector<std::uint8_t> ops;  // the operator stack at the call
  std::size_t resume = 0;         // the text after the ")"
  int depth = 0;                  // bracket depth at the call
  // The compiled code goes on after the call: it holds for any result that
  // is not empty (and for an empty one at the end of the text).
  bool compiledOn = false;
  // The library that served the name, for the list of libraries (and their
  // tables) it was found in.
  mutable std::vector<std::pair<const cExtFunc*, const void*>> seen;
  mutable cExtFunc* lib = nullptr;
  mutable int func = -1;

  CallSite(AnsiString n, const AnsiString& text) : name(std::move(n)) {
    for (AnsiString& a : SplitCallArgs(text)) {
      const bool e = HasOperatorOutsideQuotes(a);
      evaluates = evaluates || e;
      args.push_back({std::move(a), e, Form()});
    }
    if (evaluates) return;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) joined += ',';
      joined += args[i].text;
    }
  }
};

// The scan of a text as far as it does not depend on run-time values: calls
// are made where the scan made them, and where the text after a call could
// scan differently for the call's result, the rest is scanned at run time.
// Running it does what scanning the text again would do.
struct sEquation::Compiled : Form::Body {
  AnsiString text;
  std::vector<Val> operands;
  std::vector<Instr> code;
  std::vector<CallSite> calls;
};

sEquation::Form::Form(Compiled* c) : c_(c) { ++c_->refs; }
const sEquation::Compiled& sEquation::Form::Get() const { return *static_cast<const Compiled*>(c_); }
void sEquation::Form::Destroy(Body* c) { delete static_cast<Compiled*>(c); }

struct sEquation::Stacks {
  std::vector<Val> vals;
  std::vector<std::uint8_t> ops;
};

// One nesting level of evaluation: refused past MaxNesting.
struct sEquation::Level {
  explicit Level(sEquation& e) : eq(e), ok(e.depth_ < MaxNesting) {
    if (!ok) {
      e.ErrorText = NestingError;
      return;
    }
    if (static_cast<std::size_t>(++e.depth_) > e.stacks_.size()) e.stacks_.push_back(std::make_unique<Stacks>());
  }
  ~Level() {
    if (ok) --eq.depth_;
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  Stacks& stacks() const { return *eq.stacks_[static_cast<std::size_t>(eq.depth_ - 1)]; }

  sEquation& eq;
  const bool ok;
};

class Evaluation {
 public:
  // Records into record instead of running when it is given.
  Evaluation(sEquation& eq, sEquation::Stacks& stacks, sEquation::Compiled* record = nullptr)
      : ops(stacks.ops), eq_(eq), rec_(record), vals_(stacks.vals) {
    ops.clear();
    vals_.clear();
  }

  // Scans text from i with the operand T collected so far.
  void Scan(const AnsiString& E, std::size_t i, AnsiString T, int depth);
  void Run(const sEquation::Compiled& c);
  // The value of what was evaluated: as text, as an integer, or read only
  // for what reading it does.
  AnsiString Result();
  int Integer();
  void Discard();
  Value Read(const Val& v);
  // The value of c as an element's index (sEquation::EvaluateIndex).
  bool Index(const sEquation::Compiled& c, long long& k, AnsiString& text);

  std::vector<std::uint8_t>& ops;

 private:
  void Push(AnsiString t);
  void PushZero();
  void Apply(std::uint8_t op, Mode mode);
  // An infix operator or an assignment: the result replaces left. own is
  // right itself when its text may be taken.
  void Binary(std::uint8_t op, Mode mode, Val& left, const Val& right, Val* own);
  void HandleOperator(std::uint8_t op, AnsiString& T);
  int FindSlot(const Val& b);
  // The variable of the element that b names (key: b's name without its
  // sign), -1 when there is none; then its name, when asked for.
  int FindElement(const Val& b, std::string_view key, AnsiString* name);
  // Stores into the variable target names.
  void AssignText(Val& target, AnsiString value, const double* num);
  void AssignWhole(Val& target, double d);
  void AssignResult(Val& target, Val& result);

  sEquation& eq_;
  sEquation::Compiled* rec_;
  std::vector<Val>& vals_;
  // The last thing scanned was a "(" operator: a ")" now closes an empty
  // group. A call's result never counts as that (the scan resumes after
  // one with this false).
  bool opened_ = false;
  // Recording: the operand collected stands for a call's result, which the
  // call pushes itself.
  bool resultPending_ = false;
};

namespace {

// The one operand that c only pushes, when reading it changes nothing;
// else null.
const Val* PlainOperand(const sEquation::Compiled& c) {
  if (c.code.size() != 1 || c.code[0].code != Instr::Push) return nullptr;
  const Val& v = c.operands[c.code[0].operand];
  return MayChangeVariables(v) ? nullptr : &v;
}

// A value as an element's index (sEquation::EvaluateIndex).
bool IndexKey(const Value& x, long long& k, AnsiString& text) {
  if (x.whole) {
    k = static_cast<long long>(x.num);  // its text is the plain decimal form
    return true;
  }
  if (VControl::ElementIndex(x.text, k)) return true;
  text.assign(x.text);
  return false;
}

}  // namespace

int Evaluation::FindElement(const Val& b, std::string_view key, AnsiString* name) {
  // The name would be base "[" the index's value "]".
  const std::string_view base = key.substr(0, b.element - 1);
  const auto nameWith = [&](std::string_view index) {
    AnsiString full;
    full.reserve(base.size() + index.size() + 2);
    full.append(base).append(1, '[').append(index).append(1, ']');
    return full;
  };
  if (!b.index) b.index = eq_.Prepare(AnsiString(key.substr(b.element, key.size() - b.element - 1)));
  long long k = 0;
  AnsiString text;
  VControl& vars = eq_.Vars;
  // An index that is one plain operand is read here: evaluating it would
  // only read it, one level deeper.
  const Val* plain = PlainOperand(b.index.Get());
  const bool whole = plain && eq_.depth_ < sEquation::MaxNesting ? IndexKey(Read(*plain), k, text)
                                                                   : eq_.EvaluateIndex(b.index, k, text);
  if (!whole) {
    const AnsiString full = nameWith(text);
    if (name) *name = full;
    return vars.IndexOf(full);
  }
  const std::uint64_t gen = vars.Generation();  // the index may have cleared the variables
  if (b.slot < 0 || b.gen != gen) {
    b.slot = vars.FindArray(base);
    b.gen = gen;
  }
  const int i = b.slot >= 0 ? vars.Element(b.slot, k) : -1;
  // The array holds every element of such an index: one it lacks is new.
  if (i < 0 && name) {
    char buf[24];
    *name = nameWith(std::string_view(buf, WholeText(static_cast<double>(k), buf)));
  }
  return i;
}

int Evaluation::FindSlot(const Val& b) {
  const std::string_view key = b.signedName ? std::string_view(b.text).substr(1) : std::string_view(b.text);
  if (b.indexed) {
    if (b.element) return FindElement(b, key, nullptr);
    return eq_.Vars.IndexOf(eq_.ResolveIndexedName(AnsiString(key)));
  }
  const std::uint64_t gen = eq_.Vars.Generation();
  if (b.slot >= 0 && b.gen == gen) return b.slot;
  const int i = eq_.Vars.IndexOf(key);
  if (i >= 0) {
    b.slot = i;
    b.gen = gen;
  }
  return i;
}

Value Evaluation::Read(const Val& v) {
  const Val& b = v.ref ? *v.ref : v;
  Value x;
  switch (b.kind) {
    case kNumber:
      x.num = b.num;
      x.whole = true;
      x.hasText = !b.text.empty();
      x.text = b.text;
      return x;
    case kLiteral:
      x.text = b.text;
      x.num = b.num;
      x.whole = b.whole;
      return x;
    case kLiteralAlt:  // its value is the whole number
      x.num = b.num;
      x.whole = true;
      x.hasText = false;
      return x;
    default:
      break;
  }
  // A name; a "-" in front of it is dropped and the variable's own value read.
  const int i = FindSlot(b);
  if (i < 0) {
    x.text = "0";
    x.whole = true;
    return x;
  }
  x.num = eq_.Vars.Numeric(i);
  if (eq_.Vars.TextPending(i)) {
    x.whole = true;
    x.hasText = false;
  } else {
    x.text = eq_.Vars.Text(i);
  }
  return x;
}

void Evaluation::AssignText(Val& target, AnsiString value, const double* num) {
  const Val& b = target.ref ? *target.ref : target;
  if (b.kind == kName && !b.indexed && !b.signedName) {
    const std::uint64_t gen = eq_.Vars.Generation();
    if (b.slot >= 0 && b.gen == gen) {
      eq_.Vars.SetAt(b.slot, std::move(value), num);
    } else {
      b.slot = eq_.Vars.Set(b.text, value, num);
      b.gen = gen;
    }
    return;
  }
  if (b.kind == kName && b.element && !b.signedName) {
    AnsiString name;
    const int i = FindElement(b, b.text, &name);
    if (i >= 0) eq_.Vars.SetAt(i, std::move(value), num);
    else eq_.Vars.Set(name, value, num);
    return;
  }
  AnsiString name = TextOf(target);
  if (b.kind == kName && b.indexed) name = eq_.ResolveIndexedName(name);
  eq_.SetValue(name, value);
}

void Evaluation::AssignWhole(Val& target, double d) {
  const Val& b = target.ref ? *target.ref : target;
  if (b.kind == kName && !b.signedName) {
    if (b.element) {
      AnsiString name;
      const int i = FindElement(b, b.text, &name);
      if (i >= 0) eq_.Vars.SetWholeAt(i, d);
      else eq_.Vars.SetWhole(name, d);
      return;
    }
    if (b.indexed) {
      eq_.Vars.SetWhole(eq_.ResolveIndexedName(b.text), d);
      return;
    }
    const std::uint64_t gen = eq_.Vars.Generation();
    if (b.slot >= 0 && b.gen == gen) {
      eq_.Vars.SetWholeAt(b.slot, d);
    } else {
      b.slot = eq_.Vars.SetWhole(b.text, d);
      b.gen = gen;
    }
    return;
  }
  char buf[24];
  AssignText(target, AnsiString(buf, WholeText(d, buf)), &d);
}

void Evaluation::AssignResult(Val& target, Val& result) {
  if (result.kind == kNumber) {
    AssignWhole(target, result.num);
    return;
  }
  AssignText(target, TextOf(result), result.kind == kName ? nullptr : &result.num);
}

void Evaluation::Push(AnsiString t) {
  if (rec_) {
    if (resultPending_) {
      resultPending_ = false;  // the call pushes its result
      return;
    }
    rec_->code.push_back({Instr::Push, 0, Mode::Float, static_cast<std::uint32_t>(rec_->operands.size())});
    rec_->operands.push_back(MakeVal(std::move(t)));
    return;
  }
  vals_.push_back(MakeVal(std::move(t)));
}

void Evaluation::PushZero() {
  if (rec_) {
    rec_->code.push_back({Instr::PushZero, 0, Mode::Float, 0});
    return;
  }
  vals_.push_back(IntVal(0));
}

void Evaluation::Run(const sEquation::Compiled& c) {
  for (const Instr& in : c.code) {
    switch (in.code) {
      case Instr::Push: {
        Val& v = vals_.emplace_back();
        v.ref = &c.operands[in.operand];
        v.kind = v.ref->kind;
        break;
      }
      case Instr::PushZero: vals_.push_back(IntVal(0)); break;
      case Instr::Apply: Apply(in.op, in.mode); break;
      case Instr::ApplyTo: {
        const Val& operand = c.operands[in.operand];
        const bool unary = in.op == kInc || in.op == kDec || in.op == kNot || in.op == kCompl;
        if (unary || vals_.empty()) {
          Val& v = vals_.emplace_back();
          v.ref = &operand;
          v.kind = operand.kind;
          Apply(in.op, in.mode);
        } else {
          Binary(in.op, in.mode, vals_.back(), operand, nullptr);
        }
        break;
      }
      case Instr::Call: {
        const sEquation::CallSite& site = c.calls[in.operand];
        AnsiString result;
        int depth = site.depth;
        if (!eq_.Call(site, result)) {
          result.clear();
          depth = 0;
        }
        if (site.compiledOn && (!result.empty() || site.resume >= c.text.size())) {
          if (!result.empty()) vals_.push_back(MakeVal(std::move(result)));
          break;
        }
        opened_ = false;
        ops = site.ops;
        Scan(c.text, site.resume, std::move(result), depth);
        return;
      }
    }
  }
}

AnsiString Evaluation::Result() {
  if (vals_.empty()) return AnsiString();
  Value x = Read(vals_.back());
  return AnsiString(TextView(x));
}

bool Evaluation::Index(const sEquation::Compiled& c, long long& k, AnsiString& text) {
  Run(c);
  if (vals_.empty()) {
    text.clear();
    return false;
  }
  return IndexKey(Read(vals_.back()), k, text);
}

int Evaluation::Integer() {
  if (vals_.empty()) return 0;
  return IntegerOf(Read(vals_.back()));
}

void Evaluation::Discard() {
  // Only reading an element name does something (its index is evaluated).
  if (!vals_.empty() && MayChangeVariables(vals_.back())) Read(vals_.back());
}

void Evaluation::Apply(std::uint8_t op, Mode mode) {
  if (rec_) {
    std::vector<Instr>& code = rec_->code;
    if (!code.empty() && code.back().code == Instr::Push) {
      code.back() = {Instr::ApplyTo, op, mode, code.back().operand};
      return;
    }
    code.push_back({Instr::Apply, op, mode, 0});
    return;
  }
  // Operands are taken in place: the top is the right one, the one below it
  // the left; a missing operand is the empty text.
  const bool unary = op == kInc || op == kDec || op == kNot || op == kCompl;
  if (IsAssign(op) && vals_.size() < 2) return;  // an assignment without two operands does nothing
  while (vals_.size() < (unary ? 1u : 2u)) vals_.insert(vals_.begin(), MakeVal(AnsiString()));

  if (unary) {
    Val& v = vals_.back();
    const Value x = Read(v);
    switch (op) {
      case kInc:
      case kDec: {
        const int step = op == kInc ? 1 : -1;
        const double d = mode == Mode::Integer ? Wrap32(static_cast<std::int64_t>(IntegerOf(x)) + step) : x.num + step;
        if (IsWhole(d)) {
          AssignWhole(v, d);
          SetNumber(v, d);
          return;
        }
        Val r = NumberVal(d);
        AssignResult(v, r);
        v = std::move(r);
        return;
      }
      case kNot: {
        const bool zero = mode == Mode::Integer ? IntegerOf(x) == 0 : x.num == 0;
        SetNumber(v, zero ? 1 : 0);
        return;
      }
      default:
        SetNumber(v, ~IntegerOf(x));
        return;
    }
  }

  Binary(op, mode, vals_[vals_.size() - 2], vals_.back(), &vals_.back());
  vals_.pop_back();
}

void Evaluation::Binary(std::uint8_t op, Mode, Val& left, const Val& right, Val* own) {
  if (op == kLParen || op == kRParen) {
    SetNumber(left, 0);
    return;
  }

  if (op == kAssign) {
    const Value r = Read(right);
    const double num = r.num;
    if (r.whole) AssignWhole(left, num);
    else if (own && !own->ref && own->kind == kLiteral) AssignText(left, std::move(own->text), &num);  // its own text
    else AssignText(left, AnsiString(r.text), &num);
    return;  // the name stays as the value
  }

  Value l = Read(left);
  AnsiString held;
  if (l.hasText && MayChangeVariables(right)) {
    held.assign(l.text);
    l.text = held;
  }
  Value r = Read(right);
  const int li = sEquation::IntegerPart(l.num), ri = sEquation::IntegerPart(r.num);  // inline, cheap

  if (IsAssign(op)) {
    double d = 0;
    bool whole = true;  // kept to a 32-bit integer
    switch (op) {
      case kAddAssign: d = l.num + r.num; whole = false; break;
      case kSubAssign: d = sEquation::IntegerPart(l.num - r.num); break;
      case kMulAssign: d = sEquation::IntegerPart(l.num * r.num); break;
      case kDivAssign:
        if (r.num == 0) {
          eq_.ErrorText = "division by zero";
          d = -1;
        } else {
          d = sEquation::IntegerPart(l.num / r.num);
        }
        break;
      case kModAssign:
        if (ri == 0) {
          eq_.ErrorText = "division by zero";
          d = -1;
        } else {
          d = ri == -1 ? 0 : li % ri;
        }
        break;
      case kAndAssign: d = li & ri; break;
      case kXorAssign: d = li ^ ri; break;
      case kOrAssign: d = li | ri; break;
      case kShlAssign: d = Wrap32(static_cast<std::uint32_t>(li) << (ri & 31)); break;
      case kShrAssign: d = li >> (ri & 31); break;
      default: break;
    }
    if (whole || IsWhole(d)) {
      AssignWhole(left, d);
    } else {
      Val result = NumberVal(d);
      AssignResult(left, result);
    }
    return;
  }

  switch (op) {
    case kAdd:
    case kBitAnd:
      if (IsString(l) || IsString(r)) {
        AnsiString joined = Concat(eq_, l, r);
        SetString(left, std::move(joined));
      } else if (op == kAdd) {
        SetNumber(left, l.num + r.num);
      } else {
        SetNumber(left, li & ri);
      }
      break;
    case kMul: SetNumber(left, l.num * r.num); break;
    case kDiv:
      if (r.num == 0) {
        eq_.ErrorText = "division by zero";
        SetNumber(left, -1);
      } else {
        SetNumber(left, l.num / r.num);
      }
      break;
    case kMod:
      if (ri == 0) {
        eq_.ErrorText = "division by zero";
        SetNumber(left, -1);
      } else {
        SetNumber(left, ri == -1 ? 0 : li % ri);
      }
      break;
    case kSub: SetNumber(left, l.num - r.num); break;
    case kShl: SetNumber(left, Wrap32(static_cast<std::uint32_t>(li) << (ri & 31))); break;
    case kShr: SetNumber(left, li >> (ri & 31)); break;
    case kLt: SetNumber(left, l.num < r.num); break;
    case kLe: SetNumber(left, l.num <= r.num); break;
    case kGt: SetNumber(left, l.num > r.num); break;
    case kGe: SetNumber(left, l.num >= r.num); break;
    case kEq: SetNumber(left, SameText(l, r)); break;
    case kNe: SetNumber(left, !SameText(l, r)); break;
    case kXor: SetNumber(left, li ^ ri); break;
    case kBitOr: SetNumber(left, li | ri); break;
    case kAnd: SetNumber(left, l.num != 0 && r.num != 0); break;
    case kOr: SetNumber(left, l.num != 0 || r.num != 0); break;
    default: SetNumber(left, 0); break;
  }
}

void Evaluation::HandleOperator(std::uint8_t op, AnsiString& T) {
  if (!T.empty()) {
    Push(std::move(T));
    T.clear();
    if (!ops.empty() && IsPrefix(ops.back())) {
      const std::uint8_t top = ops.back();
      ops.pop_back();
      Apply(top, Mode::Integer);
    }
  } else if (op == kRParen && opened_) {
    PushZero();  // "()" is 0; a ")" that does not directly close its "(" adds nothing
  }
  opened_ = op == kLParen;
  if (ops.empty() || op == kLParen) {
    ops.push_back(op);
    return;
  }
  if (op == kRParen) {
    while (!ops.empty()) {
      const std::uint8_t top = ops.back();
      ops.pop_back();
      if (top == kLParen) break;
      Apply(top, Mode::Float);
    }
    if (!ops.empty() && IsPrefix(ops.back())) {
      const std::uint8_t top = ops.back();
      ops.pop_back();
      Apply(top, Mode::Integer);
    }
    return;
  }
  while (!ops.empty() && ops.back() != kLParen && ops.back() != kRParen && !(Prec(op) > Prec(ops.back()))) {
    const std::uint8_t top = ops.back();
    ops.pop_back();
    Apply(top, Mode::Float);
  }
  ops.push_back(op);
}

void Evaluation::Scan(const AnsiString& E, std::size_t i, AnsiString T, int depth) {
  const std::size_t n = E.size();
  bool inQuote = false;
  while (i < n) {
    const char c = E[i];
    if (sjis::CharLen(E, i) == 2) {
      T.append(E, i, 2);
      i += 2;
    } else {
      if (!inQuote) {
        if (c == '[') ++depth;
        else if (c == ']') --depth;
      }
      const std::uint8_t op = IsOperatorChar(static_cast<unsigned char>(c))
                                  ? static_cast<std::uint8_t>(MatchOperator(std::string_view(E).substr(i, 3)))
                                  : static_cast<std::uint8_t>(kNone);
      const bool sign = c == '-' && T.empty();
      if (op != kNone && !inQuote && !sign && depth == 0) {
        HandleOperator(op, T);
        i += std::strlen(kOps[op].text);
        continue;
      }
      if (c == '"') {
        inQuote = !inQuote;
        T += c;
      } else if (c == ' ' && !inQuote) {
        ++i;
        continue;
      } else {
        const bool exponent = c == 'E' && AllDigits(T);
        T += c;
        if (exponent && i + 1 < n && (E[i + 1] == '-' || E[i + 1] == '+')) T += E[++i];
      }
      ++i;
    }
    // A name followed by "(" is a call; its result becomes the operand.
    if (inQuote || i >= n || E[i] != '(') continue;
    const std::size_t close = MatchBracket(E, i, '(', ')');
    if (close == std::string_view::npos) continue;  // the "(" is an operator then
    opened_ = false;
    if (rec_) {
      sEquation::CallSite site(std::move(T), E.substr(i + 1, close - i - 1));
      site.ops = ops;
      site.resume = close + 1;
      site.depth = depth;
      // Next to an operator (or at the end) a result that is not empty is
      // one operand whatever it holds, so the code after it stays the same.
      site.compiledOn =
          depth == 0 && (close + 1 >= n || IsOperatorChar(static_cast<unsigned char>(E[close + 1])));
      const bool on = site.compiledOn;
      rec_->code.push_back({Instr::Call, 0, Mode::Float, static_cast<std::uint32_t>(rec_->calls.size())});
      rec_->calls.push_back(std::move(site));
      if (!on) return;  // the rest is scanned at run time
      T.assign(1, '\0');
      resultPending_ = true;
      i = close + 1;
      continue;
    }
    AnsiString result;
    if (eq_.CallFunction(T, E.substr(i + 1, close - i - 1), result)) {
      T = std::move(result);
    } else {
      T.clear();
      depth = 0;
    }
    i = close + 1;
  }
  if (!T.empty()) Push(std::move(T));
  while (!ops.empty()) {
    const std::uint8_t top = ops.back();
    ops.pop_back();
    Apply(top, Mode::Float);
  }
}

// ----------------------------------------------------------- sEquation

namespace {
// Texts built at run time are evaluated too: the cache is bounded, and a
// very long text is compiled for its holder alone.
constexpr std::size_t kMaxCachedText = 4096, kMaxEntries = 4096, kMaxBytes = 4u << 20;
}  // namespace

sEquation::sEquation() = default;
sEquation::~sEquation() = default;

sEquation::Form sEquation::Compile(const AnsiString& text) {
  Compiled* c = new Compiled;
  Form f(c);
  c->text = text;
  Stacks scratch;
  Evaluation rec(*this, scratch, c);
  rec.Scan(c->text, 0, AnsiString(), 0);
  return f;
}

sEquation::Form sEquation::Prepare(const AnsiString& text) {
  if (text.size() > kMaxCachedText) return Compile(text);
  const auto it = cache_.find(std::string_view(text));
  if (it != cache_.end()) return it->second;
  Form f = Compile(text);
  if (cache_.size() >= kMaxEntries || cacheBytes_ + text.size() > kMaxBytes) {
    cache_.clear();
    cacheBytes_ = 0;
  }
  cacheBytes_ += text.size();
  cache_.emplace(std::string_view(f.Get().text), f);
  return f;
}

AnsiString sEquation::Evaluate(const Form& form) {
  Level level(*this);
  if (!level.ok || !form) return AnsiString();
  const Form hold = form;  // the holder may go while it runs
  Evaluation ev(*this, level.stacks());
  ev.Run(hold.Get());
  return ev.Result();
}

void sEquation::Execute(const Form& form) {
  Level level(*this);
  if (!level.ok || !form) return;
  const Form hold = form;
  Evaluation ev(*this, level.stacks());
  ev.Run(hold.Get());
  ev.Discard();
}

int sEquation::EvaluateInteger(const Form& form) {
  Level level(*this);
  if (!level.ok || !form) return 0;
  const Form hold = form;
  Evaluation ev(*this, level.stacks());
  ev.Run(hold.Get());
  return ev.Integer();
}

bool sEquation::EvaluateIndex(const Form& form, long long& k, AnsiString& text) {
  Level level(*this);
  if (!level.ok) {
    text.clear();  // what Evaluate gives
    return false;
  }
  const Form hold = form;
  Evaluation ev(*this, level.stacks());
  return ev.Index(hold.Get(), k, text);
}

AnsiString sEquation::Evaluate(const AnsiString& text) {
  if (text.size() <= kMaxCachedText) return Evaluate(Prepare(text));
  Level level(*this);
  if (!level.ok) return AnsiString();
  const AnsiString source = text;  // a call may change whatever held the text
  Evaluation ev(*this, level.stacks());
  ev.Scan(source, 0, AnsiString(), 0);
  return ev.Result();
}

AnsiString sEquation::GetValue(const AnsiString& operand) {
  Stacks scratch;
  Evaluation ev(*this, scratch);
  Val v = MakeVal(operand);
  Value x = ev.Read(v);
  return AnsiString(TextView(x));
}

void sEquation::SetValue(const AnsiString& name, const AnsiString& value) {
  if (!name.empty() && IsDigit(name[0])) return;
  Vars.Set(name, value);
}

void sEquation::ClearVariables() { Vars.Clear(); }

void sEquation::AddLibrary(cExtFunc* library) { Libraries.push_back(library); }

AnsiString sEquation::ResolveIndexedName(const AnsiString& name) {
  AnsiString out;
  std::size_t i = 0;
  const std::size_t n = name.size();
  while (i < n) {
    const std::size_t len = sjis::CharLen(name, i);
    if (len == 1 && name[i] == '[') {
      const std::size_t close = MatchBracket(name, i, '[', ']');
      if (close == std::string_view::npos) {
        out.append(name, i, AnsiString::npos);  // the rest stays as written
        return out;
      }
      out += '[';
      out += Evaluate(name.substr(i + 1, close - i - 1));
      out += ']';
      i = close + 1;
      continue;
    }
    out.append(name, i, len);
    i += len;
  }
  return out;
}

bool sEquation::FindLibrary(const AnsiString& name, cExtFunc*& lib, int& func) const {
  for (cExtFunc* l : Libraries) {
    const int f = l->FindFunc(name);
    if (f >= 0) {
      lib = l;
      func = f;
      return true;
    }
  }
  return false;
}

bool sEquation::Call(const CallSite& site, AnsiString& result) {
  AnsiString evaluated;
  if (site.evaluates) {
    for (std::size_t i = 0; i < site.args.size(); ++i) {
      const CallSite::Arg& a = site.args[i];
      if (i) evaluated += ',';
      if (!a.evaluate) {
        evaluated += a.text;
        continue;
      }
      if (!a.form) a.form = Prepare(a.text);
      evaluated += Evaluate(a.form);
    }
  }
  // The library found before serves while the same libraries are registered.
  bool same = site.seen.size() == Libraries.size();
  for (std::size_t i = 0; same && i < Libraries.size(); ++i)
    same = site.seen[i].first == Libraries[i] && site.seen[i].second == Libraries[i]->Table();
  if (!same) {
    site.seen.clear();
    for (const cExtFunc* l : Libraries) site.seen.emplace_back(l, l->Table());
    site.lib = nullptr;
    site.func = -1;
    FindLibrary(site.name, site.lib, site.func);
  }
  if (!site.lib) {
    ErrorText = "Functon:" + site.name + " not found.";
    return false;
  }
  result = site.lib->Execute(site.func, site.evaluates ? evaluated : site.joined, static_cast<int>(site.args.size()));
  return true;
}

bool sEquation::CallFunction(const AnsiString& name, const AnsiString& args, AnsiString& result) {
  const CallSite site(name, args);
  return Call(site, result);
}
