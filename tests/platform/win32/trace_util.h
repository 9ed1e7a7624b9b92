// The replace probe (replace_probe.cpp, beside the test program) run by the
// tests, under strace to see its system calls or to stop or kill it at one.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace trace {

inline std::string Probe() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "replace_probe").string();
}

// Whether strace is there and may trace (ptrace may be refused in a
// container).
inline bool Available() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// The user who owns the files that root saves in these tests, as an operator
// with sudo does: nobody:nogroup.
struct User {
  uid_t uid;
  gid_t gid;
};
inline User Nobody() {
  const passwd* pw = ::getpwnam("nobody");
  const group* gr = ::getgrnam("nogroup");
  return {pw ? pw->pw_uid : 65534, gr ? gr->gr_gid : pw ? pw->pw_gid : 65534};
}

// Starts args (a program on PATH or a path) with its output to out (-1:
// this process's), as user when given (root only). The process id.
inline pid_t Start(const std::vector<std::string>& args, int out = -1, const User* user = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline int Wait(pid_t pid) {
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The probe's exit status, or -1 when it did not exit.
inline int RunProbe(std::vector<std::string> args, const User* user = nullptr, std::vector<std::string> strace = {}) {
  args.insert(args.begin(), Probe());
  if (!strace.empty()) {
    strace.insert(strace.begin(), {"strace", "-qq"});
    args.insert(args.begin(), strace.begin(), strace.end());
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int status = Wait(Start(args, devNull, user));
  ::close(devNull);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A system call of a trace, as strace counts it for an injection: its name
// and which call of that name it is (1 for the first).
struct Call {
  std::string name;
  int nth;
};

// The calls between the probe's two marks in a trace written with -o.
inline std::vector<Call> MarkedCalls(const std::vector<std::string>& trace) {
  std::map<std::string, int> seen;
  std::vector<Call> calls;
  int marks = 0;
  for (const std::string& line : trace) {
    const std::size_t paren = line.find('(');
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0 || paren == std::string::npos) continue;
    const std::string name = line.substr(0, paren);
    const int nth = ++seen[name];
    if (name == "getppid") {
      ++marks;
      if (marks == 2) calls.push_back({name, nth});  // a stop just before the write returns
      continue;
    }
    if (marks == 1) calls.push_back({name, nth});
  }
  return calls;
}

}  // namespace trace
