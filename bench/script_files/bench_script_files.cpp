// Throughput of the system library's text files and output: Gets and Puts
// over a text file of 10 MiB (80-byte lines with CR LF) in MiB per second,
// and Printf lines per second into the script window's output pane. Gets
// and Puts run twice: stepped by a bare loop (the library's own cost) and
// by the script window's run loop, which pumps messages before every
// statement as the program does. Each figure is the best of a few rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/BestSeconds.h"
#include "app/Kaltover20.h"
#include "app/MainFrm.h"
#include "platform/win32/win32.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "script/SystemFunc.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

// Runs a script to its end on an engine of its own.
void RunBare(ScrEng& eng, const std::string& script) {
  TMemoryStream m;
  m.WriteBuffer(script.data(), static_cast<int>(script.size()));
  m.SetPosition(0);
  const int count = eng.LoadScript(&m);
  int pc = 0;
  while (pc >= 0 && pc < count) pc = eng.Step();
  if (!eng.GetErrorText().empty()) std::fprintf(stderr, "script error: %s\n", eng.GetErrorText().c_str());
}

void RunWindow(const std::string& script) {
  ScrForm->Scr->Lines()->SetText(script);
  const AnsiString error = ScrForm->RunScript();
  if (!error.empty()) std::fprintf(stderr, "script error: %s\n", error.c_str());
}

std::string GetsScript(const std::string& path) {
  return "h=ReadOpen(\"" + path + "\");\r\nn=0;\r\nwhile(Gets(h,v)==0){\r\n  n++;\r\n}\r\nClose(h);\r\n";
}

std::string PutsScript(const std::string& path, long lines) {
  return "s=\"" + std::string(78, 'p') + "\"+Chr(10);\r\nh=WriteOpen(\"" + path +
         "\");\r\ni=0;\r\nwhile(i<" + std::to_string(lines) + "){\r\n  Puts(h,s);\r\n  i++;\r\n}\r\nClose(h);\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 10;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const long lines = mib * 1024 * 1024 / 80;

  char pattern[] = "/tmp/bench-script-files-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string in = dir + "/in.txt", out = dir + "/out.txt";
  {
    std::ofstream f(in, std::ios::binary);
    const std::string line = std::string(78, 'g') + "\r\n";
    for (long i = 0; i < lines; ++i) f << line;
  }
  const double bytes = static_cast<double>(lines) * 80.0;
  const double mb = bytes / (1024.0 * 1024.0);

  // Bare stepping.
  {
    ScrEng eng;
    cSystemFunc lib(&eng.Equation);
    eng.Equation.AddLibrary(&lib);
    const double g = BestSeconds(rounds, [&] { RunBare(eng, GetsScript(in)); });
    const double p = BestSeconds(rounds, [&] { RunBare(eng, PutsScript(out, lines)); });
    std::printf("engine loop : Gets %7.2f MiB/s (%ld lines in %.3f s), Puts %7.2f MiB/s (%.3f s)\n", mb / g, lines, g,
                mb / p, p);
    if (std::filesystem::file_size(out) != static_cast<std::uintmax_t>(bytes)) std::fprintf(stderr, "Puts size!\n");
  }

  // The script window.
  win32::SetProgramFolder(dir);
  vcl::InitApplication(argc, argv);
  CreateForms();
  {
    const double g = BestSeconds(rounds, [&] { RunWindow(GetsScript(in)); });
    const double p = BestSeconds(rounds, [&] { RunWindow(PutsScript(out, lines)); });
    std::printf("window loop : Gets %7.2f MiB/s (%.3f s), Puts %7.2f MiB/s (%.3f s)\n", mb / g, g, mb / p, p);
    const long n = 20000;
    const std::string printf = "i=0;\r\nwhile(i<" + std::to_string(n) + "){\r\n  Printf(\"line %d of %s\",i,\"x\");\r\n  i++;\r\n}\r\n";
    const double t = BestSeconds(rounds, [&] { RunWindow(printf); });
    std::printf("Printf      : %9.0f lines/s into Dout (%ld lines in %.3f s, %d lines kept)\n", n / t, n, t,
                ScrForm->Dout->Lines()->Count());
  }
  Application->DestroyComponents();
  vcl::DoneApplication();
  win32::SetProgramFolder("");
  std::filesystem::remove_all(dir);
  return 0;
}
