// A language switch walks the 20 windows and the 82 messages through the INI
// class, one key at a time; this measures what the operator waits for after
// choosing a language (the repaint included), and what writing a file costs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Kaltover20.h"
#include "app/MainFrm.h"
#include "platform/win32/replacing_file.h"
#include "vcl/Forms.h"

namespace {

using Clock = std::chrono::steady_clock;

// best starts at 1e30 so the first Add sets it; the mean is later taken as total / n.
struct Figure {
  double best = 1e30, total = 0;
  int n = 0;
  void Add(double ms) {
    best = std::min(best, ms);
    total += ms;
    ++n;
  }
};

// Pending messages are processed inside the timed span, so queued repaints and updates caused by
// work are counted.
template <class F>
double Milliseconds(F&& work) {
  const auto t0 = Clock::now();
  work();
  Application->ProcessMessages();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  namespace fs = std::filesystem;
  const char* env = std::getenv("KLT_BIN_DIR");
  // The environment variable takes precedence over the built-in default folder.
  const fs::path bin = env ? env : KLT_BIN_DIR_DEFAULT;
  // The process id in the folder name keeps concurrent runs apart, and it lets copy_file below
  // find no file in the way.
  const fs::path folder = fs::temp_directory_path() / ("bench_language_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const char* f : {"Japanese.lng", "English.lng"}) fs::copy_file(bin / f, folder / f);
  win32::SetProgramFolder(folder.string());
  // Japanese checked, so every click below really switches.
  std::FILE* ini = std::fopen(win32::AnsiToUtf8(TMainForm::ProgramIniPath()).c_str(), "wb");
  if (ini) {
    // Japanese starts as the selected language, so the first English click is a real switch.
    std::fputs("[Localize]\r\nLangFile=Japanese.lng\r\n", ini);
    std::fclose(ini);
  }
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  vcl::InitApplication(argc, argv);
  CreateForms();
  MainForm->Show();
  // The initial show and paint finish here, so they do not count toward the first timed click.
  Application->ProcessMessages();

  Figure english, japanese, write;
  for (int r = 0; r < rounds; ++r) {
    // English and Japanese clicks alternate, so each click switches away from the language the
    // previous one chose.
    english.Add(Milliseconds([] { MainForm->mnEnglish->Click(); }));
    japanese.Add(Milliseconds([] { MainForm->mnJapanese->Click(); }));
  }
  const std::string out = win32::Utf8ToAnsi((folder / "out.lng").string());
  // There are a quarter as many write rounds, at least one: for example, 20 rounds give 5 and 3
  // give 1.
  for (int r = 0; r < std::max(1, rounds / 4); ++r) {
    // Removing the file first makes each timed write create a new file, as the row label says.
    fs::remove(folder / "out.lng");
    write.Add(Milliseconds([&] { MainForm->WriteLanguageFile(out); }));
  }
  // The peer: the same bytes put in place by one replacing write.
  std::string bytes;
  {
    std::FILE* f = std::fopen((folder / "out.lng").c_str(), "rb");
    // Reads the out.lng written last; if it cannot be opened, bytes stays empty and the peer
    // writes nothing.
    for (int c; f && (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    if (f) std::fclose(f);
  }
  Figure onePass;
  for (int r = 0; r < std::max(1, rounds / 4); ++r) {
    fs::remove(folder / "peer.lng");
    // Uses the same Milliseconds wrapper, message processing included, so the two figures can be
    // compared.
    onePass.Add(Milliseconds([&] {
      win32::ReplacingFile file;
      if (file.Open((folder / "peer.lng").string())) {
        file.Write(bytes.data(), bytes.size());
        file.Commit(win32::ReplacingFile::Sync::Cached);  // as the profile writes do
      }
    }));
  }
  // Counts newline characters, so a file with no final newline reports one line fewer.
  const auto lines = [&] {
    std::FILE* f = std::fopen((folder / "English.lng").c_str(), "rb");
    int n = 0, c;
    while (f && (c = std::fgetc(f)) != EOF) n += c == '\n';
    if (f) std::fclose(f);
    return n;
  }();

  std::printf("language switch, %d rounds, milliseconds (English.lng: %d lines)\n", rounds, lines);
  std::printf("  %-34s %10s %10s\n", "step", "best", "mean");
  auto row = [](const char* what, const Figure& f) {
    // Dividing by max(1, n) keeps an empty Figure from dividing by zero.
    std::printf("  %-34s %10.2f %10.2f\n", what, f.best, f.total / std::max(1, f.n));
  };
  row("menu: Japanese -> English", english);
  row("menu: English -> Japanese", japanese);
  row("WriteLanguageFile (new file)", write);
  row("one replacing write, same bytes", onePass);
  // Compares the best times; the 1e-6 floor avoids division by zero. For example, 12.0 ms / 0.8 ms
  // prints 15.0.
  std::printf("  WriteLanguageFile / one replacing write: %.1f (%zu bytes)\n", write.best / std::max(1e-6, onePass.best),
              bytes.size());
  vcl::DoneApplication();
  fs::remove_all(folder);
  return 0;
}
