// The evaluator: value texts, operators, assignments, element names, calls
// and the scanner rules, through sEquation::Evaluate with the test library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "tests/script/Harness.h"

namespace {

// Evaluates each ';'-separated setup expression, then the expression.
std::string EvalAfter(Harness& h, const std::string& setup, const std::string& expr) {
  std::stringstream ss(setup);
  std::string part;
  while (std::getline(ss, part, ';'))
    if (!part.empty()) h.Eval(part);
  h.eng.Equation.ErrorText.clear();
  return h.Eval(expr);
}

}  // namespace

TEST(Evaluator, ValuesAndOperators) {
  const struct {
    const char* setup;
    const char* expr;
    const char* value;
    const char* error;
  } cases[] = {
      // precedence and grouping
      {"", "1+2*3", "7", ""},
      {"", "(1+2)*3", "9", ""},
      {"", "(2*3+1)*2", "14", ""},
      {"", "2*(3+4)", "14", ""},
      {"", "10-2-3", "5", ""},
      {"", "2<3==1", "1", ""},
      // arithmetic, general number format
      {"", "7/2", "3.5", ""},
      {"", "1/3", "0.333333333333333", ""},
      {"", "7%2", "1", ""},
      {"", "-7%2", "-1", ""},
      {"", "7.9%2.5", "1", ""},
      {"", "7/0", "-1", "division by zero"},
      {"", "7%0.5", "-1", "division by zero"},
      {"", "-2147483648%-1", "0", ""},
      {"", "1e20%7", "1", ""},  // integer part saturates to 2147483647
      {"", "1e20|0", "2147483647", ""},
      {"", "-1e20|0", "-2147483648", ""},
      {"", "1e15", "1e15", ""},
      {"", "1e15+0", "1E15", ""},
      {"", "0.1+0.2", "0.3", ""},
      {"", "1e308*10", "0", ""},  // "INF" is read again as a variable name
      // literals keep their text; hex and TRUE/FALSE become numbers
      {"", "007", "007", ""},
      {"", "1e3", "1e3", ""},
      {"", "0x1F", "31", ""},
      {"", "-0x1F", "-31", ""},
      {"", "0xFFFFFFFF", "-1", ""},
      {"", "0x", "0", ""},
      {"", "0X1F", "0X1F", ""},
      {"", "0X1F+1", "1", ""},
      {"", "TRUE+TRUE", "2", ""},
      {"", "true", "1", ""},
      {"", "False", "0", ""},
      {"", "\"ab\"", "\"ab\"", ""},
      // exponent sign joins only after digits alone
      {"", "1E-5", "1E-5", ""},
      {"", "1E-5*2", "2E-5", ""},
      {"", "1.5E-3", "-1.5", ""},
      {"", "1e-5", "-4", ""},
      // comparisons and logic
      {"", "\"1\"==1", "0", ""},
      {"", "1.0==1", "0", ""},
      {"", "\"a\"==\"a\"", "1", ""},
      {"", "x==0", "1", ""},
      {"", "3<=3", "1", ""},
      {"", "3>=4", "0", ""},
      {"", "2!=3", "1", ""},
      {"", "2&&0", "0", ""},
      {"", "0||0.5", "1", ""},
      {"", "!0", "1", ""},
      {"", "!2", "0", ""},
      {"", "~0", "-1", ""},
      {"", "5&3", "1", ""},
      {"", "5|3", "7", ""},
      {"", "5^3", "6", ""},
      {"", "1<<33", "2", ""},
      {"", "1<<31", "-2147483648", ""},
      {"", "-8>>1", "-4", ""},
      // strings
      {"s=\"ab\"", "s", "\"ab\"", ""},
      {"s=\"ab\"", "s+\"c\"", "\"abc\"", ""},
      {"s=\"ab\"", "s+1", "\"ab1\"", ""},
      {"s=\"ab\"", "1.50+s", "\"1.50ab\"", ""},
      {"s=\"ab\"", "s&\"c\"", "\"abc\"", ""},
      {"", "\"n=\"+5", "\"n=5\"", ""},
      {"", "\"a\"*2", "0", ""},
      // grouping leftovers
      {"", "()", "0", ""},
      {"", "(1", "0", ""},
      {"", "1)", "0", ""},
      {"", "", "", ""},
      // operands are read late
      {"a=1", "a+(a=5)", "10", ""},
      {"", "(a=5)+1", "6", ""},
      // a sign before a name reads the name's own value
      {"v=3", "-v", "3", ""},
      {"v=3", "0-v", "-3", ""},
      // calls
      {"", "f(1)", "", "Functon:f not found."},
      {"", "nofunc(1)+2", "2", "Functon:nofunc not found."},
      {"", "-(1)", "", "Functon:- not found."},
      {"", "Int(3.9)", "3", ""},
      {"", "Int(-3.9)", "-3", ""},
      {"", "Int(\"12\")", "12", ""},
      {"", "Int(0x1F)", "31", ""},
      {"", "Int(1e20)", "2147483647", ""},
      {"", "Int(2+3)*2", "10", ""},
      {"", "int(1)", "1", ""},  // library names ignore case
      {"v=7", "Echo(\"v\")", "7", ""},  // an unquoted result is read as a name
      {"", "Fail(\"bad\")", "", "bad"},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(EvalAfter(h, c.setup, c.expr), c.value) << c.setup << " | " << c.expr;
    EXPECT_EQ(h.eng.Equation.ErrorText, c.error) << c.setup << " | " << c.expr;
  }
}

TEST(Evaluator, AssignmentsAndIncrements) {
  const struct {
    const char* setup;
    const char* var;
    const char* value;
  } cases[] = {
      {"a=5", "a", "5"},
      {"a=5;a+=2.5", "a", "7.5"},
      {"a=7.5;a-=0.5", "a", "7"},
      {"a=7.5;a-=0.25", "a", "7"},
      {"a=7;a*=2", "a", "14"},
      {"a=7;a/=2", "a", "3"},
      {"a=-7;a/=2", "a", "-3"},
      {"a=0;a-=1e20", "a", "-2147483648"},
      {"a=7;a%=4", "a", "3"},
      {"a=6;a&=3", "a", "2"},
      {"a=6;a|=1", "a", "7"},
      {"a=6;a^=2", "a", "4"},
      {"a=1;a<<=4", "a", "16"},
      {"a=-16;a>>=2", "a", "-4"},
      {"s=\"ab\";s+=1", "s", "1"},
      {"x=-5", "x", "-5"},
      {"b=1;a=b=3", "a", "3"},
      {"b=1;a=b=3", "b", "1"},
      {"i=0;i++", "i", "1"},
      {"i=3;i--", "i", "2"},
      {"i=3;--i", "i", "3"},
      {"i=1.5;++i", "i", "2.5"},
      {"i=1.5;x=++i*2", "i", "1"},
      {"i=1.5;x=++i*2", "x", "2"},
      {"i=2147483647;x=++i*1", "i", "-2147483648"},
      {"i=3;x=5--i", "i", "2"},  // the "--" decrements i; x=5 assigns nothing
      {"i=3;x=5--i", "x", "<none>"},
      {"x=!y", "y", "<none>"},
      {"a[1]=7;i=1;b=a[i]", "b", "7"},
      {"i=2;a[i+1]=4", "a[3]", "4"},
      {"x=1;y=2;m[x][y]=5", "m[1][2]", "5"},
      {"i=0;a[i]=i=9", "a[0]", "9"},
      {"a[\"k\"]=1", "a[\"k\"]", "1"},
      {"a[b=1", "a[b=1", "<none>"},  // inside the "[" the "=" is part of the name
      {"SetI(a[b,1)", "a[b", "1"},  // an unmatched "[" leaves the name as written
      {"5=3", "5", "<none>"},
      {"007=3", "007", "<none>"},
      {"x=007", "x", "007"},
      {"SetI(n,0x10)", "n", "16"},
      {"i=4;SetI(buf[i],2)", "buf[4]", "2"},
      {"SetS(q,\"a\"\"b\")", "q", "\"a\"\"b\""},
  };
  for (const auto& c : cases) {
    Harness h;
    EvalAfter(h, c.setup, "");
    EXPECT_EQ(h.Var(c.var), c.value) << c.setup << " -> " << c.var;
  }
}

TEST(Evaluator, AnElementIsTheVariableOfItsName) {
  // The name is the base, "[", the index's value text and "]": texts that
  // differ name different variables, however they are reached.
  const struct {
    const char* setup;
    const char* name;   // holds 7, once in the store
    const char* other;  // a name that must not exist
  } cases[] = {
      {"i=3;a[i]=7", "a[3]", "a[03]"},
      {"i=01;a[i]=7", "a[01]", "a[1]"},  // the index's text as it stands
      {"a[1.0]=7", "a[1.0]", "a[1]"},
      {"a[-0]=7", "a[-0]", "a[0]"},
      {"a[0.5*2]=7", "a[1]", "a[1.0]"},
      {"a[0x10]=7", "a[16]", "a[10]"},
      {"a[TRUE]=7", "a[1]", "a[0]"},
      {"i=-2;a[i]=7", "a[-2]", "a[2]"},
      {"i=4000000;a[i]=7", "a[4000000]", "a[0]"},  // far past any other
      {"i=999999999999999;a[i+1]=7", "a[1E15]", "a[1000000000000000]"},
      {"i=\"1\";a[i]=7", "a[\"1\"]", "a[1]"},
      {"A[1]=7", "A[1]", "a[1]"},
      {"a[]=7", "a[]", "a[0]"},
      {"x=1;y=2;m[x][y]=7", "m[1][2]", "m[1]"},
      {"SetI(q[2],7)", "q[2]", "q[02]"},  // a library sets it by its name
      {"i=2;SetI(q[i],7)", "q[2]", "q[3]"},
  };
  for (const auto& c : cases) {
    Harness h;
    EvalAfter(h, c.setup, "");
    const VControl& v = h.eng.Equation.Vars;
    int found = 0;
    for (int k = 0; k < v.Count(); ++k)
      if (v.Names()[k] == c.name) {
        ++found;
        EXPECT_EQ(v.Values()[k], "7") << c.setup;
      }
    EXPECT_EQ(found, 1) << c.setup;
    EXPECT_EQ(h.Var(c.name), "7") << c.setup;
    EXPECT_EQ(h.Eval(c.name), "7") << c.setup;
    EXPECT_EQ(h.Var(c.other), "<none>") << c.setup;
    EXPECT_EQ(h.Eval(c.other), "0") << c.setup;
  }
}

TEST(Evaluator, ElementsReachedByNameAndByIndexAgree) {
  Harness h;
  // Created by name, as Restore and the libraries create them.
  h.eng.Equation.SetValue("a[5]", "\"x\"");
  h.lib.SetIntVariable("a[-1]", 3);
  h.Eval("i=5");
  EXPECT_EQ(h.Eval("a[i]"), "\"x\"");
  h.Eval("i=-1");
  EXPECT_EQ(h.Eval("a[i]+1"), "4");
  h.Eval("a[i]=4");
  h.Eval("a[i*-5]=6");
  EXPECT_EQ(h.eng.Equation.GetValue("a[-1]"), "4");
  EXPECT_EQ(h.eng.Equation.GetValue("a[5]"), "6");
  EXPECT_EQ(h.eng.Equation.Vars.Count(), 3);
  // The index is evaluated wherever the name is resolved: for the
  // assignment (j++ is 1) and again for the statement's value.
  h.Eval("j=0");
  h.Eval("b[j++]=5");
  EXPECT_EQ(h.Var("b[1]"), "5");
  EXPECT_EQ(h.Var("j"), "2");

  // A statement that runs again after the store was cleared finds the
  // elements anew, not another array that took the old one's place.
  ASSERT_TRUE(h.LoadAndRun("a[1]=5; n=0; while(n<2){ v[n]=a[1]; if(n==0){ Clear(); b[1]=7; n=0; } n++; }"));
  EXPECT_EQ(h.Var("v[0]"), "<none>");
  EXPECT_EQ(h.Var("v[1]"), "0");
}

TEST(Evaluator, ElementsAreOneVariableEachInWhateverOrderTheyCome) {
  // 3000 elements a[j], j computed from i: made, changed, then summed. Each
  // is found again, through its index and by its name, and none is made twice.
  const char* const orders[] = {
      "i",                                      // from 0 up
      "2999-i",                                 // from the top down
      "i*613%3000",                             // all of 0..2999, scattered
      "i+5000",                                 // from far up
      "i*1000",                                 // a thousand apart
      "i-1500",                                 // negative ones too
      "i%2*100000+i",                           // two runs far apart
      "(i==0)*1500+(i!=0)*(i-1+(i>1500))",      // one far up first, then the run from 0 past it
  };
  for (const char* index : orders) {
    Harness h;
    const std::string j = std::string("j=") + index + "; ";
    ASSERT_TRUE(h.LoadAndRun("i=0; while(i<3000){ " + j + "a[j]=i; i++; } i=0; while(i<3000){ " + j +
                             "a[j]+=1; i++; } s=0; i=0; while(i<3000){ " + j + "s+=a[j]; i++; }"));
    EXPECT_TRUE(h.errors.empty()) << index;
    EXPECT_EQ(h.Var("s"), "4501500") << index;
    const VControl& v = h.eng.Equation.Vars;
    EXPECT_EQ(v.Count(), 3003) << index;
    for (int k = 0; k < v.Count(); ++k) {
      const AnsiString name = v.Names()[k];
      ASSERT_EQ(v.IndexOf(name), k) << index << ": " << name;
      ASSERT_EQ(h.Eval(name), v.Values()[k]) << index << ": " << name;
    }
  }
}

TEST(Evaluator, ElementsOfAnyStrideReadBackAndMissingOnesReadAsZero) {
  // Strides that would crowd a few slots under a hash that keeps the index
  // or only multiplies it: a bucket count of the standard tables, low bits
  // all zero, a Fibonacci number, a negative one, one near the largest
  // index. Elements of the same stride that do not exist, and neighbours of
  // those that do, read as 0 and make nothing.
  const char* const strides[] = {"172933", "4294967296", "102334155", "-1000003", "200000000003"};
  for (const char* stride : strides) {
    Harness h;
    const std::string k = std::string("i*") + stride;
    ASSERT_TRUE(h.LoadAndRun("i=1; while(i<=2000){ a[" + k + "]=i; i++; } n=0; i=1; while(i<=2000){ n+=(a[" + k +
                             "]==i)+(a[" + k + "+2000*" + stride + "]==0)+(a[" + k + "+1]==0); i++; }"));
    EXPECT_TRUE(h.errors.empty()) << stride;
    EXPECT_EQ(h.Var("n"), "6000") << stride;
    EXPECT_EQ(h.eng.Equation.Vars.Count(), 2002) << stride;
  }
}

TEST(Evaluator, DivisionByZeroErrsAtEveryRun) {
  Harness h;
  for (int i = 0; i < 3; ++i) {
    h.eng.Equation.ErrorText.clear();
    EXPECT_EQ(h.Eval("x=1/0"), "-1");
    EXPECT_EQ(h.eng.Equation.ErrorText, "division by zero");
  }
  h.eng.Equation.ErrorText.clear();
  h.Eval("a=4");
  h.Eval("a/=0");
  EXPECT_EQ(h.Var("a"), "-1");
  EXPECT_EQ(h.eng.Equation.ErrorText, "division by zero");
}

TEST(Evaluator, NothingShortCircuits) {
  Harness h;
  h.Eval("r=0&&Count()");
  h.Eval("r=1||Count()");
  EXPECT_EQ(h.lib.count, 2);
  EXPECT_EQ(h.Var("r"), "1");
}

TEST(Evaluator, TokensAfterACallDependOnItsResult) {
  Harness h;
  // The result "Ou" joins the following "t": Out("x") is called.
  h.Eval("Echo(\"Ou\")t(\"x\")");
  ASSERT_EQ(h.lib.output.size(), 1u);
  EXPECT_EQ(h.lib.output[0], "x");
  // An empty result leaves the operand empty, so a "-" after it is a sign.
  EXPECT_EQ(h.Eval("Echo(\"\")-1"), "-1");
  EXPECT_EQ(h.Eval("Echo(5)-1"), "4");
}

TEST(Evaluator, CallMatchingCountsBracketsInsideQuotes) {
  Harness h;
  // A ")" inside the string keeps the call from matching: nothing is called.
  h.Eval("Out(\")\")");
  EXPECT_TRUE(h.lib.output.empty());
  // Balanced brackets inside quotes are fine; ESC makes a bracket inert.
  h.Eval("Out(\"(x)\")");
  h.Eval("Out(\"\x1B)\")");
  ASSERT_EQ(h.lib.output.size(), 2u);
  EXPECT_EQ(h.lib.output[0], "(x)");
  EXPECT_EQ(h.lib.output[1], "\x1B)");
}

TEST(Evaluator, ArgumentsReachTheLibrary) {
  const struct {
    const char* call;
    const char* args;
    int argc;
  } cases[] = {
      {"Raw()", "", 0},
      {"Raw(  )", "", 0},
      {"Raw(a,1,\"s\")", "a,1,\"s\"", 3},
      {"Raw(1+2,x)", "3,x", 2},
      {"Raw(\"a,b\",c)", "\"a,b\",c", 2},
      {"Raw(\"a-b\")", "\"a-b\"", 1},
      {"Raw(-5)", "-5", 1},
      {"Raw(Int(2),3)", "2,3", 2},
      {"Raw(\"(\",\")\")", "\"(\",\")\"", 2},
      {"Raw(,)", ",", 2},
  };
  for (const auto& c : cases) {
    Harness h;
    h.Eval(c.call);
    EXPECT_EQ(h.lib.lastArgs, c.args) << c.call;
    EXPECT_EQ(h.lib.lastArgc, c.argc) << c.call;
  }
}

TEST(Evaluator, VariablesKeepCreationOrderAndReadsCreateNothing) {
  Harness h;
  h.Eval("b=1");
  h.Eval("a=2");
  h.Eval("c");
  h.Eval("d==1");
  h.Eval("e[1]+1");
  h.Eval("b=3");
  const VControl& v = h.eng.Equation.Vars;
  ASSERT_EQ(v.Count(), 2);
  EXPECT_EQ(v.Names()[0], "b");
  EXPECT_EQ(v.Values()[0], "3");
  EXPECT_EQ(v.Names()[1], "a");
  // Names are case-sensitive.
  h.Eval("B=4");
  EXPECT_EQ(h.Var("b"), "3");
  EXPECT_EQ(h.Var("B"), "4");
}

TEST(Evaluator, ClearingVariablesInsideAnOuterEvaluation) {
  Harness h;
  h.Eval("a=1");
  h.Eval("b=2");
  // The operands are names; they read as 0 once the store is empty, and the
  // assignment is left with one operand and does nothing.
  EXPECT_EQ(h.Eval("c=a+Clear()+b"), "0");
  EXPECT_EQ(h.eng.Equation.Vars.Count(), 0);
  h.Eval("x=5");
  EXPECT_EQ(h.Eval("x+Clear()"), "0");
  EXPECT_EQ(h.Eval("y=7"), "7");
}

TEST(Evaluator, ShiftJisNamesAndStrings) {
  Harness h;
  // "データ" has the trail bytes 0x5B "[" and 0x5E "^"; "表" has 0x5C.
  const std::string data = "\x83\x66\x81\x5B\x83\x5E";
  const std::string hyou = "\x95\x5C";
  h.Eval(data + "=5");
  EXPECT_EQ(h.Var(data), "5");
  EXPECT_EQ(h.Eval(data + "+1"), "6");
  h.Eval(data + "[2]=3");
  EXPECT_EQ(h.Var(data + "[2]"), "3");
  h.Eval("Out(\"%s-%s\",\"" + hyou + "\"," + data + ")");
  ASSERT_EQ(h.lib.output.size(), 1u);
  EXPECT_EQ(h.lib.output[0], hyou + "-5");
  // A lone lead byte before the closing quote does not swallow it.
  EXPECT_EQ(h.Eval("\"a\x81\"+\"b\""), "\"a\x81" "b\"");
  h.Eval("Raw(\"\x81\",x+1)");
  EXPECT_EQ(h.lib.lastArgc, 2);
  EXPECT_EQ(h.lib.lastArgs, "\"\x81\",1");
}

TEST(Evaluator, DeepNestingIsBounded) {
  Harness h;
  std::string idx = "1";
  for (int i = 0; i < 2000; ++i) idx = "a[" + idx + "]";
  EXPECT_EQ(h.Eval(idx), "0");
  EXPECT_EQ(h.eng.Equation.ErrorText, sEquation::NestingError);

  h.eng.Equation.ErrorText.clear();
  std::string calls = "1";
  for (int i = 0; i < 2000; ++i) calls = "Int(" + calls + "+0)";
  // The innermost call past the bound gets an empty argument.
  EXPECT_THROW(h.Eval(calls), ERangeError);
  EXPECT_EQ(h.eng.Equation.ErrorText, sEquation::NestingError);

  // Nesting within the bound works.
  h.eng.Equation.ErrorText.clear();
  h.Eval("a[1]=2");
  h.Eval("a[2]=3");
  EXPECT_EQ(h.Eval("a[a[1]]"), "3");
  EXPECT_EQ(h.eng.Equation.ErrorText, "");
}

TEST(Evaluator, JoinedStringsAreBounded) {
  Harness h;
  h.lib.SetStringVariable("s", std::string(sEquation::MaxTextLength / 2 + 1, 'x'));
  EXPECT_EQ(h.Eval("t=s+s"), "\"\"");
  EXPECT_EQ(h.eng.Equation.ErrorText, sEquation::TextLengthError);
  h.eng.Equation.ErrorText.clear();
  EXPECT_EQ(h.Eval("u=s&\"y\""), "\"" + std::string(sEquation::MaxTextLength / 2 + 1, 'x') + "y\"");
  EXPECT_EQ(h.eng.Equation.ErrorText, "");
}

TEST(Evaluator, IntegerPartSaturates) {
  EXPECT_EQ(sEquation::IntegerPart(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(sEquation::IntegerPart(1e20), 2147483647);
  EXPECT_EQ(sEquation::IntegerPart(-1e20), -2147483647 - 1);
  EXPECT_EQ(sEquation::IntegerPart(std::numeric_limits<double>::infinity()), 2147483647);
  EXPECT_EQ(sEquation::IntegerPart(-2.7), -2);
  EXPECT_EQ(sEquation::IntegerPart(2147483647.9), 2147483647);
}

TEST(Evaluator, FindOperatorTakesTheLongest) {
  const struct {
    const char* window;
    int index;
    const char* text;
  } cases[] = {{"<<=", 34, "<<="}, {"<=1", 15, "<="}, {"<1", 14, "<"}, {"--3", 4, "--"},
               {"-=2", 27, "-="}, {"&&x", 23, "&&"}, {"ab", 0, ""},      {"", 0, ""}};
  for (const auto& c : cases) {
    Operator op;
    EXPECT_EQ(sEquation::FindOperator(c.window, op), c.index) << c.window;
    EXPECT_EQ(op.Text, c.text) << c.window;
  }
}
