// What replaying a recorded session costs beyond the session itself: the
// operator's commands (chip selection, Load, Program, Save) run from the
// main window, recorded once, and the recorded script run by a macro
// button, both on a simulated SPI EEPROM at clock scale 1.0, so the chip's
// own times weigh as they do on a bench. Each figure is the best of a few
// rounds; every round starts from an erased chip and another chip chosen.
#include <unistd.h>

#include <QComboBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Kaltover20.h"
#include "bench/common/MainWindowSteps.h"
#include "app/MainFrm.h"
#include "bench/common/BestSeconds.h"
#include "platform/sim/sim.h"
#include "script/ScrFrm.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const char* chip = argc > 1 ? argv[1] : "25LC640A";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path bin = KLT_BIN_DIR;
  const fs::path folder = MakeSpiProgramFolder(bin, "bench_macro_session");

  win32::clock::SetScale(1.0);
  sim::TestRig rig;
  rig.Add({.id = "bench", .spi = chip, .firmware = 0x0300});
  std::string error;
  Check(rig.Load(&error), error);

  int qtArgc = 1;
  vcl::InitApplication(qtArgc, argv);
  Application = new TApplication();
  CreateForms();
  TMainForm* form = MainForm;

  // The data file: a whole chip of a pattern, written once the size is known.
  ChooseSpiChip(form, "Microchip", chip);
  const int size = form->DataBufSize;
  Check(size > 0, chip);
  std::vector<unsigned char> image(size);
  unsigned x = 7;
  for (auto& b : image) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  const fs::path data = folder / "image.bin";
  const fs::path saved = folder / "saved.bin";
  {
    std::ofstream out(data, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), size);
  }
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::OpenFile)
      static_cast<TOpenDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(data.string()));
    if (r.kind == vcl::DialogRequest::SaveFile)
      static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(saved.string()));
    return 1;
  });

  // Before each round: an erased chip, an empty buffer and another chip
  // chosen, so the session's selection does real work.
  const auto reset = [&] {
    Check(sim::FillImage("bench", sim::Bus::SPI, 0xFF), "erase");
    Choose(form->cbDevice, form->cbDevice->Items()->Get(0).c_str());
    fs::remove(saved);
  };
  const auto session = [&] {
    Choose(form->cbVendor, "Microchip");
    Choose(form->cbDevice, chip);
    form->OpenClick(form->mnOpen);
    form->ProgramClick(form->tbProgram);
    form->SaveClick(form->mnSave);
  };
  const auto checkResult = [&](const char* what) {
    Check(sim::ReadImage("bench", sim::Bus::SPI) == std::vector<std::uint8_t>(image.begin(), image.end()),
          std::string(what) + ": the chip holds the file");
    Check(fs::exists(saved) && fs::file_size(saved) == static_cast<std::uintmax_t>(size),
          std::string(what) + ": the buffer was saved");
  };

  // Recorded once.
  reset();
  form->mnMRecClick(form->mnMRec);
  ScrForm->Scr->Clear();
  session();
  form->mnMRecClick(form->mnMRec);
  checkResult("recording");
  const int recorded = ScrForm->Scr->Lines()->Count();
  const fs::path script = folder / "session.scp";
  ScrForm->Scr->Lines()->SaveToFile(win32::Utf8ToAnsi(script.string()));
  ScrForm->Close();
  form->SetMacroButton(0, "session", win32::Utf8ToAnsi(script.string()), false);

  double window = 1e30, replay = 1e30;
  for (int r = 0; r < rounds; ++r) {
    reset();
    window = std::min(window, BestSeconds(1, session));
    checkResult("window");
    reset();
    replay = std::min(replay, BestSeconds(1, [&] { form->MBtnClick(form->MBtn1); }));
    checkResult("replay");
  }
  std::printf("%s (%d bytes), clock scale 1.0, best of %d rounds, %d recorded lines\n", chip, size, rounds,
              recorded);
  for (int i = 0; i < recorded; ++i) std::printf("    %s\n", win32::AnsiToUtf8(ScrForm->Scr->Lines()->Get(i)).c_str());
  std::printf("  from the window  %8.3f s\n", window);
  std::printf("  macro replay     %8.3f s  (%+.2f%%)\n", replay, 100 * (replay - window) / window);

  Application->DestroyComponents();
  delete Application;
  Application = nullptr;
  vcl::DoneApplication();
  fs::remove_all(folder);
  return 0;
}
