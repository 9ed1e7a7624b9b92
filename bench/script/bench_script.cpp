// Statements per second of the script engine beside Lua 5.4 on the same
// loops, measured in one run. The engine is stepped as the script window
// steps it: one Step per statement, the error text looked at and the next
// statement's source line read after each (the window's message pump and
// breakpoint markers are bench_script_run's business). A statement is what
// the engine executes in one step (a loop test, an assignment, an if test, a
// closing brace); Lua's figure is the same count over Lua's time for the
// same loop. Each figure is the best of a few rounds, the engine's and Lua's
// taken in turn so that both see the same machine, and both sides must end
// with the same results. Before the timing, each loop runs once more on each
// side in a child of the untouched program, for the rise of its peak
// resident size.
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
//   spreadM the same with the elements a[i*1000]
//   doubling the same with the 31 elements a[1<<i], indexes 1 to 2^30
//   strideM the same with the elements a[i*172933]
//   fib1e5  the same with the elements a[i*102334155]
//   missing1e5  the elements of stride1e5, and a sum over as many elements
//           of the same stride that do not exist
//   reverse1e5  the elements of array1e5 made from the top down
// "x dense" is a sparse loop's rate over that of the dense loop of as many
// elements (array31 for doubling).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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
  std::function<std::string(long n)> engine;
  std::function<std::string(long n, bool locals)> lua;
  std::vector<std::string> results;  // variables both sides must agree on
  const char* dense = nullptr;       // the dense loop of as many elements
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

// Rounds of an array of m elements, about n iterations in all; element i is
// a[index], index an expression of i that both languages read alike.
long Rounds(long n, long m) { return n / m > 0 ? n / m : 1; }
// The sum reads a[read], which is a[index] unless it names elements that
// do not exist (0 in the script, nil in Lua).
std::string EngineArray(long n, long m, const std::string& index, const std::string& read) {
  return "r=0; s=0;\r\nwhile(r<" + N(Rounds(n, m)) + "){\r\n  i=0;\r\n  while(i<" + N(m) + "){ a[" + index +
         "]=i*2; i++; }\r\n  i=0;\r\n  while(i<" + N(m) + "){ s+=a[" + read + "]; i++; }\r\n  r++;\r\n}\r\n";
}
std::string LuaArray(long n, bool locals, long m, const std::string& index, const std::string& read, long long last) {
  // The script's elements are a[index] for i = 0 .. m-1; Lua's table takes the same keys.
  const std::string sum = read == index ? "a[" + read + "]" : "(a[" + read + "] or 0)";
  return std::string(locals ? "local r, s, i, a = 0, 0, 0, {}\n" : "r, s, i, a = 0, 0, 0, {}\n") + "while r < " +
         N(Rounds(n, m)) + " do\n  i = 0\n  while i < " + N(m) + " do a[" + index + "] = i * 2 i = i + 1 end\n" +
         "  i = 0\n  while i < " + N(m) + " do s = s + " + sum + " i = i + 1 end\n  r = r + 1\nend\n" +
         "return s, a[" + std::to_string(last) + "]\n";
}
// The loop over m elements a[index]; last is the last one's index.
Loop ArrayLoop(const char* name, long m, const char* index, long long last, const char* dense = nullptr,
               const char* read = nullptr) {
  const std::string sum = read ? read : index;
  return {name, [=](long n) { return EngineArray(n, m, index, sum); },
          [=](long n, bool locals) { return LuaArray(n, locals, m, index, sum, last); },
          {"s", "a[" + std::to_string(last) + "]"}, dense};
}

const std::vector<Loop> kLoops = {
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
    ArrayLoop("array31", 31, "i", 30),
    ArrayLoop("array1e3", 1000, "i", 999),
    ArrayLoop("array1e5", 100000, "i", 99999),
    ArrayLoop("array1e6", 1000000, "i", 999999),
    ArrayLoop("array2e6", 2000000, "i", 1999999),
    ArrayLoop("doubling", 31, "1<<i", 1LL << 30, "array31"),
    ArrayLoop("spread1e5", 100000, "i*1000", 99999000LL, "array1e5"),
    ArrayLoop("spread2e6", 2000000, "i*1000", 1999999000LL, "array2e6"),
    // 172933 is a bucket count of the standard library's hash tables: a hash
    // that keeps the index as it is puts every such element in one bucket.
    ArrayLoop("stride1e5", 100000, "i*172933", 99999LL * 172933, "array1e5"),
    ArrayLoop("stride1e6", 1000000, "i*172933", 999999LL * 172933, "array1e6"),
    // A Fibonacci number: a multiply by the golden ratio alone, taking the
    // high bits, puts its multiples next to one another.
    ArrayLoop("fib1e5", 100000, "i*102334155", 99999LL * 102334155, "array1e5"),
    ArrayLoop("missing1e5", 100000, "i*172933", 99999LL * 172933, "array1e5", "i*172933+17293300000"),
    ArrayLoop("reverse1e5", 100000, "99999-i", 99999, "array1e5"),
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

// Runs a loaded script to its end as the window steps it; the statement count.
long RunEngine(ScrEng& eng, const Loop& loop, const std::string& text) {
  TMemoryStream m;
  m.WriteBuffer(text.data(), static_cast<int>(text.size()));
  m.SetPosition(0);
  if (eng.LoadScript(&m) <= 0) {
    std::fprintf(stderr, "%s: load failed: %s\n", loop.name, eng.GetErrorText().c_str());
    std::exit(1);
  }
  long steps = 0;
  for (;;) {
    const int next = eng.Step();
    ++steps;
    if (!eng.GetErrorText().empty()) {
      std::fprintf(stderr, "%s: %s\n", loop.name, eng.GetErrorText().c_str());
      std::exit(1);
    }
    if (eng.GetSourceLine(next) < 0) return steps;
  }
}

lua_State* LuaChunk(const std::string& text, int& chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, text.c_str()) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
  chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  return L;
}

void RunLua(lua_State* L, int chunk, int nres) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
  if (lua_pcall(L, 0, nres, 0) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
}

// The peak resident size in KiB since the last reset (which lowers it to the
// present size).
long PeakKiB(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The rise of the peak resident size while work runs, in MiB, measured in a
// child so that nothing run before it lends it memory; -1 when it failed.
double PeakRise(const std::function<void()>& work) {
  int answer[2];
  if (::pipe(answer) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    const long before = PeakKiB(true);
    work();
    const double rise = (PeakKiB(false) - before) / 1024.0;
    ::_exit(::write(answer[1], &rise, sizeof rise) == sizeof rise ? 0 : 1);
  }
  ::close(answer[1]);
  double rise = -1;
  if (child < 0 || ::read(answer[0], &rise, sizeof rise) != sizeof rise) rise = -1;
  ::close(answer[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return rise;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // The loops to run, by name, separated by commas; all when none is given.
  const std::string only = argc > 3 ? "," + std::string(argv[3]) + "," : "";
  const auto skip = [&](const Loop& loop) {
    return !only.empty() && only.find("," + std::string(loop.name) + ",") == std::string::npos;
  };

  ScrEng eng;
  cSystemFunc system(&eng.Equation);
  eng.Equation.AddLibrary(&system);

  // Memory first, while this process has run nothing.
  std::vector<std::pair<double, double>> peaks;
  for (const Loop& loop : kLoops) {
    if (skip(loop)) continue;
    const double engine = PeakRise([&] { RunEngine(eng, loop, loop.engine(n)); });
    const double lua = PeakRise([&] {
      int chunk = 0;
      lua_State* L = LuaChunk(loop.lua(n, false), chunk);
      RunLua(L, chunk, static_cast<int>(loop.results.size()));
    });
    peaks.emplace_back(engine, lua);
  }

  std::printf("loops of %ld iterations, best of %d rounds taken in turn; ratio = engine / Lua 5.4 (globals);\n"
              "MiB = rise of the peak resident size over one run (-1: failed)\n",
              n, rounds);
  std::printf("%-9s %12s %14s %14s %14s %8s %8s %10s %10s\n", "loop", "statements", "engine st/s", "Lua glob st/s",
              "Lua local st/s", "ratio", "x dense", "engine MiB", "Lua MiB");
  std::vector<std::pair<std::string, double>> rates;
  std::size_t done = 0;
  for (const Loop& loop : kLoops) {
    if (skip(loop)) continue;
    const std::string text = loop.engine(n);
    const int nres = static_cast<int>(loop.results.size());
    lua_State* L[2];
    int chunk[2];
    for (int locals = 0; locals < 2; ++locals) L[locals] = LuaChunk(loop.lua(n, locals != 0), chunk[locals]);

    long steps = 0;
    Side engine, lua[2];
    std::vector<std::string> luaResults[2];
    for (int r = 0; r < rounds; ++r) {
      engine.Time([&] { steps = RunEngine(eng, loop, text); });
      for (int locals = 0; locals < 2; ++locals) {
        lua_State* S = L[locals];
        lua[locals].Time([&] { RunLua(S, chunk[locals], nres); });
        luaResults[locals].clear();
        for (int k = 0; k < nres; ++k) luaResults[locals].push_back(LuaText(S, k - nres));
        lua_pop(S, nres);
      }
    }
    for (int locals = 0; locals < 2; ++locals) lua_close(L[locals]);

    std::vector<std::string> engineResults;
    for (const std::string& v : loop.results) engineResults.push_back(Plain(eng.Equation.GetValue(v)));
    for (int locals = 0; locals < 2; ++locals) {
      if (luaResults[locals] == engineResults) continue;
      std::fprintf(stderr, "%s: results differ from Lua's:", loop.name);
      for (std::size_t k = 0; k < engineResults.size(); ++k)
        std::fprintf(stderr, " %s=%s/%s", loop.results[k].c_str(), engineResults[k].c_str(),
                     luaResults[locals][k].c_str());
      std::fprintf(stderr, "\n");
      return 1;
    }
    const double rate = steps / engine.best, luaGlobals = steps / lua[0].best, luaLocals = steps / lua[1].best;
    rates.emplace_back(loop.name, rate);
    char dense[16] = "-";
    for (const auto& [name, r] : rates)
      if (loop.dense && name == loop.dense) std::snprintf(dense, sizeof dense, "%.3f", rate / r);
    std::printf("%-9s %12ld %14.0f %14.0f %14.0f %8.3f %8s %10.1f %10.1f\n", loop.name, steps, rate, luaGlobals,
                luaLocals, rate / luaGlobals, dense, peaks[done].first, peaks[done].second);
    ++done;
  }
  return 0;
}
