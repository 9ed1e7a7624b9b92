// A whole-chip write and verify through the main window's device
// operations (worker thread, GUI polling, plug-in, driver, simulated chip),
// and where the time goes: in the plug-in's transfers, in its page waits,
// and in the operations' own fixed pauses (the pauses after write enable,
// before the worker starts and after it ended, and the waits after each
// power switch).
//
// Run: <build>/bench/bin/bench_app_ops [case ...]
// Cases: flash16m (W25Q128FV at clock scale 0), eeprom64k, flash1m (at
// scale 1.0, normal and fast-write mode); all when none is named.
#include <unistd.h>

#include <QComboBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Kaltover20.h"
#include "bench/common/MainWindowSteps.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "app/thCWrite.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The plug-in's calls timed on their way through the slots (the worker is
// the only caller while an operation runs).
std::atomic<long long> transferNs{0}, waitNs{0};
TMultiRead realRead;
TMultiWrite realWrite;
TFastWrite realFast;
TMultiWaitDone realWait;

long long Since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
}
int TimedRead(int a, int address, unsigned char* b, int n) {
  const auto t = Clock::now();
  const int r = realRead(a, address, b, n);
  transferNs += Since(t);
  return r;
}
int TimedWrite(int a, int address, const unsigned char* b, int n) {
  const auto t = Clock::now();
  const int r = realWrite(a, address, b, n);
  transferNs += Since(t);
  return r;
}
int TimedFast(int a, int address, const unsigned char* b, int n) {
  const auto t = Clock::now();
  const int r = realFast(a, address, b, n);
  transferNs += Since(t);
  return r;
}
int TimedWait(int a, int timeout) {
  const auto t = Clock::now();
  const int r = realWait(a, timeout);
  waitNs += Since(t);
  return r;
}
void TimeSlots() {
  realRead = MultiRead;
  realWrite = MultiWrite;
  realFast = FastWrite;
  realWait = MultiWaitDone;
  MultiRead = TimedRead;
  MultiWrite = TimedWrite;
  if (FastWrite) FastWrite = TimedFast;
  MultiWaitDone = TimedWait;
}

// The fixed pauses of the operations, in clock milliseconds: power on and
// off wait 50 ms each; a write adds 100 ms after write enable, 100 ms
// before the worker starts and 100 ms after it ended.
constexpr double kWritePausesMs = 50 + 100 + 100 + 100 + 50;
constexpr double kVerifyPausesMs = 50 + 50;

struct Figures {
  double seconds, transfer, wait;
};

Figures Run(TMainForm* form, bool write) {
  transferNs = 0;
  waitNs = 0;
  const auto t = Clock::now();
  const int code = write ? form->DeviceWrite(0, 0, 0) : form->DeviceVerify();
  Figures f{Since(t) / 1e9, transferNs / 1e9, waitNs / 1e9};
  Check(code == 0, write ? "write" : "verify");
  return f;
}

// The same write by the worker alone, powered by hand and polled by a bare
// loop: what the plug-in and the chip cost without the main window's frame.
Figures RunWorkerAlone(TMainForm* form) {
  Check(MultiSetPower(form->CurAdapter, 1) != 0, "power on");
  MultiWriteControl(form->CurAdapter, 1);
  transferNs = 0;
  waitNs = 0;
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  const auto t = Clock::now();
  auto* worker = new thCWrite(true, form->CurAdapter, 0, form->DataBuf.get(), form->DataBufSize, &progress,
                              form->SelDevice.PageSize, &done, form->SelDevice.WriteTime);
  worker->Resume();
  while (!done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Figures f{Since(t) / 1e9, transferNs / 1e9, waitNs / 1e9};
  MultiWriteControl(form->CurAdapter, 0);
  MultiSetPower(form->CurAdapter, 0);
  Check(progress == form->DataBufSize, "worker write");
  return f;
}

void Report(const char* what, int size, double scale, const Figures& f, double pausesMs) {
  const double pauses = scale * pausesMs / 1000;
  std::printf("%-34s %8.2f s %9.0f KiB/s  transfers %5.1f%%  page waits %5.1f%%  fixed pauses %5.1f%%\n", what,
              f.seconds, size / 1024.0 / f.seconds, 100 * f.transfer / f.seconds, 100 * f.wait / f.seconds,
              100 * pauses / f.seconds);
}

struct Case {
  const char* name;
  const char* simChip;
  const char* maker;
  const char* chip;
  double scale;
  bool fastToo;
};

void RunCase(const Case& c) {
  win32::clock::SetScale(c.scale);
  sim::TestRig rig;
  rig.Add({.id = "bench", .spi = c.simChip, .firmware = 0x0300});
  std::string error;
  Check(rig.Load(&error), error.c_str());

  // The windows stay; choosing the type again binds the plug-in afresh for
  // this case's adapter.
  TMainForm* form = MainForm;
  Choose(form->cbPort, "Qel-20");
  Choose(form->cbInterface, "SPI");
  Choose(form->cbVendor, c.maker);
  Choose(form->cbDevice, c.chip);
  const int size = form->DataBufSize;
  Check(size > 0, c.chip);
  TimeSlots();
  std::vector<unsigned char> data(size);
  unsigned x = 1;
  for (auto& b : data) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  std::copy(data.begin(), data.end(), form->DataBuf.get());

  for (int fast = 0; fast <= (c.fastToo ? 1 : 0); ++fast) {
    ProgSetForm->chFastWrite->SetChecked(fast != 0);
    Check(sim::FillImage("bench", sim::Bus::SPI, 0xFF), "erase");
    char label[96];
    if (!fast) {
      std::snprintf(label, sizeof label, "%s %s worker alone", c.name, c.scale == 0 ? "(scale 0)" : "(scale 1)");
      Report(label, size, c.scale, RunWorkerAlone(form), 0);
      Check(sim::FillImage("bench", sim::Bus::SPI, 0xFF), "erase");
    }
    std::snprintf(label, sizeof label, "%s %s write%s", c.name, c.scale == 0 ? "(scale 0)" : "(scale 1)",
                  fast ? " fast" : "");
    Report(label, size, c.scale, Run(form, true), kWritePausesMs);
    Check(sim::ReadImage("bench", sim::Bus::SPI) == std::vector<std::uint8_t>(data.begin(), data.end()),
          "chip holds the data");
    std::snprintf(label, sizeof label, "%s %s verify", c.name, c.scale == 0 ? "(scale 0)" : "(scale 1)");
    if (!fast) Report(label, size, c.scale, Run(form, false), kVerifyPausesMs);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path bin = KLT_BIN_DIR;
  const fs::path folder = MakeSpiProgramFolder(bin, "bench_app_ops");

  int qtArgc = 1;
  vcl::InitApplication(qtArgc, argv);
  Application = new TApplication();
  CreateForms();

  const Case cases[] = {
      {"flash16m W25Q128FV", "W25Q128FV", "Winbond", "W25Q128FV", 0.0, false},
      {"eeprom64k 25LC512", "25LC512", "Microchip", "25LC512", 1.0, true},
      {"flash1m W25Q80DV", "W25Q80DV", "Winbond", "W25Q80DV", 1.0, true},
  };
  for (const Case& c : cases) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::string(c.name).rfind(argv[i], 0) == 0;
    if (wanted) RunCase(c);
  }
  Application->DestroyComponents();
  delete Application;
  Application = nullptr;
  vcl::DoneApplication();
  fs::remove_all(folder);
  return 0;
}
