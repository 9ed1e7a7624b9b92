// Bad input ends in a load error, a run-time error or the end of the run,
// never in a crash or a hang of the engine itself.
#include <gtest/gtest.h>

#include "tests/script/Harness.h"

using namespace std::string_literals;

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

TEST(Robustness, HostileScriptsEndCleanly) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"only braces", "}}}{{{"},
      {"only opening braces", Repeat("{", 100000)},
      {"balanced braces", Repeat("{", 50000) + Repeat("}", 50000)},
      {"deep ifs", Repeat("if(1){", 20000) + "x=1;" + Repeat("}", 20000)},
      {"deep parentheses", "x=" + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ";"},
      {"unbalanced parentheses", Repeat(")", 1000)},
      {"unclosed string", "a=\"" + Repeat("x", 10000)},
      {"unclosed comment", "/* " + Repeat("a=1;", 1000)},
      {"long name", Repeat("n", 1000000) + "=1;"},
      {"long line", "x=" + Repeat("1+", 200000) + "1;"},
      {"long string", "s=\"" + Repeat("ab", 500000) + "\"; t=s+s;"},
      {"huge numbers", "a=1e999999; b=-1e999999; c=99999999999999999999999*9; d=c%7; e=c<<c; f=0x123456789ABCDEF0;"},
      {"nested indexes", "a" + Repeat("[a", 5000) + Repeat("]", 5000) + "=1;"},
      {"nested calls", "x=" + Repeat("Int(", 5000) + "1" + Repeat(")", 5000) + ";"},
      {"many formats", "Out(\"" + Repeat("%d%s%n%*d%ld%.2f%99999999d%", 300) + "\"," + Repeat("1,", 1000) + "1);"},
      {"bad formats", "Out(\"%\"); Out(\"%.\",1); Out(\"%-\"); Out(\"%99999999999999999999x\",1);"},
      {"lone lead bytes", "\x81\x81\x81 a=\"\x81\"; b=\x81; \x81"},
      {"lead byte at end", "a=1;\x9F"},
      {"control bytes", "a\0=\x01\x02\x1B(1\x1B);b=2;"s},
      {"recursion", "f(){ call f(); } call f();"},
      {"handler recursion", "OnErrorCall h(); h(){ x=1/0; } y=1/0;"},
      {"endless loop", "while(1){ x++; }"},
      {"keywords out of place", "elseif(1){ } case 2: break; default: }"},
      {"empty parts", "(){ }; call (); OnErrorCall(); for(;;){ break; } switch(){ case: }"},
      {"missing arguments", "Int(); Flt(\"a\"); Str(); SetS(); Arg(99);"},
  };
  for (const auto& c : cases) {
    Harness h;
    try {
      if (h.Load(c.script) > 0) h.Run(20000, false);
    } catch (const Exception&) {
      // A library's argument conversion ended a statement: a normal outcome.
    }
    // The engine is still sound afterwards.
    ASSERT_EQ(h.Load("z=1+1;"), 1) << c.what;
    ASSERT_TRUE(h.Run()) << c.what;
    EXPECT_EQ(h.Var("z"), "2") << c.what;
  }
}
