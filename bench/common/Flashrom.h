// flashrom's dummy programmer emulating a W25Q128FV on an image file: the
// yardstick the benchmarks hold the whole stack against, in the same run.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flashrom {

using Bytes = std::vector<std::uint8_t>;

// Runs a program with its output thrown away; its exit code, -1 when it did
// not exit, 127 when it could not be started.
inline int Run(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteFileBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Times {
  bool ok = false;  // flashrom ran, and what it read back is the data
  double write = 1e30, read = 1e30;
};

// Best of rounds: -w of data onto an image of the chip holding only the
// byte before (flashrom reads it first, erases what must be and, unless
// verify is false, reads back), then -r. Process start is included.
inline Times Time(const std::string& dir, const Bytes& data, std::uint8_t before, bool verify, int rounds) {
  using Clock = std::chrono::steady_clock;
  const std::string image = dir + "/flashrom.img", input = dir + "/flashrom-data.bin", output = dir + "/flashrom-read.bin";
  WriteFileBytes(input, data);
  const std::string prog = "dummy:emulate=W25Q128FV,image=" + image;
  Times t;
  t.ok = true;
  for (int r = 0; r < rounds && t.ok; ++r) {
    WriteFileBytes(image, Bytes(data.size(), before));
    std::vector<std::string> write = {"flashrom", "-p", prog, "-w", input};
    if (!verify) write.insert(write.begin() + 3, "-n");
    auto t0 = Clock::now();
    t.ok = Run(write) == 0;
    t.write = std::min(t.write, std::chrono::duration<double>(Clock::now() - t0).count());
    t0 = Clock::now();
    t.ok = t.ok && Run({"flashrom", "-p", prog, "-r", output}) == 0;
    t.read = std::min(t.read, std::chrono::duration<double>(Clock::now() - t0).count());
    t.ok = t.ok && ReadFileBytes(output) == data;
  }
  std::remove(image.c_str());
  std::remove(input.c_str());
  std::remove(output.c_str());
  return t;
}

}  // namespace flashrom
