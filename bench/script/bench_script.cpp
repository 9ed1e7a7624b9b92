// Statements per second of the script engine beside Lua 5.4 on the same
// loops, measured in one run. The engine is stepped as the script window
// steps it: one Step per statement, the error text looked at and the next
// statement's source line read after each (the window's message pump and
// breakpoint markers are bench_script_run's business). A statement is what
// the engine executes in one step (a loop test, an assignment, an if test, a
// closing brace); Lua's figure is the same count over Lua's time for the
// same loop. Each figure is the best of a few rounds, the engine's and Lua's
// taken in turn so that both see the same machine, and both sides must end
// with the same results.
//
// The loops:
//   count   i++ and s+=i under a while test
//   arith   arithmetic, remainders, a comparison and an if
//   string  s=s+"x" with Len and Mid of the system library (string.len and
//           string.sub in Lua); the text is cut back so it stays short
//   ifelse  an if with an else block
//   elseif  an if, two elseif and an else (in Lua the same tests, as the
//           engine runs them: an elseif is tested after the block before it)
//   call1   a call of a script function, the only one defined
//   call200 the same call with 200 other functions defined before it
//   arrayM  a[i]=i*2 over M elements, then a sum over a[i], repeated so that
//           the loop still makes about the given number of iterations
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "bench/common/BestSeconds.h"
#include "script/Scriptunit.h"
#include "script/SystemFunc.h"
#include "vcl/Classes.h"

namespace {

struct Loop {
  const char* name;
  std::string (*engine)(long n);
  std::string (*lua)(long n, bool locals);
  std::vector<const char*> results;  // variables both sides must agree on
};

std::string N(long n) { return std::to_string(n); }

// Script and Lua functions g0 .. g<count-1> that nothing calls.
std::string EngineFunctions(int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += "g" + std::to_string(k) + "(){ x=1; }\r\n";
  return out;
}
std::string LuaFunctions(int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += "function g" + std::to_string(k) + "() x = 1 end\n";
  return out;
}

std::string EngineCall(long n, int others) {
  return EngineFunctions(others) + "f(){ s+=1; }\r\ni=0; s=0;\r\nwhile(i<" + N(n) + "){\r\n  call f();\r\n  i++;\r\n}\r\n";
}
std::string LuaCall(long n, bool locals, int others) {
  // Functions are globals on both sides: the script looks them up by name.
  return LuaFunctions(others) + "function f() s = s + 1 end\n" + (locals ? "local i = 0\n" : "i = 0\n") +
         "s = 0\nwhile i < " + N(n) + " do\n  f()\n  i = i + 1\nend\nreturn i, s\n";
}

// Rounds of an array of m elements, about n iterations in all.
long Rounds(long n, long m) { return n / m > 0 ? n / m : 1; }
std::string EngineArray(long n, long m) {
  return "r=0; s=0;\r\nwhile(r<" + N(Rounds(n, m)) + "){\r\n  i=0;\r\n  while(i<" + N(m) +
         "){ a[i]=i*2; i++; }\r\n  i=0;\r\n  while(i<" + N(m) + "){ s+=a[i]; i++; }\r\n  r++;\r\n}\r\n";
}
std::string LuaArray(long n, bool locals, long m) {
  // The script's elements are a[0] .. a[m-1]; Lua's table takes the same keys.
  return std::string(locals ? "local r, s, i, a = 0, 0, 0, {}\n" : "r, s, i, a = 0, 0, 0, {}\n") + "while r < " +
         N(Rounds(n, m)) + " do\n  i = 0\n  while i < " + N(m) + " do a[i] = i * 2 i = i + 1 end\n  i = 0\n  while i < " +
         N(m) + " do s = s + a[i] i = i + 1 end\n  r = r + 1\nend\nreturn s, a[" + N(m - 1) + "]\n";
}

const Loop kLoops[] = {
    {"count",
     [](long n) { return "i=0; s=0;\r\nwhile(i<" + N(n) + "){\r\n  i++;\r\n  s+=i;\r\n}\r\n"; },
     [](long n, bool locals) {
       return std::string(locals ? "local i, s = 0, 0\n" : "i, s = 0, 0\n") + "while i < " + N(n) +
              " do\n  i = i + 1\n  s = s + i\nend\nreturn i, s\n";
     },
     {"i", "s"}},
    {"arith",
     [](long n) {
       return "i=0; s=0; c=0;\r\nwhile(i<" + N(n) +
              "){\r\n  s=(s+i*3)%1000;\r\n  t=s%7;\r\n  if(t==3){ c=c+1; }\r\n  i++;\r\n}\r\n";
     },
     [](long n, bool locals) {
       return std::string(locals ? "local i, s, c, t = 0, 0, 0, 0\n" : "i, s, c, t = 0, 0, 0, 0\n") +
              "while i < " + N(n) +
              " do\n  s = (s + i * 3) % 1000\n  t = s % 7\n  if t == 3 then c = c + 1 end\n  i = i + 1\nend\n"
              "return c, s\n";
     },
     {"c", "s"}},
    {"string",
     [](long n) {
       return "s=\"\"; i=0; k=0;\r\nwhile(i<" + N(n) +
              "){\r\n  s=s+\"x\";\r\n  if(Len(s)>=16){ k=k+Len(Mid(s,5,8)); s=Mid(s,9,4); }\r\n  i++;\r\n}\r\n";
     },
     [](long n, bool locals) {
       return std::string(locals ? "local s, i, k = \"\", 0, 0\n" : "s, i, k = \"\", 0, 0\n") + "while i < " +
              N(n) +
              " do\n  s = s .. \"x\"\n"
              "  if string.len(s) >= 16 then k = k + string.len(string.sub(s, 5, 12)) s = string.sub(s, 9, 12) end\n"
              "  i = i + 1\nend\nreturn k, s\n";
     },
     {"k", "s"}},
    {"ifelse",
     [](long n) {
       return "i=0; a=0; b=0;\r\nwhile(i<" + N(n) + "){\r\n  if(i%2==0){ a+=1; } else{ b+=1; }\r\n  i++;\r\n}\r\n";
     },
     [](long n, bool locals) {
       return std::string(locals ? "local i, a, b = 0, 0, 0\n" : "i, a, b = 0, 0, 0\n") + "while i < " + N(n) +
              " do\n  if i % 2 == 0 then a = a + 1 else b = b + 1 end\n  i = i + 1\nend\nreturn a, b\n";
     },
     {"a", "b"}},
    {"elseif",
     [](long n) {
       return "i=0; a=0; b=0; c=0; d=0;\r\nwhile(i<" + N(n) +
              "){\r\n  k=i%4;\r\n  if(k==0){ a+=1; } elseif(k==1){ b+=1; } elseif(k==2){ c+=1; } else{ d+=1; }\r\n"
              "  i++;\r\n}\r\n";
     },
     [](long n, bool locals) {
       return std::string(locals ? "local i, a, b, c, d, k = 0, 0, 0, 0, 0, 0\n" : "i, a, b, c, d, k = 0, 0, 0, 0, 0, 0\n") +
              "while i < " + N(n) +
              " do\n  k = i % 4\n  if k == 0 then a = a + 1 end\n  if k == 1 then b = b + 1 end\n"
              "  if k == 2 then c = c + 1 else d = d + 1 end\n  i = i + 1\nend\nreturn a, b, c, d\n";
     },
     {"a", "b", "c", "d"}},
    {"call1", [](long n) { return EngineCall(n, 0); }, [](long n, bool locals) { return LuaCall(n, locals, 0); },
     {"i", "s"}},
    {"call200", [](long n) { return EngineCall(n, 200); },
     [](long n, bool locals) { return LuaCall(n, locals, 200); }, {"i", "s"}},
    {"array1e3", [](long n) { return EngineArray(n, 1000); },
     [](long n, bool locals) { return LuaArray(n, locals, 1000); }, {"s", "a[999]"}},
    {"array1e5", [](long n) { return EngineArray(n, 100000); },
     [](long n, bool locals) { return LuaArray(n, locals, 100000); }, {"s", "a[99999]"}},
    {"array1e6", [](long n) { return EngineArray(n, 1000000); },
     [](long n, bool locals) { return LuaArray(n, locals, 1000000); }, {"s", "a[999999]"}},
};

// A script value as Lua would print it: strings without their quotes.
std::string Plain(const std::string& v) {
  return v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
}

std::string LuaText(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER && lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
  std::size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return s ? std::string(s, len) : std::string();
}

// One side of a comparison: its best time so far.
struct Side {
  double best = 1e30;
  template <class F>
  void Time(F&& work) {
    const double s = BestSeconds(1, work);
    if (s < best) best = s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* only = argc > 3 ? argv[3] : nullptr;

  ScrEng eng;
  cSystemFunc system(&eng.Equation);
  eng.Equation.AddLibrary(&system);

  std::printf("loops of %ld iterations, best of %d rounds taken in turn; ratio = engine / Lua 5.4 (globals)\n", n,
              rounds);
  std::printf("%-8s %12s %14s %14s %14s %8s\n", "loop", "statements", "engine st/s", "Lua glob st/s",
              "Lua local st/s", "ratio");
  for (const Loop& loop : kLoops) {
    if (only && std::string(only) != loop.name) continue;
    const std::string text = loop.engine(n);
    const int nres = static_cast<int>(loop.results.size());
    lua_State* L[2];
    int chunk[2];
    for (int locals = 0; locals < 2; ++locals) {
      L[locals] = luaL_newstate();
      luaL_openlibs(L[locals]);
      if (luaL_loadstring(L[locals], loop.lua(n, locals != 0).c_str()) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L[locals], -1));
        return 1;
      }
      chunk[locals] = luaL_ref(L[locals], LUA_REGISTRYINDEX);
    }

    long steps = 0;
    Side engine, lua[2];
    std::vector<std::string> luaResults[2];
    for (int r = 0; r < rounds; ++r) {
      engine.Time([&] {
        TMemoryStream m;
        m.WriteBuffer(text.data(), static_cast<int>(text.size()));
        m.SetPosition(0);
        if (eng.LoadScript(&m) <= 0) {
          std::fprintf(stderr, "%s: load failed: %s\n", loop.name, eng.GetErrorText().c_str());
          std::exit(1);
        }
        steps = 0;
        for (;;) {
          const int next = eng.Step();
          ++steps;
          if (!eng.GetErrorText().empty()) {
            std::fprintf(stderr, "%s: %s\n", loop.name, eng.GetErrorText().c_str());
            std::exit(1);
          }
          if (eng.GetSourceLine(next) < 0) break;
        }
      });
      for (int locals = 0; locals < 2; ++locals) {
        lua_State* S = L[locals];
        lua[locals].Time([&] {
          lua_rawgeti(S, LUA_REGISTRYINDEX, chunk[locals]);
          if (lua_pcall(S, 0, nres, 0) != LUA_OK) {
            std::fprintf(stderr, "lua: %s\n", lua_tostring(S, -1));
            std::exit(1);
          }
        });
        luaResults[locals].clear();
        for (int k = 0; k < nres; ++k) luaResults[locals].push_back(LuaText(S, k - nres));
        lua_pop(S, nres);
      }
    }
    for (int locals = 0; locals < 2; ++locals) lua_close(L[locals]);

    std::vector<std::string> engineResults;
    for (const char* v : loop.results) engineResults.push_back(Plain(eng.Equation.GetValue(v)));
    for (int locals = 0; locals < 2; ++locals) {
      if (luaResults[locals] == engineResults) continue;
      std::fprintf(stderr, "%s: results differ from Lua's:", loop.name);
      for (std::size_t k = 0; k < engineResults.size(); ++k)
        std::fprintf(stderr, " %s=%s/%s", loop.results[k], engineResults[k].c_str(), luaResults[locals][k].c_str());
      std::fprintf(stderr, "\n");
      return 1;
    }
    const double rate = steps / engine.best, luaGlobals = steps / lua[0].best, luaLocals = steps / lua[1].best;
    std::printf("%-8s %12ld %14.0f %14.0f %14.0f %8.3f\n", loop.name, steps, rate, luaGlobals, luaLocals,
                rate / luaGlobals);
  }
  return 0;
}
