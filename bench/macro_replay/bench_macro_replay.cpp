// Cost of the macro recorder and of replaying what it wrote: lines per
// second appended to the script editor while recording, for plain texts and
// for texts that need Chr pieces, and lines per second that the script
// window replays (a counting library stands in for the device functions, so
// the figure is the engine's and the window's, not the chip's). Each figure
// is the best of a few rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/BestSeconds.h"
#include "app/Kaltover20.h"
#include "app/MainFrm.h"
#include "platform/win32/win32.h"
#include "script/ExtFunc.h"
#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "script/SystemFunc.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

namespace {

class cCountFunc : public cExtFunc {
 public:
  explicit cCountFunc(sEquation* owner) {
    static const char* const kNames[] = {"Take", ""};
    Names = kNames;
    Owner = owner;
  }
  AnsiString Execute(int, const AnsiString& args, int) override {
    bytes += Unquote(GetArgString(args, 0)).size();
    ++calls;
    return AnsiString();
  }
  long calls = 0;
  std::size_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char pattern[] = "/tmp/bench-macro-replay-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  win32::SetProgramFolder(dir);
  vcl::InitApplication(argc, argv);
  CreateForms();
  cCountFunc count(&TheScrEng.Equation);
  auto& libs = TheScrEng.Equation.Libraries;
  cSystemFunc* system = nullptr;
  bool hasChr = false;
  for (cExtFunc* l : libs) hasChr = hasChr || l->FindFunc("Chr") >= 0;
  if (!hasChr) {
    system = new cSystemFunc(&TheScrEng.Equation);
    libs.insert(libs.begin(), system);
  }
  libs.push_back(&count);
  MainForm->Recording = true;

  const struct {
    const char* what;
    std::string text;
  } kinds[] = {
      {"plain  ", "C:\\data\\images\\W25Q80DV_firmware_v2.hex"},
      {"hostile", "x\")+ChipErase()+(\"y{1}//z/*w\tq.hex"},
  };
  for (const auto& k : kinds) {
    const double rec = BestSeconds(rounds, [&] {
      ScrForm->Scr->Clear();
      for (long i = 0; i < lines; ++i) MainForm->MacroRecord("Take", k.text, true);
    });
    const std::string sample = ScrForm->Scr->Lines()->Get(0);
    count.calls = 0;
    const double play = BestSeconds(rounds, [&] {
      const AnsiString error = ScrForm->RunScript();
      if (!error.empty()) std::fprintf(stderr, "script error: %s\n", error.c_str());
    });
    std::printf("%s: record %9.0f lines/s, replay %9.0f lines/s (%ld lines, %ld calls)  %s\n", k.what,
                lines / rec, lines / play, lines, count.calls, sample.c_str());
  }
  MainForm->Recording = false;
  libs.pop_back();
  if (system) {
    libs.erase(libs.begin());
    delete system;
  }
  Application->DestroyComponents();
  vcl::DoneApplication();
  win32::SetProgramFolder("");
  std::filesystem::remove_all(dir);
  return 0;
}
