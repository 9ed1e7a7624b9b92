// A script run from the script window pumps the message queue and checks
// its breakpoints before every statement; this measures what that costs
// against the engine stepped on its own, on the same loop script.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Kaltover20.h"
#include "platform/win32/win32.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "vcl/Vcl.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string LoopScript(int iterations) {
  return "i=0;\r\ns=0;\r\nwhile(i<" + std::to_string(iterations) + "){\r\ni=i+1;\r\ns=s+i*2;\r\n}\r\n";
}

// The engine alone: load, then step until the end, as the tests' harness does.
double EngineAlone(const std::string& text, long& statements) {
  ScrEng engine;
  TMemoryStream m;
  m.WriteBuffer(text.data(), static_cast<int>(text.size()));
  m.SetPosition(0);
  const auto start = Clock::now();
  const int count = engine.LoadScript(&m);
  statements = 0;
  int pc = engine.ProgramCounter;
  while (pc >= 0 && pc < count) {
    pc = engine.Step();
    ++statements;
    if (!engine.GetErrorText().empty()) break;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window: Run on the editor's text.
double ThroughTheWindow(const std::string& text) {
  ScrForm->Scr->SetText(text);
  const auto start = Clock::now();
  ScrForm->PlayBtnClick(ScrForm->PlayBtn);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const auto folder = std::filesystem::temp_directory_path() / ("bench_script_run_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  win32::SetProgramFolder(folder.string());
  vcl::InitApplication(argc, argv);
  CreateForms();
  ScrForm->Show();
  Application->ProcessMessages();

  const std::string text = LoopScript(iterations);
  long statements = 0;
  double engine = 1e9, window = 1e9;
  for (int r = 0; r < rounds; ++r) {
    engine = std::min(engine, EngineAlone(text, statements));
    window = std::min(window, ThroughTheWindow(text));
  }
  const bool ended = ScrForm->RunState == 0 && TheScrEng.GetErrorText().empty();
  std::printf("loop of %d iterations, %ld statements, best of %d rounds%s\n", iterations, statements, rounds,
              ended ? "" : " (the window's run did not end cleanly)");
  std::printf("  %-22s %12.0f statements/s  (%.3f s)\n", "engine alone", statements / engine, engine);
  std::printf("  %-22s %12.0f statements/s  (%.3f s)\n", "script window (Run)", statements / window, window);
  std::printf("  window / engine        %12.2f\n", window / engine);
  vcl::DoneApplication();
  std::filesystem::remove_all(folder);
  return ended ? 0 : 1;
}
