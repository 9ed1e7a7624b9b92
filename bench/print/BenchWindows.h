// The program's windows in a program folder of the benchmark's own (no INI
// file, so nothing is selected), with an edit buffer of the size asked.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Kaltover20.h"
#include "app/MainFrm.h"

class BenchWindows {
 public:
  BenchWindows(int& argc, char** argv, const char* name)
      : folder_(std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    win32::SetProgramFolder(folder_.string());
    vcl::InitApplication(argc, argv);
    CreateForms();
    MainForm->Show();
    Application->ProcessMessages();
  }
  ~BenchWindows() {
    vcl::DoneApplication();
    std::filesystem::remove_all(folder_);
  }
  const std::filesystem::path& Folder() const { return folder_; }
  // A buffer of size bytes in the data mode (0 byte, 1 word).
  static void Buffer(int size, int mode) {
    MainForm->cbDataMode->SetItemIndex(mode);
    if (!MainForm->AllocateBuffers(size)) {
      std::fprintf(stderr, "failed: a buffer of %d bytes\n", size);
      std::exit(1);
    }
    MainForm->cbDataModeChange(nullptr);
  }

 private:
  std::filesystem::path folder_;
};

inline double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds of the process so far: steadier than the wall clock on a
// host that others load.
inline double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Wall and CPU seconds of one run of work.
struct Timing {
  double wall, cpu;
};
template <class F>
Timing Time(F&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  work();
  return {SecondsSince(t0), CpuSeconds() - c0};
}

// Peak and current resident memory of the process, MiB.
inline double PeakMiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}
inline double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
