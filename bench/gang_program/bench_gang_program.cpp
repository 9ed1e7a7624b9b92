// Gang Program on ten adapters against one: every slot's transfers overlap,
// so ten chips should take about as long as one. Reports the wall time of
// each, their ratio (goal: at most 1.15) and the share of the wall time the
// GUI thread spent on the processor (polling, displays, message pump).
//
// Run: <build>/bench/bin/bench_gang_program [rounds]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Kaltover20.h"
#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/ProgSetFrm.h"
#include "bench/common/MainWindowSteps.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;

namespace {

// Reads only the calling thread's CPU clock, so processor time spent by other threads is not
// counted; the seconds and nanoseconds are combined into one double.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Figures {
  // wall starts at 1e30 so the first round always replaces it; gui is the CPU time of the round
  // with the smallest wall time, not a separate minimum.
  double wall = 1e30, gui = 0;
};

// The rig setup and every image fill or read must use these same ids, gang0 to gang9.
std::string Id(int i) { return "gang" + std::to_string(i); }

Figures RunProgram(int adapters, int rounds, const std::vector<std::uint8_t>& data) {
  TMWriteForm* gang = MWriteForm;
  Figures best;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < 10; ++i) {
      // All ten chips are zero-filled each round, even unticked ones, so a chip can only match the
      // random data if this round wrote it.
      Check(sim::FillImage(Id(i), sim::Bus::SPI, 0x00), "fill");
      // Ticks the first adapters boxes: for example, 1 ticks only box 0 and 10 ticks all of them.
      gang->CheckBox[i]->SetChecked(i < adapters);
    }
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    // Only this call is timed, so the slot checks below fail if work is still running when it
    // returns.
    gang->ProgBtnClick(gang->ProgBtn);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuSeconds() - cpu0;
    for (int i = 0; i < adapters; ++i) {
      Check(slotError[i] == 0, "slot " + std::to_string(i) + " failed");
      Check(sim::ReadImage(Id(i), sim::Bus::SPI) == data, "chip " + std::to_string(i) + " holds the data");
    }
    // A later round that ties the best is ignored, so the earlier one is kept.
    if (wall < best.wall) best = {wall, cpu};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A zero, negative or non-numeric argument gives 1 round through max; with no argument, 2 rounds
  // run.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const fs::path folder = MakeSpiProgramFolder(KLT_BIN_DIR, "bench_gang_program");
  // A scale of 1.0 keeps the simulated chip times at their real length, which the 10/1 ratio
  // depends on.
  win32::clock::SetScale(1.0);
  sim::TestRig rig;
  for (int i = 0; i < 10; ++i) rig.Add({.id = Id(i), .spi = "25LC512", .nickname = "G" + std::to_string(i)});
  std::string error;
  Check(rig.Load(&error), error);

  int qtArgc = 1;
  // qtArgc is 1, so the toolkit sees only the program name and not the rounds argument.
  vcl::InitApplication(qtArgc, argv);
  Application = new TApplication();
  CreateForms();
  TMainForm* form = MainForm;
  ChooseSpiChip(form, "Microchip", "25LC512");
  // The data vector and the chip comparison both assume this 65536-byte size.
  Check(form->DataBufSize == 65536, "64 KiB chip");
  std::vector<std::uint8_t> data(65536);
  unsigned x = 1;
  // A fixed seed gives the same bytes on every run.
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  std::copy(data.begin(), data.end(), form->DataBuf.get());
  ProgSetForm->chErase->SetChecked(true);
  ProgSetForm->chBlankCheck->SetChecked(true);
  ProgSetForm->chWrite->SetChecked(true);
  ProgSetForm->chVerify->SetChecked(true);
  // Serial numbers are off, so every chip receives identical bytes, which the ReadImage comparison
  // requires.
  ProgSetForm->chSerialNo->SetChecked(false);
  form->mnMWriteClick(nullptr);
  for (int i = 0; i < 10; ++i) Check(MWriteForm->CheckBox[i]->Enabled(), "adapter " + std::to_string(i) + " active");

  const Figures one = RunProgram(1, rounds, data);
  const Figures ten = RunProgram(10, rounds, data);
  std::printf("gang Program 25LC512 64 KiB, clock scale 1.0, best of %d\n", rounds);
  // The GUI share is CPU time over wall time: for example, 0.3 s over 6.0 s prints 5.0%.
  std::printf("  1 adapter   %7.2f s wall  GUI thread %5.1f%%\n", one.wall, 100 * one.gui / one.wall);
  std::printf(" 10 adapters  %7.2f s wall  GUI thread %5.1f%%\n", ten.wall, 100 * ten.gui / ten.wall);
  // For example, 6.6 s / 6.0 s gives 1.100, which meets the goal.
  std::printf("  ratio 10/1  %7.3f (goal <= 1.15)\n", ten.wall / one.wall);

  MWriteForm->OkBtn->Click();
  Application->DestroyComponents();
  delete Application;
  Application = nullptr;
  vcl::DoneApplication();
  fs::remove_all(folder);
  return 0;
}
