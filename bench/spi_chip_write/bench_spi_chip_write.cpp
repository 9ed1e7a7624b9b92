// Whole-chip write of SPI chips through QELSPI.so, the driver and a simulated
// adapter, page by page as the host's write worker does it: MultiWrite of one
// page, then MultiWaitDone with the chip's WriteTime (and a longer second
// wait when that ran out). Runs at the clock scale of the environment;
// KLT_CLOCK_SCALE=1 gives real time. Reports seconds, MiB/s and the
// requests a page costs, and checks that the chip holds the data.
//
//   bench_spi_chip_write [chip [bytes [program folder]]]
//
// chip: W25Q128FV, 25LC1024 or "all" (the default); bytes: how much of each
// chip to write (0 or absent: all of it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/PluginExports.h"
#include "platform/sim/sim.h"
#include "platform/win32/clock.h"
#include "platform/win32/win32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Spi {
  int (*Init)(const char*);
  int (*SelectDevice)(const char*);
  int (*GetWriteTime)();
  int (*MultiSetPower)(int, int);
  int (*MultiWrite)(int, int, const unsigned char*, int);
  int (*MultiWaitDone)(int, int);
  int (*MultiWriteControl)(int, int);
};


void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

std::size_t Requests(const std::string& id) {
  std::size_t n = 0;
  for (const auto& e : sim::Log(id))
    n += e.kind != sim::LogEntry::Kind::Control || e.setup.bmRequestType == 0x40 || e.setup.bmRequestType == 0xC0;
  return n;
}

struct Chip {
  const char* name;
  const char* ini;  // below Device/SPI/
  int size;
  int page;
};

constexpr Chip kChips[] = {
    {"W25Q128FV", "Winbond.ini", 16 << 20, 256},
    {"25LC1024", "Microchip.ini", 128 << 10, 256},
};

// The host's page wait: WriteTime, then ten times that (at least 100 ms).
bool WaitPage(const Spi& spi, int writeTime) {
  if (writeTime == 0) return true;
  if (spi.MultiWaitDone(0, writeTime) != 0) return true;
  return spi.MultiWaitDone(0, std::max(writeTime * 10, 100)) != 0;
}

void Run(const Spi& spi, const std::string& folder, const Chip& chip, int bytes) {
  sim::TestRig rig;
  sim::AdapterSpec adapter;
  adapter.id = "bench";
  adapter.spi = chip.name;
  rig.Add(adapter);
  std::string error;
  Check(rig.Load(&error), error);
  sim::FillImage("bench", sim::Bus::SPI, 0xFF);

  Check(spi.Init((folder + "Device/SPI/" + chip.ini).c_str()) == 1, "Init");
  Check(spi.SelectDevice(chip.name) == 1, std::string("SelectDevice ") + chip.name);
  const int writeTime = spi.GetWriteTime();
  const int size = bytes > 0 ? std::min(bytes, chip.size) : chip.size;
  Bytes data(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 1);

  // As the host starts a write: power, a pause, write enable.
  Check(spi.MultiSetPower(0, 1) == 1, "power on");
  win32::Sleep(50);
  spi.MultiWriteControl(0, 1);

  // The requests of one page, from a page past the first.
  const int sample = std::min(size / chip.page - 1, 1) * chip.page;
  int failures = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const std::int64_t c0 = win32::clock::NowMs();
  std::size_t pageRequests = 0;
  for (int a = 0; a < size; a += chip.page) {
    const int n = std::min(chip.page, size - a);
    if (a == sample) {
      sim::EnableLog("bench");
      sim::ClearLog("bench");
    }
    Check(spi.MultiWrite(0, a, data.data() + a, n) == n, "MultiWrite at " + std::to_string(a));
    if (!WaitPage(spi, writeTime)) ++failures;
    if (a == sample) {
      pageRequests = Requests("bench");
      sim::EnableLog("bench", false);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::int64_t clockMs = win32::clock::NowMs() - c0;
  spi.MultiWriteControl(0, 0);
  spi.MultiSetPower(0, 0);

  const bool holds = sim::ReadImage("bench", sim::Bus::SPI, 0, static_cast<std::size_t>(size)) == data;
  std::printf("%-10s %9d bytes  %9.1f s  %8.4f MiB/s  clock %8.1f s  %3zu requests/page  waits failed %d  %s\n",
              chip.name, size, seconds, size / seconds / 1048576.0, clockMs / 1000.0, pageRequests, failures,
              holds ? "data ok" : "DATA DIFFER");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "all";
  const int bytes = argc > 2 ? std::atoi(argv[2]) : 0;
  std::string folder = argc > 3 ? argv[3] : KLT_BIN_DIR;
  if (folder.back() != '/') folder += '/';
  win32::SetProgramFolder(folder);

  win32::HMODULE m = win32::LoadLibraryA((folder + "QELSPI.so").c_str());
  Check(m != nullptr, "load QELSPI.so from " + folder);
  Spi spi{};
  Bind(m, "Init", spi.Init);
  Bind(m, "SelectDevice", spi.SelectDevice);
  Bind(m, "GetWriteTime", spi.GetWriteTime);
  Bind(m, "MultiSetPower", spi.MultiSetPower);
  Bind(m, "MultiWrite", spi.MultiWrite);
  Bind(m, "MultiWaitDone", spi.MultiWaitDone);
  Bind(m, "MultiWriteControl", spi.MultiWriteControl);

  std::printf("MultiWrite + MultiWaitDone per page through QELSPI.so, clock scale %g\n", win32::clock::Scale());
  bool any = false;
  for (const Chip& chip : kChips) {
    if (which != "all" && which != chip.name) continue;
    any = true;
    Run(spi, folder, chip, bytes);
  }
  Check(any, "unknown chip " + which);
  win32::FreeLibrary(m);
  return 0;
}
