#include "script/Equation.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "script/ExtFunc.h"
#include "vcl/SysUtils.h"

const char* const sEquation::NestingError = "Expression nested too deeply.";
const char* const sEquation::TextLengthError = "String too long.";

// ------------------------------------------------------------- VControl

VControl::VControl() { Names_.SetCaseSensitive(true); }

int VControl::IndexOf(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

int VControl::Set(const AnsiString& name, const AnsiString& value, const double* num) {
  const auto it = index_.find(std::string_view(name));
  if (it != index_.end()) {
    SetAt(it->second, value, num);
    return it->second;
  }
  const int i = Names_.Add(name);
  Values_.Add(value);
  numbers_.emplace_back();
  if (num) numbers_.back() = {true, *num};
  index_.emplace(name, i);
  return i;
}

void VControl::SetAt(int i, const AnsiString& value, const double* num) {
  Values_.Ref(i) = value;
  Num& n = numbers_[static_cast<std::size_t>(i)];
  n.known = num != nullptr;
  if (num) n.value = *num;
}

void VControl::Clear() {
  Names_.Clear();
  Values_.Clear();
  index_.clear();
  numbers_.clear();
  ++generation_;
}

double VControl::Numeric(int i) const {
  Num& n = numbers_[static_cast<std::size_t>(i)];
  if (!n.known) {
    n.value = sEquation::NumericValue(Values_.Ref(i));
    n.known = true;
  }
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
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    if (v == 0) return "0";
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return AnsiString(buf, r.ptr);
  }
  return FloatToStr(v);
}

inline std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// How GetValue reads an operand text, worked out once per text.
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

int sEquation::IntegerPart(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// ---------------------------------------------------------- evaluation

namespace {

// A value stack entry: an operand text, read when an operator takes it.
struct Val {
  const Val* ref = nullptr;  // an operand of a compiled form, which outlives the evaluation
  AnsiString text;           // the operand text; for kNumber made only when asked for
  AnsiString alt;            // the value of TRUE, FALSE and hex literals
  double num = 0;            // numeric value of a literal or number
  Kind kind = kUnclassified;
  bool indexed = false;     // a name holding "[" (not inside a double-byte character)
  bool signedName = false;  // a name written after a "-"
  // Where the name was last found in the store, under which generation.
  mutable int slot = -1;
  mutable std::uint64_t gen = 0;
};

bool HasBracket(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); i += sjis::CharLen(s, i))
    if (s[i] == '[') return true;
  return false;
}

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
      v.alt = u == "TRUE" ? "1" : "0";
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
    v.alt = std::to_string(x);
    v.num = x;
    return;
  }
  if (!r.empty() && IsDigit(r[0])) {
    v.kind = kLiteral;
    v.num = sEquation::NumericValue(t);
    return;
  }
  v.kind = kName;
  v.signedName = neg;
  v.indexed = HasBracket(r);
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
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return IntVal(d);
  return MakeVal(FloatToStr(d));
}

// Overwrites a stack entry with a computed number (its value is that of
// its text: whole numbers exactly, fractions in the 15-digit form).
void SetNumber(Val& v, double d) {
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
    v.ref = nullptr;
    v.kind = kNumber;
    v.num = d == 0 ? 0 : d;
    v.text.clear();
    v.indexed = v.signedName = false;
    v.slot = -1;
    return;
  }
  v = MakeVal(FloatToStr(d));
}

void SetString(Val& v, AnsiString quoted) {
  v.ref = nullptr;
  v.kind = kLiteral;
  v.num = 0;
  v.text = std::move(quoted);
  v.indexed = v.signedName = false;
  v.slot = -1;
}

const AnsiString& TextOf(Val& v) {
  if (v.ref) return v.ref->text;
  if (v.kind == kNumber && v.text.empty()) v.text = NumberText(v.num);
  return v.text;
}

// A value read off the stack: its text (valid until the variables change)
// and numeric value.
struct Value {
  std::string_view text;
  double num;
};

bool IsString(std::string_view s) { return !s.empty() && s[0] == '"'; }

std::string_view UnquoteView(std::string_view s) {
  if (!IsString(s)) return s;
  return s.size() < 2 ? std::string_view() : s.substr(1, s.size() - 2);
}

AnsiString Concat(sEquation& eq, const Value& l, const Value& r) {
  if (l.text.size() + r.text.size() > sEquation::MaxTextLength) {
    eq.ErrorText = sEquation::TextLengthError;
    return "\"\"";
  }
  AnsiString out = "\"";
  out += UnquoteView(l.text);
  out += UnquoteView(r.text);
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
  enum Code : std::uint8_t { Push, PushZero, Apply } code;
  std::uint8_t op = 0;
  Mode mode = Mode::Float;
  std::uint32_t operand = 0;
};

}  // namespace

// The scan of a text as far as it does not depend on run-time values: up to
// the first call (whose result becomes part of the next operand) or to the
// end. Replaying it does what scanning the text again would do.
struct sEquation::Compiled {
  std::vector<Val> operands;
  std::vector<Instr> code;
  bool hasCall = false;
  std::vector<std::uint8_t> opsAtCall;
  AnsiString callName;
  AnsiString callArgs;
  std::size_t resume = 0;
  int depthAtCall = 0;
};

struct sEquation::Stacks {
  std::vector<Val> vals;
  std::vector<std::uint8_t> ops;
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
  void Replay(const sEquation::Compiled& c);
  AnsiString Result();
  Value Read(Val& v);

  std::vector<std::uint8_t>& ops;

 private:
  void Push(AnsiString t);
  void PushZero();
  void Apply(std::uint8_t op, Mode mode);
  void HandleOperator(std::uint8_t op, AnsiString& T);
  int FindSlot(const Val& b);
  void Assign(Val& target, const AnsiString& value, const double* num);

  sEquation& eq_;
  sEquation::Compiled* rec_;
  std::vector<Val>& vals_;
  // The last thing scanned was a "(" operator: a ")" now closes an empty
  // group. A call's result never counts as that (the scan resumes after
  // one with this false).
  bool opened_ = false;
};

int Evaluation::FindSlot(const Val& b) {
  const std::string_view key = b.signedName ? std::string_view(b.text).substr(1) : std::string_view(b.text);
  if (b.indexed) return eq_.Vars.IndexOf(eq_.ResolveIndexedName(AnsiString(key)));
  const std::uint64_t gen = eq_.Vars.Generation();
  if (b.slot >= 0 && b.gen == gen) return b.slot;
  const int i = eq_.Vars.IndexOf(key);
  if (i >= 0) {
    b.slot = i;
    b.gen = gen;
  }
  return i;
}

Value Evaluation::Read(Val& v) {
  if (v.kind == kUnclassified && !v.ref) Classify(v);
  const Val& b = v.ref ? *v.ref : v;
  switch (b.kind) {
    case kNumber: return {TextOf(v), v.num};
    case kLiteral: return {b.text, b.num};
    case kLiteralAlt: return {b.alt, b.num};
    default: break;
  }
  // A name; a "-" in front of it is dropped and the variable's own value read.
  const int i = FindSlot(b);
  if (i < 0) return {"0", 0};
  return {eq_.Vars.Values().Ref(i), eq_.Vars.Numeric(i)};
}

void Evaluation::Assign(Val& target, const AnsiString& value, const double* num) {
  const Val& b = target.ref ? *target.ref : target;
  if (b.kind == kName && !b.indexed && !b.signedName) {
    const std::uint64_t gen = eq_.Vars.Generation();
    if (b.slot >= 0 && b.gen == gen) {
      eq_.Vars.SetAt(b.slot, value, num);
    } else {
      b.slot = eq_.Vars.Set(b.text, value, num);
      b.gen = gen;
    }
    return;
  }
  AnsiString name = TextOf(target);
  if (b.kind == kName && b.indexed) name = eq_.ResolveIndexedName(name);
  eq_.SetValue(name, value);
}

void Evaluation::Push(AnsiString t) {
  if (rec_) {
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

void Evaluation::Replay(const sEquation::Compiled& c) {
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
    }
  }
}

AnsiString Evaluation::Result() {
  if (vals_.empty()) return AnsiString();
  return AnsiString(Read(vals_.back()).text);
}

void Evaluation::Apply(std::uint8_t op, Mode mode) {
  if (rec_) {
    rec_->code.push_back({Instr::Apply, op, mode, 0});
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
        Val r = mode == Mode::Integer
                    ? IntVal(Wrap32(static_cast<std::int64_t>(sEquation::IntegerValue(x.text)) + step))
                    : NumberVal(x.num + step);
        const AnsiString text = TextOf(r);
        Assign(v, text, r.kind == kName ? nullptr : &r.num);
        v = std::move(r);
        return;
      }
      case kNot: {
        const bool zero = mode == Mode::Integer ? sEquation::IntegerValue(x.text) == 0 : x.num == 0;
        SetNumber(v, zero ? 1 : 0);
        return;
      }
      default:
        SetNumber(v, ~sEquation::IntegerValue(x.text));
        return;
    }
  }

  Val& left = vals_[vals_.size() - 2];
  Val& right = vals_.back();
  if (op == kLParen || op == kRParen) {
    SetNumber(left, 0);
    vals_.pop_back();
    return;
  }

  if (op == kAssign) {
    const Value r = Read(right);
    const AnsiString result(r.text);
    const double num = r.num;
    Assign(left, result, &num);
    vals_.pop_back();  // the name stays as the value
    return;
  }

  Value l = Read(left);
  AnsiString held;
  if (MayChangeVariables(right)) {
    held.assign(l.text);
    l.text = held;
  }
  const Value r = Read(right);
  const int li = sEquation::IntegerPart(l.num), ri = sEquation::IntegerPart(r.num);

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
    Val result = whole ? IntVal(d) : NumberVal(d);
    const AnsiString text = TextOf(result);
    Assign(left, text, result.kind == kName ? nullptr : &result.num);
    vals_.pop_back();
    return;
  }

  switch (op) {
    case kAdd:
    case kBitAnd:
      if (IsString(l.text) || IsString(r.text)) {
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
    case kEq: SetNumber(left, l.text == r.text); break;
    case kNe: SetNumber(left, l.text != r.text); break;
    case kXor: SetNumber(left, li ^ ri); break;
    case kBitOr: SetNumber(left, li | ri); break;
    case kAnd: SetNumber(left, l.num != 0 && r.num != 0); break;
    case kOr: SetNumber(left, l.num != 0 || r.num != 0); break;
    default: SetNumber(left, 0); break;
  }
  vals_.pop_back();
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

namespace {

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

}  // namespace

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
      rec_->hasCall = true;
      rec_->opsAtCall = ops;
      rec_->callName = std::move(T);
      rec_->callArgs = E.substr(i + 1, close - i - 1);
      rec_->resume = close + 1;
      rec_->depthAtCall = depth;
      return;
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

sEquation::sEquation() = default;
sEquation::~sEquation() = default;

std::shared_ptr<const sEquation::Compiled> sEquation::Lookup(const AnsiString& text) {
  const auto it = cache_.find(text);
  if (it != cache_.end()) return it->second;
  auto c = std::make_shared<Compiled>();
  Stacks scratch;
  Evaluation rec(*this, scratch, c.get());
  rec.Scan(text, 0, AnsiString(), 0);
  // Texts built at run time are evaluated too: keep the cache bounded.
  constexpr std::size_t kMaxEntries = 4096, kMaxBytes = 4u << 20;
  if (cache_.size() >= kMaxEntries || cacheBytes_ + text.size() > kMaxBytes) {
    cache_.clear();
    cacheBytes_ = 0;
  }
  cacheBytes_ += text.size();
  cache_.emplace(text, c);
  return c;
}

AnsiString sEquation::Evaluate(const AnsiString& text) {
  if (depth_ >= MaxNesting) {
    ErrorText = NestingError;
    return AnsiString();
  }
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } guard(depth_);
  // One set of stacks per nesting level, kept for the next evaluation.
  while (stacks_.size() < static_cast<std::size_t>(depth_)) stacks_.push_back(std::make_unique<Stacks>());
  Evaluation ev(*this, *stacks_[static_cast<std::size_t>(depth_ - 1)]);

  constexpr std::size_t kMaxCachedText = 4096;
  if (text.size() > kMaxCachedText) {
    const AnsiString source = text;
    ev.Scan(source, 0, AnsiString(), 0);
    return ev.Result();
  }
  const std::shared_ptr<const Compiled> c = Lookup(text);
  ev.Replay(*c);
  if (c->hasCall) {
    // The call may change whatever held the text.
    const AnsiString source = text;
    ev.ops = c->opsAtCall;
    AnsiString result;
    int depth = c->depthAtCall;
    if (!CallFunction(c->callName, c->callArgs, result)) {
      result.clear();
      depth = 0;
    }
    ev.Scan(source, c->resume, std::move(result), depth);
  }
  return ev.Result();
}

AnsiString sEquation::GetValue(const AnsiString& operand) {
  Stacks scratch;
  Evaluation ev(*this, scratch);
  Val v = MakeVal(operand);
  return AnsiString(ev.Read(v).text);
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

namespace {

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

bool sEquation::CallFunction(const AnsiString& name, const AnsiString& args, AnsiString& result) {
  std::vector<AnsiString> parts = SplitCallArgs(args);
  AnsiString joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += ',';
    joined += HasOperatorOutsideQuotes(parts[i]) ? Evaluate(parts[i]) : parts[i];
  }
  for (cExtFunc* lib : Libraries) {
    const int f = lib->FindFunc(name);
    if (f >= 0) {
      result = lib->Execute(f, joined, static_cast<int>(parts.size()));
      return true;
    }
  }
  ErrorText = "Functon:" + name + " not found.";
  return false;
}
