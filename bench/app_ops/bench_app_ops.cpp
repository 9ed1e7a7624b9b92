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
// flash16m also holds erase + write + verify, in normal and fast mode,
// against flashrom's dummy programmer writing the same data, with the
// context switches per adapter request, and runs the write again with two
// busy loops on the bench's two cores.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
#include "bench/common/Flashrom.h"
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
  double clockSeconds = 0;  // how far the process clock went: at scale 0, the simulated adapter's time
};

Figures Run(TMainForm* form, bool write) {
  transferNs = 0;
  waitNs = 0;
  const std::int64_t clock0 = win32::clock::NowMs();
  const auto t = Clock::now();
  const int code = write ? form->DeviceWrite(0, 0, 0) : form->DeviceVerify();
  Figures f{Since(t) / 1e9, transferNs / 1e9, waitNs / 1e9, (win32::clock::NowMs() - clock0) / 1000.0};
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
  std::printf("%-34s %8.2f s %9.0f KiB/s  transfers %5.1f%%  page waits %5.1f%%  fixed pauses %5.1f%%", what,
              f.seconds, size / 1024.0 / f.seconds, 100 * f.transfer / f.seconds, 100 * f.wait / f.seconds,
              100 * pauses / f.seconds);
  if (scale == 0 && f.clockSeconds > 0) std::printf("  adapter about %.0f s", f.clockSeconds);
  std::printf("\n");
}

struct Case {
  const char* name;
  const char* simChip;
  const char* maker;
  const char* chip;
  double scale;
  bool fastToo;
  bool againstFlashrom;
};

// Context switches of the process and requests that reached the adapter.
struct Usage {
  long long switches = 0, requests = 0;
  static Usage Now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    sim::AdapterState state;
    Check(sim::GetState("bench", &state), "adapter state");
    return {r.ru_nvcsw + r.ru_nivcsw, static_cast<long long>(state.requests)};
  }
  double PerRequest(const Usage& before) const {
    return requests > before.requests ? double(switches - before.switches) / double(requests - before.requests) : 0;
  }
};

// Erase, write and verify as an operator runs them, on a chip holding other
// data, best of rounds; what the clock advanced meanwhile is the time the
// simulated adapter would have taken.
struct Sequence {
  double seconds = 1e30, clockSeconds = 0, switchesPerRequest = 0;
};
Sequence EraseWriteVerify(TMainForm* form, int rounds) {
  Sequence best;
  for (int r = 0; r < rounds; ++r) {
    Check(sim::FillImage("bench", sim::Bus::SPI, 0x00), "old data");
    const Usage before = Usage::Now();
    const std::int64_t clock0 = win32::clock::NowMs();
    const auto t = Clock::now();
    Check(form->DeviceErase(form->CurAdapter) == 0, "erase");
    Check(form->DeviceWrite(0, 0, 0) == 0, "write");
    Check(form->DeviceVerify() == 0, "verify");
    const double seconds = Since(t) / 1e9;
    if (seconds < best.seconds)
      best = {seconds, (win32::clock::NowMs() - clock0) / 1000.0, Usage::Now().PerRequest(before)};
  }
  return best;
}

void CompareWithFlashrom(TMainForm* form, const std::vector<unsigned char>& data, const std::string& dir) {
  constexpr int kRounds = 3;
  Sequence modes[2];
  for (int fast = 0; fast <= 1; ++fast) {
    ProgSetForm->chFastWrite->SetChecked(fast != 0);
    modes[fast] = EraseWriteVerify(form, kRounds);
  }
  ProgSetForm->chFastWrite->SetChecked(false);
  const flashrom::Times fr = flashrom::Time(dir, flashrom::Bytes(data.begin(), data.end()), 0x00, true, kRounds);
  std::printf("erase + write + verify, best of %d (clock scale 0; the clock's advance estimates the adapter):\n",
              kRounds);
  for (int fast = 0; fast <= 1; ++fast)
    std::printf("  %-32s %8.2f s  %6.4f context switches per request  adapter about %6.0f s\n",
                fast ? "main window, fast write" : "main window, normal write", modes[fast].seconds,
                modes[fast].switchesPerRequest, modes[fast].clockSeconds);
  if (!fr.ok) {
    std::printf("  flashrom: not available or failed\n");
    return;
  }
  std::printf("  %-32s %8.2f s\n", "flashrom -w (dummy W25Q128FV)", fr.write);
  std::printf("  ratio to flashrom: normal %.2f (at most 1), fast %.2f (at most 0.5)\n", modes[0].seconds / fr.write,
              modes[1].seconds / fr.write);
}

// Gives every thread of the process the mask (a thread started later
// inherits its starter's).
bool PinProcess(const cpu_set_t& mask) {
  bool ok = true;
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    ok = sched_setaffinity(std::stoi(task.path().filename().string()), sizeof mask, &mask) == 0 && ok;
  return ok;
}

// The normal write alone with the process on two cores, idle and then with
// two busy loops pinned to the same two cores.
void WriteUnderLoad(TMainForm* form) {
  cpu_set_t all;
  CPU_ZERO(&all);
  Check(sched_getaffinity(0, sizeof all, &all) == 0, "affinity");
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
  Check(PinProcess(two), "pin");
  const int pages = form->DataBufSize / std::max(1, form->SelDevice.PageSize);
  auto write = [&] {
    Check(sim::FillImage("bench", sim::Bus::SPI, 0xFF), "erase");
    const auto t = Clock::now();
    Check(form->DeviceWrite(0, 0, 0) == 0, "write");
    return Since(t) / 1e9;
  };
  const double idle = write();
  pid_t loops[2];
  for (pid_t& pid : loops) {
    pid = fork();
    if (pid == 0) {
      sched_setaffinity(0, sizeof two, &two);
      // The empty asm keeps the compiler from dropping the loop.
      for (unsigned long spin = 0;; ++spin) asm volatile("" : "+r"(spin));
    }
  }
  const double loaded = write();
  for (pid_t pid : loops) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  Check(PinProcess(all), "unpin");
  std::printf("normal write on two cores: idle %.2f s (%.3f ms per page), with two busy loops %.2f s (%.3f ms per "
              "page), ratio %.2f (at most 3)\n",
              idle, 1000 * idle / pages, loaded, 1000 * loaded / pages, loaded / idle);
}

void RunCase(const Case& c) {
  win32::clock::SetScale(c.scale);
  sim::TestRig rig;
  rig.Add({.id = "bench", .spi = c.simChip, .firmware = 0x0300});
  std::string error;
  Check(rig.Load(&error), error.c_str());

  // The windows stay; choosing the type again binds the plug-in afresh for
  // this case's adapter.
  TMainForm* form = MainForm;
  ChooseSpiChip(form, c.maker, c.chip);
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
  if (c.againstFlashrom) {
    CompareWithFlashrom(form, data, rig.Folder());
    WriteUnderLoad(form);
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
      {"flash16m W25Q128FV", "W25Q128FV", "Winbond", "W25Q128FV", 0.0, true, true},
      {"eeprom64k 25LC512", "25LC512", "Microchip", "25LC512", 1.0, true, false},
      {"flash1m W25Q80DV", "W25Q80DV", "Winbond", "W25Q80DV", 1.0, true, false},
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
