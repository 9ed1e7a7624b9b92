// The script engine: the lexer that cuts script text into statements, the
// compiler that links them into line objects, and the executor that runs
// them one at a time. No GUI here: the script window, the macro recorder and
// the tests drive the same engine.
//
// A statement that a library abandons with the class library's Exception
// (a missing or non-numeric argument) lets it leave Step() or
// ExecImmediate(); the statement's earlier side effects stay and the
// program counter is unchanged. The caller shows Exception::Message.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/win32/ansi.h"
#include "script/Equation.h"
#include "vcl/Classes.h"

// One compiled statement.
struct LineObject {
  std::uint8_t Kind = 0;  // statement kind 0-6; a function's closing brace is 5
  AnsiString Text;        // statement text (an expression without its ";"; a for block's "}": the step)
  AnsiString Cond;        // keyword statements: the condition; built-in call: the function name
  AnsiString InitText;    // for: the init part
  AnsiString StepText;    // for: the step part
  AnsiString Callee;      // header, call, OnErrorCall: the function; built-in call: the argument text
  std::uint8_t Marker = 0;  // the compiler's copy of Op
  std::uint8_t Op = 0;      // run-time opcode of kinds 2 and 3
  int Owner = 0;            // block record and closing brace: the opener's index
  int Jump = 0;             // where a jumping opcode continues
  int Line = 0;             // 0-based source line
  std::vector<int> Breaks;  // block record: the breaks that leave the block
  // Text and Cond compiled, at the statement's first run.
  sEquation::Form TextCode;
  sEquation::Form CondCode;
};

struct stFuncTable {
  AnsiString Name;
  int Entry = 0;  // first statement of the body
};

class ScriptEngine {
 public:
  ScriptEngine();
  virtual ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  virtual void Hook(const AnsiString&, const AnsiString&) {}

  // Loads and compiles a script from the stream's position to its end.
  // Returns the number of statements, or 0 with the load error text (also 0
  // with no error for a text without statements).
  int LoadScript(TStream* stream);
  // Kind 0-6 of LineObject::Text; fills the parts the kind needs.
  int ClassifyStatement(LineObject& line);
  // Compiles one statement cut by the lexer.
  void Compile(const AnsiString& text, int line);

  void Reset();
  // The load error text when there is one, else the evaluator's.
  AnsiString GetErrorText() const;
  // Runs the statement at the program counter; returns the next index,
  // -1 (or any index outside the program) when the script has ended.
  int Step();
  int ExecLine(int index);
  // Runs one typed line as a statement (calls and expressions only).
  void ExecImmediate(const AnsiString& text);
  int GetSourceLine(int index) const;
  int FindLineObject(int line) const;

  int ProgramCounter = 0;
  std::vector<LineObject> Program;
  std::vector<stFuncTable> Functions;
  std::vector<int> CallStack;
  sEquation Equation;
  AnsiString LoadError;
  AnsiString ErrorHandler;
  std::vector<LineObject> BlockStack;

  // Calls and error-handler entries nest at most this deep; past it the call
  // is not made and the error text is CallDepthError.
  static constexpr std::size_t MaxCallDepth = 100000;
  static const char* const CallDepthError;

 private:
  // The first function in definition order whose name is the same text
  // ignoring case.
  const stFuncTable* FindFunction(const AnsiString& name);
  bool EnterFunction(const AnsiString& name, int returnTo, int& next);
  // Stores a statement that cannot be placed and fails the load with text.
  void Misplaced(LineObject& stmt, const char* text);

  // Compiler state for else/elseif: what the last "}" closed.
  int lastBraceOp_ = -1;       // opcode of the block record it closed, -1 none
  bool lastBraceElse_ = false;  // that block was an else block
  std::vector<int> lastBraceBreaks_;
  bool compileFailed_ = false;  // a statement could not be placed

  // Function names compared as AnsiSameText compares them, hashed by their
  // case-folded text.
  struct FoldedHash {
    std::size_t operator()(const AnsiString& s) const;
  };
  struct SameText {
    bool operator()(const AnsiString& a, const AnsiString& b) const;
  };
  // The first function of each name; covers Functions[0, functionsIndexed_).
  // A load drops it with the functions.
  std::unordered_map<AnsiString, std::size_t, FoldedHash, SameText> functionIndex_;
  std::size_t functionsIndexed_ = 0;
};

// The program's engine: adds the stop-on-error switch the script window and
// the system library use.
class ScrEng : public ScriptEngine {
 public:
  ScrEng();
  int RunTag = 0;  // set to 0 by the script window at every run start
  bool StopOnError = true;
};

// The one engine of the program (defined with its libraries by the script
// window's unit).
extern ScrEng TheScrEng;
