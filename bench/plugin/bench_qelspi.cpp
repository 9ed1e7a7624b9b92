// Bytes per second of MultiRead, MultiWrite and FastWrite through the whole
// stack (QELSPI.so, the driver, a simulated adapter) at clock scale 0, and
// the requests each page write costs. Each rate is the best of a few rounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/BestSeconds.h"
#include "bench/common/PluginExports.h"
#include "platform/sim/sim.h"
#include "platform/win32/win32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds one function pointer per library export, filled by name through Bind, so each signature
// must match its export; spi{} starts every pointer as null.
struct Spi {
  int (*Init)(const char*);
  int (*SelectDevice)(const char*);
  int (*MultiSetPower)(int, int);
  int (*MultiRead)(int, int, unsigned char*, int);
  int (*MultiWrite)(int, int, const unsigned char*, int);
  int (*MultiWaitDone)(int, int);
  int (*FastWrite)(int, int, const unsigned char*, int);
  int (*SetWriteMode)(int, int);
};


// Stops the process with exit code 1 on the first failure, without freeing the library or powering
// the adapter off.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

// Counts every log entry that is not a control transfer, plus control transfers whose request type
// is 0x40 or 0xC0; other control transfers are not counted.
std::size_t Requests(const std::string& id) {
  std::size_t n = 0;
  for (const auto& e : sim::Log(id))
    n += e.kind != sim::LogEntry::Kind::Control || e.setup.bmRequestType == 0x40 || e.setup.bmRequestType == 0xC0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The scale is set before the rig loads, so every timed step below runs at the same scale.
  win32::clock::SetScale(0);
  win32::SetProgramFolder(KLT_BIN_DIR);

  sim::TestRig rig;
  sim::AdapterSpec adapter;
  adapter.id = "b0";
  adapter.spi = "W25Q80DV";
  rig.Add(adapter);
  std::string error;
  Check(rig.Load(&error), error.c_str());

  // The path is formed by string-literal concatenation, so KLT_BIN_DIR must end in a path
  // separator.
  win32::HMODULE m = win32::LoadLibraryA(KLT_BIN_DIR "QELSPI.so");
  Check(m != nullptr, "load QELSPI.so");
  Spi spi{};
  Bind(m, "Init", spi.Init);
  Bind(m, "SelectDevice", spi.SelectDevice);
  Bind(m, "MultiSetPower", spi.MultiSetPower);
  Bind(m, "MultiRead", spi.MultiRead);
  Bind(m, "MultiWrite", spi.MultiWrite);
  Bind(m, "MultiWaitDone", spi.MultiWaitDone);
  Bind(m, "FastWrite", spi.FastWrite);
  Bind(m, "SetWriteMode", spi.SetWriteMode);

  Check(spi.Init(KLT_BIN_DIR "Device/SPI/Winbond.ini") == 1, "Init");
  Check(spi.SelectDevice("W25Q80DV") == 1, "SelectDevice");
  // Every call uses index 0, the rig's only adapter; these setup calls report success as 1.
  Check(spi.MultiSetPower(0, 1) == 1, "power on");

  // size must equal the simulated chip image, because the final check compares the whole image
  // with data.
  const int size = 1 << 20, page = 256, readSize = 0x8000;
  Bytes data(size);
  // The pattern varies within and across pages: for example, i = 257 gives (1799 + 1) mod 256 = 8.
  for (int i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  Bytes back(size);

  const double read = BestSeconds(rounds, [&] {
    // 32 reads of 32 KiB cover the 1 MiB, and each read must return the full readSize.
    for (int a = 0; a < size; a += readSize) Check(spi.MultiRead(0, a, back.data() + a, readSize) == readSize, "read");
  });

  // Only the first 256 pages are written, because of the per-page pause.
  const int writeBytes = 64 * 1024;  // a part of the chip per round: MultiWrite pauses 20 ms a page
  const double write = BestSeconds(rounds, [&] {
    // Each round starts from an image filled with 0xFF, so every round writes the same starting
    // state.
    sim::FillImage("b0", sim::Bus::SPI, 0xFF);
    for (int a = 0; a < writeBytes; a += page) {
      Check(spi.MultiWrite(0, a, data.data() + a, page) == page, "write");
      spi.MultiWaitDone(0, 3);
    }
  });

  // FastWrite is timed in write mode 1, and that mode stays set until it is reset below.
  Check(spi.SetWriteMode(0, 1) == 1, "write mode 1");
  const double fast = BestSeconds(rounds, [&] {
    sim::FillImage("b0", sim::Bus::SPI, 0xFF);
    for (int a = 0; a < size; a += page) Check(spi.FastWrite(0, a, data.data() + a, page) == page, "fast write");
  });
  // Only the last FastWrite round is verified; it covers all 1 MiB, so the partial MultiWrite
  // rounds leave no trace.
  Check(sim::ReadImage("b0", sim::Bus::SPI) == data, "chip holds the data");

  // Logging starts only after the timed rounds, so its cost does not affect any rate.
  sim::EnableLog("b0");
  sim::FillImage("b0", sim::Bus::SPI, 0xFF);
  sim::ClearLog("b0");
  // This single page goes out while mode 1 is still set; mode 0 is restored before the MultiWrite
  // page is counted.
  spi.FastWrite(0, 0, data.data(), page);
  const std::size_t fastRequests = Requests("b0");
  spi.SetWriteMode(0, 0);
  sim::ClearLog("b0");
  // Uses the second page, so the write lands on memory the FastWrite above did not touch.
  spi.MultiWrite(0, page, data.data() + page, page);
  spi.MultiWaitDone(0, 3);
  const std::size_t writeRequests = Requests("b0");
  sim::EnableLog("b0", false);

  std::printf("W25Q80DV through QELSPI.so, clock scale 0, best of %d\n", rounds);
  // For example, 1048576 bytes read in 0.5 s prints 2.00 MiB/s.
  std::printf("MultiRead  (32 KiB calls)          %8.2f MiB/s\n", size / read / 1048576.0);
  std::printf("MultiWrite + MultiWaitDone (256 B) %8.2f KiB/s\n", writeBytes / write / 1024.0);
  std::printf("FastWrite mode 1 (256 B)           %8.2f MiB/s\n", size / fast / 1048576.0);
  std::printf("requests per 256-byte page: MultiWrite + MultiWaitDone %zu, FastWrite %zu\n", writeRequests,
              fastRequests);
  // The adapter is powered off before the library that drives it is freed.
  spi.MultiSetPower(0, 0);
  win32::FreeLibrary(m);
  return 0;
}
