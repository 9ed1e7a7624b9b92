// Throughput of the serial script library through the real engine and comm
// layer, against a pty peer that a thread of this program plays.
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/win32.h"
#include "script/Scriptunit.h"
#include "script/SioFunc.h"
#include "tests/common/TempDir.h"
#include "tests/script/sio/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Bench {
  klt_test::TempDir dir{"klt-bench-sio"};
  siotest::PtyPeer peer;
  ScrEng eng;
  cSioFunc sio{&eng.Equation};

  bool Start() {
    if (!peer.Ok() || dir.Path().empty()) return false;
    peer.MapPorts(dir.Path(), {"COM7"});
    win32::SetProgramFolder(dir.Path());
    eng.Equation.AddLibrary(&sio);
    // The fastest rate a real adapter line would run; a pty does not pace.
    eng.Equation.Evaluate("SetSpeed(921600)");
    return eng.Equation.Evaluate("SioOpen(7)") == "1";
  }
  ~Bench() {
    sio.Comm.ClosePort();
    win32::SetProgramFolder("");
  }
};

// SioPuts of a 4 KiB text while the peer takes everything.
void PutsThroughput(Bench& b, int rounds) {
  const std::string call = "SioPuts(\"" + std::string(4096, 'x') + "\")";
  std::atomic<bool> stop{false};
  std::atomic<long long> taken{0};
  std::thread reader([&] {
    while (!stop) taken += static_cast<long long>(b.peer.Receive(65536, 20).size());
  });
  int ok = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) ok += b.eng.Equation.Evaluate(call) == "1";
  const double s = Seconds(t0);
  const long long sent = 4096LL * rounds;
  while (taken < sent && Seconds(t0) < s + 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  reader.join();
  std::printf("SioPuts 4 KiB      %6d calls  %8.2f MB/s  %8.1f us/call  (%d of %d answered 1, peer got %lld B)\n",
              rounds, static_cast<double>(sent) / s / 1e6, s / rounds * 1e6, ok, rounds, taken.load());
}

// SioWait on a peer that streams blocks of 1 KiB ending in the awaited text.
void WaitThroughput(Bench& b, int rounds) {
  const std::string block = std::string(1022, '.') + "OK";
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < rounds && !stop; ++i)
      if (!b.peer.Send(block)) break;
  });
  int matched = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) matched += b.eng.Equation.Evaluate("SioWait(\"OK\",\"ERROR\")") == "\"OK\"";
  const double s = Seconds(t0);
  stop = true;
  writer.join();
  const double bytes = static_cast<double>(block.size()) * matched;
  std::printf("SioWait 1 KiB      %6d calls  %8.3f MB/s  %8.1f us/call  (%d matched)\n", rounds, bytes / s / 1e6,
              s / rounds * 1e6, matched);
}

// Until the port's input queue holds count bytes (or a second passed).
void AwaitQueued(Bench& b, int count) {
  const auto t0 = Clock::now();
  int queued = 0;
  while (::ioctl(b.peer.Slave(), TIOCINQ, &queued) == 0 && queued < count && Seconds(t0) < 1.0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// SioWait over a block that is already waiting in the port's input queue.
void WaitQueued(Bench& b, int rounds) {
  const std::string block = std::string(1022, '.') + "OK";
  double total = 0;
  int matched = 0;
  for (int i = 0; i < rounds; ++i) {
    b.peer.Send(block);
    AwaitQueued(b, static_cast<int>(block.size()));
    const auto t0 = Clock::now();
    matched += b.eng.Equation.Evaluate("SioWait(\"OK\",\"ERROR\")") == "\"OK\"";
    total += Seconds(t0);
  }
  std::printf("SioWait queued     %6d calls  %8.3f MB/s  %8.1f us/call  (%d matched)\n", rounds,
              static_cast<double>(block.size()) * matched / total / 1e6, total / rounds * 1e6, matched);
}

// One ReadChar with its byte already in the port's input queue.
void ReadCharCost(Bench& b, int count) {
  b.peer.Send(std::string(static_cast<std::size_t>(count), 'r'));
  AwaitQueued(b, count);
  int got = 0;
  const auto t0 = Clock::now();
  while (got < count && b.sio.Comm.ReadChar() >= 0) ++got;
  const double s = Seconds(t0);
  std::printf("ReadChar           %6d bytes  %8.2f us/byte  (%d read)\n", count, s / count * 1e6, got);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  Bench b;
  if (!b.Start()) {
    std::fprintf(stderr, "bench_sio: no pty or the port did not open\n");
    return 1;
  }
  PutsThroughput(b, rounds);
  WaitThroughput(b, rounds / 4 + 1);
  WaitQueued(b, 50);
  ReadCharCost(b, 4000);
  return 0;
}
