// Runs one loop of arithmetic, comparison and assignment statements in the
// script engine and in Lua 5.4, and reports statements per second of both.
// A statement is what the engine executes in one step (the loop test, each
// assignment, the if test, the loop's closing brace); Lua's figure is the
// same count over Lua's time for the same loop. Each figure is the best of
// a few rounds, and both loops must end with the same results.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "bench/common/BestSeconds.h"
#include "script/Scriptunit.h"
#include "vcl/Classes.h"

namespace {

std::string EngineScript(long n) {
  return "i=0; s=0; c=0;\r\n"
         "while(i<" + std::to_string(n) + "){\r\n"
         "  s=(s+i*3)%1000;\r\n"
         "  t=s%7;\r\n"
         "  if(t==3){ c=c+1; }\r\n"
         "  i++;\r\n"
         "}\r\n";
}

std::string LuaScript(long n, bool locals) {
  const std::string decl = locals ? "local i, s, c, t = 0, 0, 0, 0\n" : "i, s, c, t = 0, 0, 0, 0\n";
  return decl +
         "while i < " + std::to_string(n) + " do\n"
         "  s = (s + i * 3) % 1000\n"
         "  t = s % 7\n"
         "  if t == 3 then c = c + 1 end\n"
         "  i = i + 1\n"
         "end\n"
         "return c, s\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 300000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  // The engine.
  ScrEng eng;
  const std::string text = EngineScript(n);
  long steps = 0;
  const double engineSec = BestSeconds(rounds, [&] {
    TMemoryStream m;
    m.WriteBuffer(text.data(), static_cast<int>(text.size()));
    m.SetPosition(0);
    if (eng.LoadScript(&m) <= 0) {
      std::fprintf(stderr, "load failed: %s\n", eng.GetErrorText().c_str());
      std::exit(1);
    }
    steps = 0;
    while (eng.Step() >= 0) ++steps;
    ++steps;  // the last step returned -1
  });
  const std::string engineC = eng.Equation.GetValue("c"), engineS = eng.Equation.GetValue("s");

  // Lua with globals (like the engine's variables) and with locals.
  double luaSec[2] = {0, 0};
  long long luaC[2] = {0, 0}, luaS[2] = {0, 0};
  for (int locals = 0; locals < 2; ++locals) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, LuaScript(n, locals != 0).c_str()) != LUA_OK) {
      std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
      return 1;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    luaSec[locals] = BestSeconds(rounds, [&] {
      lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
      if (lua_pcall(L, 0, 2, 0) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        std::exit(1);
      }
      luaC[locals] = lua_tointeger(L, -2);
      luaS[locals] = lua_tointeger(L, -1);
      lua_pop(L, 2);
    });
    lua_close(L);
  }

  for (int k = 0; k < 2; ++k) {
    if (std::to_string(luaC[k]) != engineC || std::to_string(luaS[k]) != engineS) {
      std::fprintf(stderr, "results differ: engine c=%s s=%s, lua c=%lld s=%lld\n", engineC.c_str(),
                   engineS.c_str(), luaC[k], luaS[k]);
      return 1;
    }
  }

  const double engineRate = steps / engineSec;
  std::printf("loop of %ld iterations, %ld statements, best of %d rounds\n", n, steps, rounds);
  std::printf("%-22s %10.3f s %14.0f statements/s\n", "script engine", engineSec, engineRate);
  const char* names[2] = {"Lua 5.4 (globals)", "Lua 5.4 (locals)"};
  for (int k = 0; k < 2; ++k) {
    const double rate = steps / luaSec[k];
    std::printf("%-22s %10.3f s %14.0f statements/s   Lua/engine %.1f\n", names[k], luaSec[k], rate,
                rate / engineRate);
  }
  return 0;
}
