// Loading, statement kinds, compiling and running whole scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/script/Harness.h"

TEST(Loader, StatementCountsAndErrors) {
  const struct {
    const char* script;
    int count;
    const char* error;
  } cases[] = {
      {"a=10/(2+3);", 1, ""},
      {"/* x **/ a=1;", 1, ""},
      {"a=\"x;y\";", 1, ""},
      {";;;", 0, ""},
      {"", 0, ""},
      {"  // only a comment\r\n", 0, ""},
      {"for(i=0;i<3;i++){x=x+i;}", 4, ""},
      {"case 1: default: ", 0, "case without switch."},
      {"a=1", 1, ""},  // text left at the end needs no terminator
      // braces cut and count even inside quotes, parentheses count there too
      {"Out(\"{\");", 0, "Bracket '{','}' not match."},
      {"Out(\"{\");}", 3, ""},
      {"Out(\"(\");", 0, "Bracket '(',')' not match."},
      // a "//" inside a string starts a comment
      {"a=\"x//y\";", 0, "String not closed."},
      {"a=\"abc;", 0, "String not closed."},
      {"}", 0, "Bracket '{','}' not match."},
      {"{", 0, "Bracket '{','}' not match."},
      {"}{", 0, "Bracket '{','}' not match."},
      {")(", 0, "Bracket '(',')' not match."},
      {"a=(1;{", 0, "Bracket '(',')' not match."},  // parentheses win over braces
      {"a=(1;\"", 0, "Bracket '(',')' not match."},
      {"{\"", 0, "Bracket '{','}' not match."},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.Load(c.script), c.count) << c.script;
    EXPECT_EQ(h.eng.GetErrorText(), c.error) << c.script;
  }
}

TEST(Loader, BytesInsideAndOutsideStrings) {
  Harness h;
  // Tabs and other control bytes vanish, blanks stay inside strings only,
  // half-width katakana and double-byte characters stay; "ボマ" has the
  // trail bytes 0x7B "{" and 0x7D "}".
  ASSERT_TRUE(h.LoadAndRun("a = \"x\ty z\";\r\nk=\"\xB6\xC0\";\r\nb=\"\x83\x7B\x83\x7D\";\r\nm a i n=1;"));
  EXPECT_EQ(h.Var("a"), "\"xy z\"");
  EXPECT_EQ(h.Var("k"), "\"\xB6\xC0\"");
  EXPECT_EQ(h.Var("b"), "\"\x83\x7B\x83\x7D\"");
  EXPECT_EQ(h.Var("main"), "1");
}

TEST(Loader, SourceLines) {
  Harness h;
  ASSERT_EQ(h.Load("a=1;\nb=2; c=3;\n// note\n/* x *\n*/ d=4;\n\ne=5"), 5);
  const int lines[] = {0, 1, 1, 4, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.eng.GetSourceLine(i), lines[i]) << i;
  EXPECT_EQ(h.eng.GetSourceLine(-1), -1);
  EXPECT_EQ(h.eng.GetSourceLine(5), -1);
  EXPECT_EQ(h.eng.FindLineObject(1), 1);  // the first of two statements
  EXPECT_EQ(h.eng.FindLineObject(2), -1);  // a comment line
  EXPECT_EQ(h.eng.FindLineObject(3), -1);
}

TEST(Loader, LoadingStartsAfresh) {
  Harness h;
  ASSERT_TRUE(h.LoadAndRun("OnErrorCall h(); x=1; h(){ }"));
  EXPECT_EQ(h.eng.ErrorHandler, "h");
  EXPECT_EQ(h.Load("}"), 0);
  EXPECT_EQ(h.eng.ErrorHandler, "");
  EXPECT_EQ(h.eng.Equation.Vars.Count(), 0);
  EXPECT_TRUE(h.eng.Functions.empty());
  // Calls of the next script reach its own functions, where the previous
  // one had others of the same names.
  ASSERT_TRUE(h.LoadAndRun("a(){ x=1; } b(){ x=2; } call b(); call a();"));
  EXPECT_EQ(h.Var("x"), "1");
  ASSERT_TRUE(h.LoadAndRun("b(){ x=3; } a(){ x=4; } call a(); call B();"));
  EXPECT_EQ(h.Var("x"), "3");
}

TEST(Classifier, Kinds) {
  const struct {
    const char* text;
    int kind;
    int op;
    const char* callee;
    const char* cond;
    const char* init;
    const char* step;
  } cases[] = {
      {"return;", 5, 0, "", "", "", ""},
      {"RETURN;", 5, 0, "", "", "", ""},
      {"return0;", 1, 0, "", "", "", ""},
      {"main(){", 3, 0, "main", "", "", ""},
      {"while(){", 3, 0, "while", "", "", ""},
      {"callfoo();", 4, 0, "foo", "", "", ""},
      {"CALLfoo();", 4, 0, "foo", "", "", ""},
      {"caller();", 4, 0, "er", "", "", ""},
      {"callf(1);", 0, 0, "1", "callf", "", ""},
      {"OnErrorCallh();", 6, 0, "h", "", "", ""},
      {"onerrorcallh();", 6, 0, "h", "", "", ""},
      {"for(i=0;i<3;i++){", 2, 0, "", "i<3", "i=0", "i++"},
      {"for(i=0;i<3){", 2, 0, "", "i=0;i<3", "i=0", ""},
      {"for(x){", 2, 0, "", "x", "", ""},
      {"WHILE(a<1){", 2, 1, "", "a<1", "", ""},
      {"if((a)&&(b)){", 2, 2, "", "(a)&&(b)", "", ""},
      {"else{", 2, 3, "", "", "", ""},
      {"elseif(a==2){", 2, 4, "", "a==2", "", ""},
      {"breakCount=0;", 2, 5, "", "", "", ""},
      {"switch(k){", 2, 6, "", "k", "", ""},
      {"case1:", 2, 7, "", "1", "", ""},
      {"CASE\"a\":", 2, 7, "", "\"a\"", "", ""},
      {"default:", 2, 8, "", "", "", ""},
      {"}", 2, 9, "", "", "", ""},
      {"Printf(\"x\");", 0, 0, "\"x\"", "Printf", "", ""},
      {"(a)=1;", 0, 0, "a", "", "", ""},
      {"a_b(1);", 1, 0, "", "", "", ""},
      {"x=f(1);", 1, 0, "", "", "", ""},
      {"a=b+1;", 1, 0, "", "", "", ""},
  };
  for (const auto& c : cases) {
    Harness h;
    LineObject s;
    s.Text = c.text;
    EXPECT_EQ(h.eng.ClassifyStatement(s), c.kind) << c.text;
    EXPECT_EQ(s.Op, c.op) << c.text;
    EXPECT_EQ(s.Callee, c.callee) << c.text;
    EXPECT_EQ(s.Cond, c.cond) << c.text;
    EXPECT_EQ(s.InitText, c.init) << c.text;
    EXPECT_EQ(s.StepText, c.step) << c.text;
  }
}

TEST(Compiler, LineObjects) {
  Harness h;
  ASSERT_EQ(h.Load("main(){ a=1; }"), 3);
  const auto& p = h.eng.Program;
  EXPECT_EQ(p[0].Kind, 3);
  EXPECT_EQ(p[0].Jump, 1);
  EXPECT_EQ(p[1].Text, "a=1");
  EXPECT_EQ(p[2].Kind, 5);
  ASSERT_EQ(h.eng.Functions.size(), 1u);
  EXPECT_EQ(h.eng.Functions[0].Entry, 1);

  ASSERT_EQ(h.Load("if(a){x=1;} else{x=2;}"), 5);
  EXPECT_EQ(p[0].Jump, 3);  // a false if enters the else block
  EXPECT_EQ(p[2].Op, 10);   // the else statement jumps past it
  EXPECT_EQ(p[2].Jump, 5);

  ASSERT_EQ(h.Load("for(i=0;i<3;i++){ x=x+i; }"), 4);
  EXPECT_EQ(p[0].Text, "i=0");
  EXPECT_EQ(p[1].Op, 0);
  EXPECT_EQ(p[1].Cond, "i<3");
  EXPECT_EQ(p[3].Op, 13);
  EXPECT_EQ(p[3].Text, "i++");
  EXPECT_EQ(p[3].Jump, 1);
  EXPECT_EQ(p[1].Jump, 4);

  ASSERT_EQ(h.Load("switch(k){ case 1: x=1; break; default: x=9; }"), 7);
  EXPECT_EQ(p[1].Cond, "k==1");
  EXPECT_EQ(p[1].Jump, 4);  // a failed case goes to the next label
  EXPECT_EQ(p[3].Jump, 7);  // the break leaves the switch
  EXPECT_EQ(p[4].Cond, "1");
  EXPECT_EQ(p[6].Op, 6);
}

TEST(Runner, ControlFlow) {
  const struct {
    const char* script;
    const char* var;
    const char* value;
  } cases[] = {
      {"for(i=0;i<3;i++){ x=x+i; }", "x", "3"},
      // with one ";" the whole text "x=1;x" is the test: x gets "1;x", false
      {"for(x=1;x){ y=1; }", "x", "1;x"},
      {"for(x=1;x){ y=1; }", "y", "<none>"},
      {"i=0; while(i<5){ i++; }", "i", "5"},
      {"a=1; if(a){x=1;} else{x=2;}", "x", "1"},
      {"a=0; if(a){x=1;} else{x=2;}", "x", "2"},
      {"a=\"1\"; if(a){x=1;} else{x=2;}", "x", "2"},  // a string is false
      {"a=2.5; if(a){x=1;} else{x=2;}", "x", "2"},
      {"a=2; if(a==1){x=1;} elseif(a==2){x=2;} else{x=3;}", "x", "2"},
      {"a=3; if(a==1){x=1;} elseif(a==2){x=2;} else{x=3;}", "x", "3"},
      // the elseif tests again after the if block ran; the else is its own
      {"a=1; if(a==1){x=1;} elseif(a==2){x=2;} else{x=3;}", "x", "3"},
      {"a=1; if(a==1){x=1;} elseif(a==1){y=2;}", "y", "2"},
      {"a=2; if(a==1){x=1;} else if(a==2){x=2;} else{x=3;}", "x", "2"},  // the blank goes
      // no fall-through: each case tests again, default always holds
      {"k=1; switch(k){ case 1: x=1; break; default: x=9; }", "x", "1"},
      {"k=1; switch(k){ case 1: x=1; default: x=9; }", "x", "9"},
      {"k=2; switch(k){ case 1: x=1; case 2: x=x+2; case 3: x=x+3; }", "x", "2"},
      {"k=\"a\"; switch(k){ case \"a\": x=1; }", "x", "1"},
      {"k=5; switch(k){ case 1: x=1; }", "x", "<none>"},
      // a break leaves the innermost block of any kind
      {"i=0; while(i<3){ i++; if(i==2){ break; } n=n+1; }", "n", "3"},
      {"i=0; while(i<3){ i++; switch(i){ case 2: break; } n=n+1; }", "n", "3"},
      // a break in an if block with an else leaves the if, not into the else
      {"i=0; while(i<3){ i++; if(i==2){ break; } else{ e=e+1; } }", "e", "2"},
      {"i=0; while(i<3){ i++; if(i==2){ break; } elseif(i==2){ e=9; } }", "e", "9"},
      {"f(){ a=1; } main(){ call f(); }", "a", "1"},
      {"f(){ a=1; } CALL f() ;", "a", "1"},
      {"main(){ call f(); } f(){ x=1; }", "x", "1"},
      {"f(){ x=1; } f(){ x=2; } call F();", "x", "1"},  // the first one, any case
      // letters after a double-byte character fold, its trail byte does not
      {"\x83\x41x(){ x=1; } \x83\x41X(){ x=2; } call \x83\x41X();", "x", "1"},
      {"\x83\x61(){ x=1; } \x83\x41(){ x=2; } call \x83\x41();", "x", "2"},
      {"f(){ x=1; return; x=2; } call f(); y=x;", "y", "1"},
      {"return; x=1;", "x", "1"},
      {"main(){ return; x=1; }", "x", "1"},
      {"call nothere(); x=1;", "x", "1"},
      {"x=1; f(){ x=2; }", "x", "1"},  // a header skips its body
      {"while(){ x=1; } call while();", "x", "1"},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(h.LoadAndRun(c.script)) << c.script << ": " << h.eng.GetErrorText();
    EXPECT_EQ(h.Var(c.var), c.value) << c.script;
    EXPECT_TRUE(h.errors.empty()) << c.script << ": " << h.errors[0];
  }
}

TEST(Runner, StatementsRunAgainGiveTheSameTexts) {
  // Each statement below runs at every pass of the loop; the texts must be
  // the ones a single evaluation gives, whatever the numbers went through.
  Harness h;
  ASSERT_TRUE(h.LoadAndRun(
      "i=0; s=0; t=\"\"; e=0; q=0; x=0; big=999999999999998; m=2147483646; w=1;\r\n"
      "while(i<5){\r\n"
      "  i++; s+=i; t=t+i; w=w*-1;\r\n"
      "  if(i==3){ e=e+1; }\r\n"
      "  if(\"3\"==i){ q=q+1; }\r\n"  // a string is never the number
      "  if(0x3==i){ x=x+1; }\r\n"
      "  big++; m++; f=i/2; z=i*0;\r\n"
      "}\r\n"
      "lit=007; same=(lit==7); lt=(lit<8); nm=!m+0; cm=~m; h=s+\"\";"));
  const struct {
    const char* var;
    const char* value;
  } cases[] = {
      {"i", "5"},   {"s", "15"},         {"t", "\"12345\""}, {"e", "1"},         {"q", "0"},
      {"x", "1"},   {"big", "1E15"},     {"m", "2147483651"},  {"f", "2.5"},       {"z", "0"},
      {"w", "-1"},  {"lit", "007"},      {"same", "0"},        {"lt", "1"},        {"nm", "1"},
      {"cm", "-1"}, {"h", "\"15\""},
  };
  for (const auto& c : cases) EXPECT_EQ(h.Var(c.var), c.value) << c.var;
  EXPECT_TRUE(h.errors.empty());
}

TEST(Runner, ACallStatementFollowsItsResultAtEveryRun) {
  // The same statement with a result that is empty at one pass and not at
  // the next: the "-" after an empty one is a sign.
  Harness h;
  ASSERT_TRUE(h.LoadAndRun("v=\"\"; k=0; while(k<2){ r[k]=Echo(v+\"\")-1; v=5; k++; }"));
  EXPECT_EQ(h.Var("r[0]"), "-1");
  EXPECT_EQ(h.Var("r[1]"), "4");
  // A library that goes from the list is not called any more.
  ASSERT_TRUE(h.LoadAndRun("n=0; while(n<3){ c=Count(); n++; if(n==1){ Clear(); n=1; } }"));
  EXPECT_EQ(h.Var("c"), "3");
  h.eng.Equation.Libraries.clear();
  ASSERT_EQ(h.Load("c=Count();"), 1);
  ASSERT_TRUE(h.Run());
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0], "Functon:Count not found.(1)");
}

TEST(Runner, SwitchExpressionIsEvaluatedAtEveryCase) {
  Harness h;
  ASSERT_TRUE(h.LoadAndRun("switch(Count()+0){ case 1: x=1; case 3: y=1; } z=1;"));
  // switch: 1; case 1 tests 2==1; case 3 tests 3==3, then the brace: 4.
  EXPECT_EQ(h.lib.count, 4);
  EXPECT_EQ(h.Var("x"), "<none>");
  EXPECT_EQ(h.Var("y"), "1");
}

TEST(Runner, NestedAndAdjacentBrackets) {
  const struct {
    const char* script;
    const char* var;
    const char* value;
  } cases[] = {
      {"a=1; b=2; c=3; x=(a+(b*c));", "x", "7"},
      {"a=1; b=2; c=3; x=(a+(b*c));", "a", "1"},
      {"z=((1));", "z", "1"},
      {"z=((((2))))*3;", "z", "6"},
      {"z=(1+(2*(3+4)));", "z", "15"},
      {"z=((1+2)*(3+4));", "z", "21"},
      {"z=(1+2)*(3+4);", "z", "21"},
      {"z=(()+5);", "z", "5"},
      {"z=(());", "z", "0"},
      {"z=( );", "z", "0"},
      {"z=!((0));", "z", "1"},
      {"s=(\"a\"+(\"b\"));", "s", "\"ab\""},
      {"z=(1+(a=4)); y=a;", "y", "4"},
      {"z=(1+(a=4));", "z", "5"},
      {"i=1; z=(i++);", "i", "2"},
      {"i=1; z=(i++);", "z", "2"},
      // conditions
      {"a=1; b=2; if((a==1)&&(b==2)){x=1;} else{x=2;}", "x", "1"},
      {"a=1; b=3; if((a==1)&&(b==2)){x=1;} else{x=2;}", "x", "2"},
      {"a=1; if(((a==2))||((a==1))){x=1;}", "x", "1"},
      {"i=0; while((i<3)&&((i>=0))){ i++; }", "i", "3"},
      {"for(i=0;((i<3));i++){ n=n+1; }", "n", "3"},
      {"k=2; switch((k+(1))){ case 3: x=1; }", "x", "1"},
      // calls: a result, an argument evaluated on its own
      {"z=((Int(3)));", "z", "3"},
      {"z=(Int(7)*(2+1));", "z", "21"},
      {"z=Int((1+(2*3)));", "z", "7"},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(h.LoadAndRun(c.script)) << c.script << ": " << h.eng.GetErrorText();
    EXPECT_EQ(h.Var(c.var), c.value) << c.script;
    EXPECT_TRUE(h.errors.empty()) << c.script << ": " << h.errors[0];
  }
}

TEST(Runner, BreakInsideIfDoesNotEndTheLoop) {
  Harness h;
  EXPECT_FALSE(h.LoadAndRun("i=0; while(1){ if(i>5){ break; } i++; }", 5000));
  EXPECT_GT(std::atoi(h.Var("i").c_str()), 100);
}

TEST(Runner, MisplacedAlternativesAndLabelsFailTheLoad) {
  const struct {
    const char* script;
    const char* error;
    int line;
  } cases[] = {
      {"else{x=1;}", "else without if.", 0},
      {"a=1;\nelseif(a){}", "elseif without if.", 1},
      {"a=1;\n x=2; else{ }", "else without if.", 1},
      {"while(0){}\nelse{}", "else without if.", 1},
      {"if(1){} else{} else{}", "else without if.", 0},
      {"case 1: x=1;", "case without switch.", 0},
      {"switch(k){\n if(a){\n case 1: }\n}", "case without switch.", 2},
      {"x=1;\ndefault:", "default without switch.", 1},
      {"a=1;\n\nbreak;", "break outside a block.", 2},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.Load(c.script), 0) << c.script;
    EXPECT_EQ(h.eng.GetErrorText(), c.error) << c.script;
    // The script window reports the line of the last statement compiled.
    EXPECT_EQ(h.eng.GetSourceLine(static_cast<int>(h.eng.Program.size()) - 1), c.line) << c.script;
  }
}

TEST(Executor, StepAfterTheEnd) {
  Harness h;
  ASSERT_EQ(h.Load("a=1;"), 1);
  EXPECT_EQ(h.eng.Step(), -1);
  EXPECT_EQ(h.eng.Step(), -1);
  EXPECT_EQ(h.Var("a"), "1");
  EXPECT_EQ(h.eng.ExecLine(7), -1);
}

TEST(Executor, ErrorHandlerAndStopOnError) {
  const char* script = "OnErrorCall h();\na=1/0;\nb=2;\nh(){ e=1; }";
  {
    Harness h;
    ASSERT_TRUE(h.LoadAndRun(script, 1000, false));
    EXPECT_EQ(h.Var("e"), "1");
    EXPECT_EQ(h.Var("b"), "2");
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0], "division by zero(2)");
  }
  {
    Harness h;
    ASSERT_TRUE(h.LoadAndRun(script, 1000, true));
    EXPECT_EQ(h.Var("b"), "<none>");
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0], "division by zero(2)");
  }
  {
    // A library error reaches the handler and @LastError.
    Harness h;
    ASSERT_TRUE(h.LoadAndRun("OnErrorCall H();\nFail(\"boom\");\nx=1;\nh(){ m=@LastError; }", 1000, false));
    EXPECT_EQ(h.Var("m"), "\"boom\"");
    EXPECT_EQ(h.Var("x"), "1");
    EXPECT_EQ(h.errors[0], "boom(2)");
  }
  {
    // A handler name without a function does nothing.
    Harness h;
    ASSERT_TRUE(h.LoadAndRun("OnErrorCall none();\nFail(\"x\");\ny=1;", 1000, false));
    EXPECT_EQ(h.Var("y"), "1");
  }
}

TEST(Executor, ImmediateLines) {
  Harness h;
  ASSERT_TRUE(h.LoadAndRun("a=1;"));
  h.eng.ExecImmediate("a=5;");
  EXPECT_EQ(h.Var("a"), "5");
  h.eng.ExecImmediate("b = a + 1");
  EXPECT_EQ(h.Var("b"), "6");
  h.eng.ExecImmediate("Out(\"%d\",a);");
  ASSERT_EQ(h.lib.output.size(), 1u);
  EXPECT_EQ(h.lib.output[0], "5");
  const int pc = h.eng.ProgramCounter;
  for (const char* line : {"if(a){", "call f();", "return;", "}", "OnErrorCall h();", "f(){"})
    h.eng.ExecImmediate(line);
  EXPECT_EQ(h.eng.ProgramCounter, pc);
  EXPECT_EQ(h.eng.ErrorHandler, "");
  EXPECT_EQ(h.eng.Equation.Vars.Count(), 2);
  h.eng.ExecImmediate("x=1/0");
  EXPECT_EQ(h.eng.GetErrorText(), "division by zero");
}

TEST(Executor, ExceptionEndsTheStatementAndKeepsItsSideEffects) {
  Harness h;
  ASSERT_EQ(h.Load("a=1;\nb=2+Int(\"z\")+SetI(c,3);\nd=4;"), 3);
  EXPECT_EQ(h.eng.Step(), 1);
  EXPECT_THROW(h.eng.Step(), EConvertError);
  EXPECT_EQ(h.eng.ProgramCounter, 1);
  EXPECT_EQ(h.Var("a"), "1");
  EXPECT_EQ(h.Var("b"), "<none>");
  h.eng.ProgramCounter = 2;
  EXPECT_EQ(h.eng.Step(), -1);
  EXPECT_EQ(h.Var("d"), "4");
  EXPECT_THROW(h.eng.ExecImmediate("Int()"), ERangeError);
}

TEST(Executor, CallDepthIsBounded) {
  Harness h;
  ASSERT_TRUE(h.LoadAndRun("n=0; f(){ n++; call f(); } call f();", 1000000));
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0], std::string(ScriptEngine::CallDepthError) + "(1)");
  EXPECT_EQ(h.Var("n"), std::to_string(ScriptEngine::MaxCallDepth));
  EXPECT_EQ(h.eng.CallStack.size(), ScriptEngine::MaxCallDepth);
}

namespace {

std::string Fixture(const char* name) {
  std::ifstream in(std::string(KLT_SCRIPT_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Fixtures, NestedControlFlow) {
  Harness h;
  const std::string text = Fixture("nested.scp");
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(h.LoadAndRun(text)) << h.eng.GetErrorText();
  EXPECT_TRUE(h.errors.empty());
  // i=0: 6 from the for loop, then the elseif tests again, fails, and the
  // else (which belongs to the elseif) adds 10; i=1: 100; i=2: 10.
  EXPECT_EQ(h.Var("total"), "126");
  EXPECT_EQ(h.Var("i"), "3");
}

TEST(Fixtures, ShiftJisScript) {
  Harness h;
  const std::string text = Fixture("sjis.scp");
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(h.LoadAndRun(text)) << h.eng.GetErrorText();
  ASSERT_EQ(h.errors, std::vector<std::string>{"division by zero(10)"});
  ASSERT_EQ(h.lib.output.size(), 1u);
  // 表示=1: "表" 0x95 0x5C, "示" 0x8E 0xA6
  EXPECT_EQ(h.lib.output[0], "\x95\x5C\x8E\xA6=1");
  EXPECT_EQ(h.Var("\x83\x66\x81\x5B\x83\x5E"), "1");           // データ
  EXPECT_EQ(h.Var("\x83\x5C"), "\"\x83\x5C\"");                // ソ
  EXPECT_EQ(h.Var("s"), "\"\xB6\xC0\xB6\xC5x\"");              // ｶﾀｶﾅ, the tab dropped
  EXPECT_EQ(h.Var("b"), "\"\x83\x7B\x83\x7D\"");                // ボマ
}
