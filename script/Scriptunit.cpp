/*
 * Turns script text into a flat list of LineObjects and runs them one at a time. LoadScript's
 * lexer strips comments and spaces outside strings and cuts statements at ";", ":", "{" and "}",
 * handing each to Compile. Compile classifies each statement with ClassifyStatement and appends it
 * to Program, keeping open blocks on BlockStack until their "}" patches the Jump of the opener and
 * of any breaks. lastBraceOp_ and its companions carry what the last "}" closed into the next
 * Compile call, so an else or elseif can take that brace's place. Step runs ExecLine at
 * ProgramCounter, which evaluates through Equation, follows Jump and uses CallStack for calls and
 * returns.
 */
#include "script/Scriptunit.h"

#include "vcl/SysUtils.h"

const char* const ScriptEngine::CallDepthError = "Call stack overflow.";

namespace {

// LoadScript's lexer loop stops as soon as LoadError holds one of these, so the rest of the text
// is not compiled.
constexpr const char* kBracketParen = "Bracket '(',')' not match.";
constexpr const char* kBracketBrace = "Bracket '{','}' not match.";
constexpr const char* kStringOpen = "String not closed.";
constexpr const char* kOpenError = "Script open error.";

// Keyword index of each keyword statement, in the order they are tried.
enum Keyword : std::uint8_t { kwFor, kwWhile, kwIf, kwElse, kwElseIf, kwBreak, kwSwitch, kwCase, kwDefault, kwClose };
// Each entry is compared with the lower-cased start of a statement, so it must be lower case. The
// lexer has already dropped spaces, which is why "else if(" is spelled "elseif(" here.
constexpr const char* kKeywords[] = {"for(", "while(", "if(", "else{", "elseif(", "break", "switch(", "case", "default", "}"};

// Opcodes stored in LineObject::Op.
enum : std::uint8_t {
  // Some values equal Keyword values (opFor and kwFor, opAlternative and kwElseIf, opNoBlock and
  // kwClose). Compile's second switch reads s.Op as a Keyword index before it overwrites it with
  // one of these.
  opFor = 0, opWhile = 1, opTest = 2, opAlternative = 4, opSwitch = 6, opNoBlock = 9, opJump = 10, opStep = 13,
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive prefix test; EndsWith below is case-sensitive.
bool StartsWithNoCase(const AnsiString& t, const char* prefix) {
  const AnsiString p(prefix);
  return t.size() >= p.size() && AnsiSameText(t.substr(0, p.size()), p);
}

bool EndsWith(const AnsiString& t, const char* suffix) {
  const AnsiString s(suffix);
  return t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0;
}

// Between the first "(" and the last ")"; see the statement rules.
AnsiString Parenthesised(const AnsiString& t) {
  const std::size_t open = t.find('(');
  const std::size_t close = t.rfind(')');
  // With no "(", the text before the last ")" is taken, e.g. "x)" gives "x"; with neither bracket
  // the result is empty.
  if (open == AnsiString::npos) return close == AnsiString::npos ? AnsiString() : t.substr(0, close);
  // A ")" that is missing or comes before the "(" gives an empty string, e.g. "a)b(".
  if (close == AnsiString::npos || close < open) return AnsiString();
  // The last ")" is used, so "if(a>(b)){" gives "a>(b)".
  return t.substr(open + 1, close - open - 1);
}

// An expression statement without its terminating ";" (one that is not
// inside a string literal, counted the lexer's way).
AnsiString WithoutTerminator(const AnsiString& t) {
  // Only a final ";" can be removed: "a=1;" gives "a=1".
  if (t.empty() || t.back() != ';') return t;
  bool inString = false;
  // The final byte is left out of the count, so only the quotes before it decide. In s="x; one
  // quote leaves inString set, and the text is returned whole.
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    // A lead byte takes the next byte with it, as the lexer does, so a trail byte never toggles
    // the string state.
    if (win32::IsDBCSLeadByte(static_cast<unsigned char>(t[i]))) {
      ++i;
      continue;
    }
    if (t[i] == '"') inString = !inString;
  }
  return inString ? t : t.substr(0, t.size() - 1);
}

}  // namespace

// ---------------------------------------------------------- engine

ScriptEngine::ScriptEngine() { Reset(); }
ScriptEngine::~ScriptEngine() = default;

ScrEng::ScrEng() {
  RunTag = 0;
  StopOnError = true;
  LoadError.clear();
  Equation.ErrorText.clear();
}

// Drops the program, functions, stacks, variables and error handler, along with the compiler's
// else/elseif carry-over and failed flag, so a following load starts with no open block. The
// function index is emptied together with Functions.
void ScriptEngine::Reset() {
  Program.clear();
  Functions.clear();
  functionIndex_.clear();
  functionsIndexed_ = 0;
  CallStack.clear();
  BlockStack.clear();
  ProgramCounter = 0;
  LoadError.clear();
  ErrorHandler.clear();
  Equation.ClearVariables();
  lastBraceOp_ = -1;
  lastBraceElse_ = false;
  lastBraceBreaks_.clear();
  compileFailed_ = false;
}

AnsiString ScriptEngine::GetErrorText() const { return LoadError.empty() ? Equation.ErrorText : LoadError; }

int ScriptEngine::GetSourceLine(int index) const {
  if (index < 0 || index >= static_cast<int>(Program.size())) return -1;
  return Program[static_cast<std::size_t>(index)].Line;
}

// Finds the first statement on that source line; a for's init statement shares the header's line
// and comes first. Returns -1 when there is none.
int ScriptEngine::FindLineObject(int line) const {
  for (std::size_t i = 0; i < Program.size(); ++i)
    if (Program[i].Line == line) return static_cast<int>(i);
  return -1;
}

// ------------------------------------------------------------ lexer

namespace {

// Bytes of a stream one at a time (read in blocks), with one byte of
// push-back for the read-ahead rules.
class ByteReader {
 public:
  explicit ByteReader(TStream* s) : s_(s) {}
  bool Get(unsigned char& c) {
    if (pending_) {
      pending_ = false;
      c = back_;
      return true;
    }
    // Refills only when the block is used up. A read of 0 or fewer bytes marks the end, after
    // which Get fails without reading again.
    if (pos_ == len_) {
      if (eof_) return false;
      len_ = s_->Read(buf_, sizeof buf_);
      pos_ = 0;
      if (len_ <= 0) {
        len_ = 0;
        eof_ = true;
        return false;
      }
    }
    c = static_cast<unsigned char>(buf_[pos_++]);
    return true;
  }
  // Holds a single byte: a second Unget before a Get replaces the first.
  void Unget(unsigned char c) {
    back_ = c;
    pending_ = true;
  }

 private:
  TStream* s_;
  char buf_[4096];
  int len_ = 0, pos_ = 0;
  bool eof_ = false, pending_ = false;
  unsigned char back_ = 0;
};

}  // namespace

int ScriptEngine::LoadScript(TStream* stream) {
  Reset();
  Equation.ErrorText.clear();
  LoadError.clear();
  try {
    ByteReader in(stream);
    AnsiString text;
    // line counts the "\n" bytes read so far, so it is 0-based, and a statement gets the line of
    // the byte that ended it.
    int line = 0, braces = 0, parens = 0;
    bool inString = false, lineComment = false, blockComment = false;
    unsigned char c;
    while (LoadError.empty() && Equation.ErrorText.empty() && in.Get(c)) {
      // Counted before the comment checks, so line breaks inside comments still count.
      if (c == '\n') ++line;
      if (lineComment) {
        if (c == '\r' || c == '\n') lineComment = false;
        continue;
      }
      if (blockComment) {
        unsigned char d;
        if (c == '*' && in.Get(d)) {
          if (d == '/') blockComment = false;
          else in.Unget(d);
        }
        continue;
      }
      if (win32::IsDBCSLeadByte(c)) {
        // Both bytes of a double-byte character, whatever the second is.
        text += static_cast<char>(c);
        unsigned char d;
        if (in.Get(d)) {
          if (d == '\n') ++line;
          text += static_cast<char>(d);
        }
        continue;
      }
      switch (c) {
        case '/': {
          unsigned char d;
          if (in.Get(d)) {
            if (d == '/') {
              lineComment = true;
              continue;
            }
            if (d == '*') {
              blockComment = true;
              continue;
            }
            in.Unget(d);
          }
          text += '/';
          break;
        }
        // Spaces survive only inside strings. Tabs and other bytes below 0x20 fall to default and
        // are dropped everywhere, so "else if (x)" reaches Compile as "elseif(x)" and "call f();"
        // as "callf();".
        case ' ':
          if (inString) text += ' ';
          break;
        case '"':
          inString = !inString;
          text += '"';
          break;
        case '(':
          ++parens;
          text += '(';
          break;
        case ')':
          text += ')';
          // More ")" than "(" so far fails at once.
          if (--parens < 0) LoadError = kBracketParen;
          break;
        case ';':
        case ':':
          // Inside a string or brackets the byte is just text, which keeps a for header's two ";"
          // in one statement. Outside, it ends the statement with its terminator kept ("case 1:"
          // arrives as "case1:"); a lone terminator with no text before it is dropped.
          if (inString || parens != 0) {
            text += static_cast<char>(c);
          } else if (!text.empty()) {
            text += static_cast<char>(c);
            Compile(text, line);
            text.clear();
          }
          break;
        case '{':
          text += '{';
          // The header is compiled with its "{", e.g. "while(x){", before braces counts the new
          // block.
          Compile(text, line);
          ++braces;
          text.clear();
          break;
        case '}':
          // Any pending text, a last statement without ";", is compiled before the "}" itself.
          Compile(text, line);
          --braces;
          Compile("}", line);
          text.clear();
          if (braces < 0 && LoadError.empty()) LoadError = kBracketBrace;
          break;
        default:
          if (c >= 0x20) text += static_cast<char>(c);
          break;
      }
    }
    // Text after the last terminator is compiled as a statement too.
    Compile(text, line);
    // A placement error returns here, before the balance checks, so its own text stays in
    // LoadError.
    if (compileFailed_) return 0;
    if (parens != 0) LoadError = kBracketParen;
    else if (braces != 0) LoadError = kBracketBrace;
    else if (inString) LoadError = kStringOpen;
    if (!LoadError.empty()) return 0;
    LoadError.clear();
    // The count includes closing braces and for-init statements, so it can exceed the number of
    // source statements.
    return static_cast<int>(Program.size());
  } catch (const std::exception&) {
    // Any std::exception from the stream or the compiler ends the load with this text and 0.
    LoadError = kOpenError;
    return 0;
  }
}

// --------------------------------------------------- classification

int ScriptEngine::ClassifyStatement(LineObject& s) {
  // Returns 5 for "return;", 3 for a header "name(){", 4 for call, 6 for OnErrorCall, 2 for a
  // keyword statement, 0 for a built-in call and 1 for anything else. Only the paths for kinds 0,
  // 1 and 2 set s.Kind here.
  const AnsiString& t = s.Text;
  const std::size_t n = t.size();
  if (AnsiSameText(t, "return;")) return 5;
  // "(){" anywhere in the text marks a header, and everything before it is the name, e.g.
  // "main(){" gives "main".
  const std::size_t header = t.find("(){");
  if (header != AnsiString::npos) {
    s.Callee = t.substr(0, header);
    return 3;
  }
  // Drops "call" and "();", e.g. "callfoo();" gives "foo".
  if (StartsWithNoCase(t, "call") && EndsWith(t, "();")) {
    s.Callee = n >= 7 ? t.substr(4, n - 7) : AnsiString();
    return 4;
  }
  if (StartsWithNoCase(t, "OnErrorCall") && EndsWith(t, "();")) {
    s.Callee = n >= 14 ? t.substr(11, n - 14) : AnsiString();
    return 6;
  }
  // The first keyword that matches wins; a "}" passed on by the lexer matches kwClose.
  for (std::uint8_t k = 0; k < sizeof kKeywords / sizeof kKeywords[0]; ++k) {
    const AnsiString kw(kKeywords[k]);
    if (n < kw.size() || LowerCase(t.substr(0, kw.size())) != kw) continue;
    s.Kind = 2;
    s.Op = k;
    if (k == kwCase) {
      // A case label keeps what lies between "case" and its final byte, e.g. "case1:" gives "1".
      s.Cond = n > 5 ? t.substr(4, n - 5) : AnsiString();
    } else {
      s.Cond = Parenthesised(t);
    }
    // The condition splits at its first two ";": "for(i=0;i<3;i=i+1){" gives init "i=0", Cond
    // "i<3" and step "i=i+1". With fewer than two ";", Cond stays the whole bracketed text.
    if (k == kwFor) {
      const AnsiString all = s.Cond;
      const std::size_t a = all.find(';');
      if (a != AnsiString::npos) {
        s.InitText = all.substr(0, a);
        const AnsiString rest = all.substr(a + 1);
        const std::size_t b = rest.find(';');
        if (b != AnsiString::npos) {
          s.Cond = rest.substr(0, b);
          s.StepText = rest.substr(b + 1);
        }
      }
    }
    return 2;
  }
  const std::size_t p = t.find('(');
  if (p != AnsiString::npos) {
    // Only letters and digits may come before the first "(", beginning with a letter; a "(" at the
    // very start also passes, with an empty name. For "beep(3);", Cond gets "beep" and Callee gets
    // "3".
    bool name = p == 0 || IsAsciiLetter(t[0]);
    for (std::size_t i = 1; name && i < p; ++i) name = IsAsciiLetter(t[i]) || IsAsciiDigit(t[i]);
    if (name) {
      s.Kind = 0;
      s.Cond = t.substr(0, p);
      s.Callee = Parenthesised(t);
      return 0;
    }
  }
  s.Kind = 1;
  return 1;
}

// ---------------------------------------------------------- compiler

void ScriptEngine::Misplaced(LineObject& s, const char* text) {
  // Kept as a statement without effect so that the failed load points at
  // its line.
  s.Kind = 2;
  s.Op = s.Marker = opNoBlock;
  s.Cond.clear();
  Program.push_back(s);
  LoadError = text;
  // Later Compile calls return at once, and LoadScript returns 0 before its balance checks could
  // replace this text.
  compileFailed_ = true;
}

void ScriptEngine::Compile(const AnsiString& text, int line) {
  if (text.empty() || compileFailed_) return;
  // N is the index this statement will take in Program.
  const int N = static_cast<int>(Program.size());
  LineObject s;
  s.Text = text;
  s.Line = line;
  const int kind = ClassifyStatement(s);

  // What the last "}" closed matters only to an else or elseif right after it.
  const int braceOp = lastBraceOp_;
  const bool braceElse = lastBraceElse_;
  std::vector<int> braceBreaks;
  // The swap leaves lastBraceBreaks_ empty for the next call.
  braceBreaks.swap(lastBraceBreaks_);
  lastBraceOp_ = -1;
  lastBraceElse_ = false;

  switch (kind) {
    case 0:
      Program.push_back(s);
      return;
    case 1:
      // An expression is stored without its ";"; a built-in call above keeps its text as it was
      // cut.
      s.Text = WithoutTerminator(s.Text);
      Program.push_back(s);
      return;
    case 3: {
      s.Kind = 3;
      s.Op = s.Marker = opJump;
      // main's header falls into its body. Any other header gets its Jump when its "}" is
      // compiled, past that brace, so running into a definition skips it. N+1 is the first body
      // statement.
      if (AnsiSameText(s.Callee, "main")) s.Jump = N + 1;
      Functions.push_back({s.Callee, N + 1});
      LineObject r = s;
      r.Kind = 5;
      r.Owner = r.Jump = N;
      // A record of kind 5 makes the function's "}" run as a return.
      BlockStack.push_back(r);
      Program.push_back(s);
      return;
    }
    case 4:
    case 5:
    case 6:
      s.Kind = static_cast<std::uint8_t>(kind);
      s.Op = s.Marker = opJump;
      Program.push_back(s);
      return;
    default:
      break;
  }

  // Keyword statements.
  switch (s.Op) {
    // Emits two statements: the init as an expression at N, then the header at N+1. For
    // "for(i=0;i<3;i=i+1){a=a+i;}" at 0: 0 is the init, 1 tests "i<3" with Jump 4, 2 is "a=a+i",
    // and 3 is the step with Jump 1.
    case kwFor: {
      LineObject init;
      init.Kind = 1;
      init.Text = init.Cond = s.InitText;
      init.Line = line;
      Program.push_back(init);
      LineObject r = s;
      r.Text = s.StepText;
      r.Op = r.Marker = opStep;
      r.Owner = r.Jump = N + 1;
      BlockStack.push_back(r);
      s.Op = s.Marker = opFor;
      Program.push_back(s);
      return;
    }
    case kwWhile: {
      s.Op = s.Marker = opWhile;
      LineObject r = s;
      // The "}" jumps back to the header at N, which tests again; the header's own Jump is set
      // past the "}" when the block closes.
      r.Owner = r.Jump = N;
      BlockStack.push_back(r);
      Program.push_back(s);
      return;
    }
    case kwIf:
    case kwSwitch: {
      // Owner N is the statement whose Jump the next label, alternative or closing brace patches.
      s.Op = s.Marker = s.Op == kwIf ? opTest : opSwitch;
      LineObject r = s;
      r.Owner = N;
      BlockStack.push_back(r);
      Program.push_back(s);
      return;
    }
    case kwBreak:
      // A break at top level would jump to statement 0 and loop for ever.
      if (BlockStack.empty()) return Misplaced(s, "break outside a block.");
      s.Op = s.Marker = opJump;
      // The break joins the innermost open block, whatever its kind; its Jump is set when that
      // block closes.
      BlockStack.back().Breaks.push_back(N);
      Program.push_back(s);
      return;
    case kwCase:
    case kwDefault: {
      // Only the switch block itself may hold its labels.
      if (BlockStack.empty() || BlockStack.back().Op != opSwitch)
        return Misplaced(s, s.Op == kwCase ? "case without switch." : "default without switch.");
      LineObject& r = BlockStack.back();
      // The last label's Jump, or the switch header's at the first label, is set to this label, so
      // a failed case test moves on to the next one.
      Program[static_cast<std::size_t>(r.Owner)].Jump = N;
      if (s.Op == kwCase) {
        // For example, "case1:" under "switch(x){" gets Cond "x==1"; a default always passes.
        s.Cond = r.Cond + "==" + s.Cond;
      } else {
        s.Cond = "1";
        s.Jump = N + 1;
      }
      s.Op = s.Marker = opTest;
      r.Owner = N;
      Program.push_back(s);
      return;
    }
    case kwElse:
    case kwElseIf: {
      // Only right after the closing brace of an if or elseif block.
      const bool follows = braceOp == opTest || (braceOp == opAlternative && !braceElse);
      if (!follows) return Misplaced(s, s.Op == kwElse ? "else without if." : "elseif without if.");
      const bool isElse = s.Op == kwElse;
      // K is the index of that "}", which this statement takes over. For "if(a){b=1;}else{b=2;}"
      // at 0, the if's Jump becomes 3, and the else at 2 jumps to 5 once its own "}" closes at 4,
      // so a true a runs 1 and then leaves.
      const int K = N - 1;
      const int opener = Program.back().Owner;
      Program.pop_back();
      // A failed if or earlier elseif jumps to the first body statement of an else, or to an
      // elseif's own test.
      Program[static_cast<std::size_t>(opener)].Jump = isElse ? K + 1 : K;
      // A break that left the previous block goes where its end goes: to
      // this statement, which then does what the replaced brace did.
      for (int b : braceBreaks) Program[static_cast<std::size_t>(b)].Jump = K;
      s.Op = s.Marker = isElse ? opJump : opTest;
      LineObject r = s;
      r.Owner = K;
      r.Op = opAlternative;
      // Marker tells else from elseif, so a further else or elseif after an else is refused.
      r.Marker = isElse ? kwElse : kwElseIf;
      BlockStack.push_back(r);
      Program.push_back(s);
      return;
    }
    case kwClose:
    default: {
      // A "}" with no open block is stored as an opNoBlock statement and does not fail the load.
      if (BlockStack.empty()) {
        s.Op = s.Marker = opNoBlock;
        Program.push_back(s);
        return;
      }
      LineObject r = std::move(BlockStack.back());
      BlockStack.pop_back();
      for (int b : r.Breaks) Program[static_cast<std::size_t>(b)].Jump = N + 1;
      LineObject& opener = Program[static_cast<std::size_t>(r.Owner)];
      const bool isMain = r.Kind == 5 && opener.Kind == 3 && AnsiSameText(opener.Callee, "main");
      // Except for main's header, whose Jump already enters its body, the opener now leads past
      // this brace.
      if (!isMain) opener.Jump = N + 1;
      LineObject brace = r;
      brace.Line = line;
      brace.Breaks.clear();
      // The brace copies the record: a while's "}" jumps back to its header (Jump N), and an if's
      // continues just after itself. A function's "}" keeps Kind 5 and runs as a return.
      if (r.Kind != 5) {
        switch (r.Op) {
          case opWhile: brace.Op = opJump; break;
          case opTest:
          case opAlternative:
            brace.Op = opJump;
            brace.Jump = N + 1;
            break;
          default: break;  // a for block steps and loops, a switch tests again
        }
      }
      brace.Marker = brace.Op;
      Program.push_back(brace);
      // Only a brace that closes an if, elseif or else leaves state behind. After any other brace,
      // the reset at the top makes a following else misplaced.
      if (r.Kind != 5 && (r.Op == opTest || r.Op == opAlternative)) {
        lastBraceOp_ = r.Op;
        lastBraceElse_ = r.Op == opAlternative && r.Marker == kwElse;
        lastBraceBreaks_ = std::move(r.Breaks);
      }
      return;
    }
  }
}

// ---------------------------------------------------------- executor

std::size_t ScriptEngine::FoldedHash::operator()(const AnsiString& s) const {
  // AnsiSameText folds ASCII letters outside double-byte characters, as
  // this hash does.
  return win32::FoldedNameHash(s);
}

bool ScriptEngine::SameText::operator()(const AnsiString& a, const AnsiString& b) const { return AnsiSameText(a, b); }

// Indexes any functions added since the last call, then looks the name up. emplace keeps the first
// entry of a repeated name.
const stFuncTable* ScriptEngine::FindFunction(const AnsiString& name) {
  // Functions are only ever appended, or all dropped.
  if (functionsIndexed_ > Functions.size()) {
    functionIndex_.clear();
    functionsIndexed_ = 0;
  }
  for (; functionsIndexed_ < Functions.size(); ++functionsIndexed_)
    functionIndex_.emplace(Functions[functionsIndexed_].Name, functionsIndexed_);
  const auto it = functionIndex_.find(name);
  return it == functionIndex_.end() ? nullptr : &Functions[it->second];
}

bool ScriptEngine::EnterFunction(const AnsiString& name, int returnTo, int& next) {
  const stFuncTable* f = FindFunction(name);
  // An unknown name fails with no error text and leaves next alone, so the caller simply goes on.
  if (!f) return false;
  // At the depth limit, the evaluator's error text is set instead of pushing.
  if (CallStack.size() >= MaxCallDepth) {
    Equation.ErrorText = CallDepthError;
    return false;
  }
  CallStack.push_back(returnTo);
  next = f->Entry;
  return true;
}

int ScriptEngine::Step() {
  // Outside the program nothing runs, and the counter comes back unchanged.
  if (ProgramCounter < 0 || ProgramCounter >= static_cast<int>(Program.size())) return ProgramCounter;
  ProgramCounter = ExecLine(ProgramCounter);
  return ProgramCounter;
}

int ScriptEngine::ExecLine(int k) {
  if (k < 0 || k >= static_cast<int>(Program.size())) return -1;
  LineObject& s = Program[static_cast<std::size_t>(k)];
  const int kind = s.Kind, op = s.Op, jump = s.Jump;
  int next = k + 1;
  // s may go while a statement runs (nothing below reads it after that).
  switch (kind) {
    case 0:
    case 1:
      // Prepared once, on the first run, and reused afterwards.
      if (!s.TextCode) s.TextCode = Equation.Prepare(s.Text);
      Equation.Execute(s.TextCode);
      // After an error, a set handler is entered with the following statement as its return point;
      // the error text is not cleared here.
      if (!ErrorHandler.empty() && !GetErrorText().empty()) EnterFunction(ErrorHandler, k + 1, next);
      break;
    case 2:
    case 3: {
      int cond = 0;
      // Jump and step opcodes skip the condition. Every other opcode evaluates it, including a
      // switch header, which then goes on to the next statement.
      if (op != opJump && op != opStep) {
        if (!s.CondCode) s.CondCode = Equation.Prepare(s.Cond);
        cond = Equation.EvaluateInteger(s.CondCode);
      }
      if (op == opStep) {
        if (!s.TextCode) s.TextCode = Equation.Prepare(s.Text);
        Equation.Execute(s.TextCode);
      }
      // Only for, while and if tests leave on a zero condition.
      if ((op == opFor || op == opWhile || op == opTest) && cond == 0) next = jump;
      if (op == opJump || op == opStep) next = jump;
      break;
    }
    case 4: {
      // An unknown function or a full call stack leaves next at k+1.
      const AnsiString callee = s.Callee;
      EnterFunction(callee, k + 1, next);
      break;
    }
    case 5:
      // With no caller, as at main's closing brace, execution goes on to the next statement.
      if (!CallStack.empty()) {
        next = CallStack.back();
        CallStack.pop_back();
      }
      break;
    case 6:
      // Only the name is stored; it is looked up when an error occurs, so it may name a function
      // defined later.
      ErrorHandler = s.Callee;
      break;
    default:
      break;
  }
  // Any target outside the program becomes -1, which ends the script.
  if (next < 0 || next >= static_cast<int>(Program.size())) next = -1;
  return next;
}

// Evaluates the text directly, without prepared forms or the error handler; statements of other
// kinds are ignored.
void ScriptEngine::ExecImmediate(const AnsiString& text) {
  LineObject s;
  s.Text = text;
  const int kind = ClassifyStatement(s);
  if (kind == 0) Equation.Evaluate(text);
  else if (kind == 1) Equation.Evaluate(WithoutTerminator(text));
}
