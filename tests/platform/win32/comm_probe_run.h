// Runs the comm probe (comm_probe.cpp, beside the test program) on a port of
// a program folder: 0 when the port opened, else the low byte of the error,
// -1 when the probe did not run to its end.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

inline int RunCommProbe(const std::string& folder, const std::string& port, const std::string& ownTerminal = "") {
  const std::string probe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "comm_probe").string();
  std::vector<std::string> args = {probe, folder, port};
  if (!ownTerminal.empty()) args.push_back(ownTerminal);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
