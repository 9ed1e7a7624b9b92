// MemWriteByte over a 64 KiB edit buffer: a script loop writes address after
// address through the program's engine and its five libraries, each write
// followed by the main window's grid refresh. The same loop with MemReadByte
// (no refresh) and with an empty statement give the parts of the cost. Each
// figure is the best of a few rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Kaltover20.h"
#include "app/MainFrm.h"
#include "script/Scriptunit.h"
#include "vcl/Vcl.h"

extern ScrEng TheScrEng;

namespace {

double BestSeconds(const std::string& text, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    TMemoryStream m;
    m.WriteBuffer(text.data(), static_cast<int>(text.size()));
    m.SetPosition(0);
    if (TheScrEng.LoadScript(&m) <= 0) {
      std::fprintf(stderr, "load failed: %s\n", TheScrEng.GetErrorText().c_str());
      std::exit(1);
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (TheScrEng.Step() >= 0) {
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!TheScrEng.GetErrorText().empty()) {
      std::fprintf(stderr, "run failed: %s\n", TheScrEng.GetErrorText().c_str());
      std::exit(1);
    }
    if (s < best) best = s;
  }
  return best;
}

std::string Loop(long n, const std::string& statement) {
  return "i=0;\r\nwhile(i<" + std::to_string(n) + "){\r\n  " + statement + ";\r\n  i++;\r\n}\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 65536;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // A program folder of its own: no INI file, nothing selected; the buffer
  // is made here.
  const auto folder = std::filesystem::temp_directory_path() / ("bench_script_device_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  win32::SetProgramFolder(folder.string());
  vcl::InitApplication(argc, argv);
  CreateForms();
  MainForm->Show();
  Application->ProcessMessages();
  if (!MainForm->AllocateBuffers(65536)) {
    std::fprintf(stderr, "no buffer\n");
    return 1;
  }
  MainForm->RefreshGrid();

  const double empty = BestSeconds(Loop(n, "j=i%65536"), rounds);
  const double reads = BestSeconds(Loop(n, "MemReadByte(i%65536,v)"), rounds);
  const double writes = BestSeconds(Loop(n, "MemWriteByte(i%65536,i)"), rounds);
  std::printf("%ld statements per case on a 64 KiB buffer, best of %d rounds\n", n, rounds);
  std::printf("  %-36s %12.0f statements/s\n", "assignment (the loop alone)", n / empty);
  std::printf("  %-36s %12.0f statements/s\n", "MemReadByte", n / reads);
  std::printf("  %-36s %12.0f statements/s\n", "MemWriteByte (with grid refresh)", n / writes);
  vcl::DoneApplication();
  std::filesystem::remove_all(folder);
  return 0;
}
