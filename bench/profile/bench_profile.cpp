// Time and peak memory of the INI reader on large files: the device list of
// a device file with many chips, filled as the main window fills its device
// box (Init, then GetDeviceList for every chip), and the first read of a
// large INI file of short lines. Each case runs in a child process; its
// memory is the rise of its peak resident size over the case.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/common/PluginExports.h"
#include "plugin/DeviceRecord.h"
#include "platform/win32/win32.h"

namespace fs = std::filesystem;

namespace {

long PeakKiB() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// User and system time of this process: on a machine shared with other
// work it moves far less than the wall clock.
double CpuSeconds() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Runs work in a child; prints its time and the rise of its peak memory.
void RunCase(const char* what, std::uintmax_t fileBytes, const std::function<bool()>& work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const long before = PeakKiB();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const double rise = (PeakKiB() - before) / 1024.0;
    std::printf("  %-40s %9.3f s (cpu %.3f s) %9.1f MiB  (%.1f x the file)%s\n", what, s, cpu, rise,
                rise * 1024 * 1024 / static_cast<double>(fileBytes), ok ? "" : "  FAILED");
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

// Chips in families: each family a parent section that chips name in
// Default, as makers' files are laid out.
std::uintmax_t WriteDeviceFile(const fs::path& path, int chips) {
  std::ofstream out(path, std::ios::binary);
  for (int f = 0; f < 16; ++f)
    out << "[Family" << f << "]\r\nMakerName=Bench ; maker\r\nPageSize=0x100\r\nReadSize=256\r\nWriteTime=5 ms\r\n"
        << "AdrBitLen=24\r\nVcc1=330\r\nMaxClock=20000\r\nChipErase=0xC7\r\nReadId=0x9F\r\nIdLen=3\r\n\r\n";
  for (int c = 0; c < chips; ++c)
    out << "[CHIP" << c << "]\r\nDefault=Family" << c % 16 << "\r\nRomSize=" << (1 << (10 + c % 12))
        << "\r\nPageSize=" << (c % 3 == 0 ? "256" : "0x40") << "\r\nSectorErase=0x20\r\n\r\n";
  out.close();
  return fs::file_size(path);
}

std::uintmax_t WriteLargeIni(const fs::path& path, std::uintmax_t bytes) {
  std::ofstream out(path, std::ios::binary);
  char line[64];
  std::uintmax_t written = 0;
  for (int s = 0; written < bytes; ++s) {
    const int n = std::snprintf(line, sizeof line, "[Section%d]\r\n", s);
    out.write(line, n);
    written += static_cast<std::uintmax_t>(n);
    for (int k = 0; k < 100 && written < bytes; ++k) {
      const int m = std::snprintf(line, sizeof line, "Key%d=%d\r\n", k, s * 100 + k);
      out.write(line, m);
      written += static_cast<std::uintmax_t>(m);
    }
  }
  out.close();
  return fs::file_size(path);
}

}  // namespace

int main(int argc, char** argv) {
  const int chips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8000;
  const int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  win32::clock::SetScale(0);
  win32::SetProgramFolder(KLT_BIN_DIR);
  char pattern[] = "/tmp/klt-bench-profile-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;

  const fs::path devices = folder / "Bench.ini";
  const std::uintmax_t deviceBytes = WriteDeviceFile(devices, chips);
  const fs::path large = folder / "Large.ini";
  const std::uintmax_t largeBytes = WriteLargeIni(large, static_cast<std::uintmax_t>(mib) << 20);

  std::printf("large INI files: time and rise of peak memory\n");
  const std::string list = "device list of " + std::to_string(chips) + " chips (" +
                           std::to_string(deviceBytes >> 10) + " KiB)";
  RunCase(list.c_str(), deviceBytes, [&] {
    win32::HMODULE spi = win32::LoadLibraryA("QELSPI.so");
    if (!spi) return false;
    int (*Init)(const char*);
    int (*GetDeviceList)(int, void*, int);
    Bind(spi, "Init", Init);
    Bind(spi, "GetDeviceList", GetDeviceList);
    if (!Init(devices.c_str())) return false;
    const int count = GetDeviceList(-1, nullptr, 0);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
      stDeviceList record;
      listed += GetDeviceList(i, &record, sizeof record);
    }
    return count == chips + 16 && listed == count;
  });
  const std::string read = "first read of a " + std::to_string(largeBytes >> 20) + " MiB INI file";
  RunCase(read.c_str(), largeBytes, [&] {
    char value[64];
    const std::string key = "Key" + std::to_string(99);
    win32::GetPrivateProfileStringA("Section1", key.c_str(), "", value, sizeof value, large.c_str());
    return std::string(value) == std::to_string(199);
  });
  fs::remove_all(folder);
  return 0;
}
