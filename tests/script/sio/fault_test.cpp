// A peer that holds the output, hangs up or never stops talking; opening
// twice, from two processes, and names that are no port.
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sim/sim.h"
#include "tests/platform/win32/comm_probe_run.h"
#include "tests/script/sio/sio_fixture.h"

namespace siotest {
namespace {

constexpr char kXoff = '\x13';
constexpr char kXon = '\x11';

class SioFlowTest : public SioTest {
 protected:
  // The peer stops the port's output with XOFF. A marker byte behind it
  // shows that the line has taken the XOFF before the test goes on.
  void HoldOutput() {
    ASSERT_TRUE(peer.Send(std::string(1, kXoff) + "m"));
    ASSERT_EQ(Eval("SioWait(\"m\")"), "\"m\"");
  }
  void ReleaseOutput() {
    ASSERT_TRUE(peer.Send(std::string(1, kXon) + "n"));
    ASSERT_EQ(Eval("SioWait(\"n\")"), "\"n\"");
  }
};

TEST_F(SioFlowTest, OutputHeldByXoffTimesOutShortAndAnswersZero) {
  EXPECT_EQ(Eval("SetFlowType(3)"), "");
  Open();
  HoldOutput();
  const std::int64_t t0 = Now();
  EXPECT_EQ(Eval("SioPuts(\"hello\")"), "0");
  EXPECT_GE(Now() - t0, 3000);
  EXPECT_EQ(Eval("SioPutc(65)"), "0");

  ReleaseOutput();
  EXPECT_EQ(Eval("SioPuts(\"ok\")"), "1");
  EXPECT_EQ(peer.Receive(2), "ok");
}

TEST_F(SioFlowTest, HeldWriteWithoutTimeOutEndsAfterItsLineTime) {
  // Time-out 0 gives the port no write limit; the write of 4 KiB at 19200
  // baud (10 bits a byte) still ends after its 2134 ms of line time.
  EXPECT_EQ(Eval("SetTimeOut(0)"), "");
  EXPECT_EQ(Eval("SetFlowType(3)"), "");
  Open();
  HoldOutput();
  const std::string text(4096, 'x');
  const std::int64_t t0 = Now();
  EXPECT_EQ(Eval("SioPuts(\"" + text + "\")"), "0");
  EXPECT_GE(Now() - t0, 2134);
  EXPECT_LT(Now() - t0, 4000);

  // The cancelled text is gone; what follows goes out alone.
  ReleaseOutput();
  EXPECT_EQ(Eval("SioPuts(\"ok\")"), "1");
  EXPECT_EQ(peer.Receive(2), "ok");
}

TEST_F(SioTest, DtrFlowHoldsOutputWhileDsrIsOff) {
  EXPECT_EQ(Eval("SetFlowType(\"DTR\")"), "");
  EXPECT_EQ(Eval("SetTimeOut(200)"), "");
  Open();
  lines->SetInput(win32::MS_CTS_ON);
  EXPECT_EQ(Eval("SioPuts(\"a\")"), "0");
  lines->SetInput(win32::MS_DSR_ON);
  EXPECT_EQ(Eval("SioPuts(\"b\")"), "1");
  EXPECT_EQ(peer.Receive(1), "b");
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(SioTest, PeerHangingUpEndsWaitsAtOnceAndFailsWrites) {
  Open();
  ASSERT_EQ(Eval("SioPuts(\"hi\")"), "1");
  ASSERT_EQ(peer.Receive(2), "hi");
  peer.CloseMaster();

  const double cpu0 = CpuSeconds();
  const std::int64_t t0 = Now();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Eval("SioWait(\"OK\")"), "") << i;
  EXPECT_LT(Now() - t0, 1000);
  EXPECT_EQ(Eval("SioPuts(\"AT\\r\")"), "0");
  EXPECT_EQ(Eval("SioPutc(65)"), "0");
  EXPECT_LT(CpuSeconds() - cpu0, 0.5);
}

TEST_F(SioTest, ChattyPeerWithoutMatchEndsAtTheBound) {
  // 10 time-outs of 50 ms would be half a second; the bound is never below 1 s.
  EXPECT_EQ(Eval("SetTimeOut(50)"), "");
  Open();
  constexpr int kBudget = 200000;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread chatter([&] {
    // Each byte moves the clock 2 ms on, so the bound comes after a few
    // hundred bytes while the peer would go on for minutes of clock time.
    while (!stop && sent < kBudget) {
      if (peer.Send("x", 50)) {
        ++sent;
        win32::Sleep(2);
      }
    }
  });
  const std::int64_t t0 = Now();
  const std::string result = Eval("SioWait(\"OK\")");
  const std::int64_t elapsed = Now() - t0;
  const int sentThen = sent;
  stop = true;
  chatter.join();
  EXPECT_EQ(result, "");
  EXPECT_LT(sentThen, kBudget);  // ended while the peer was still talking
  EXPECT_GE(elapsed, 1000);
}

int FdCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(SioTest, SioOpenAgainClosesTheOpenPortFirst) {
  const int before = FdCount();
  Open();
  const int open = FdCount();
  EXPECT_GT(open, before);
  EXPECT_EQ(Eval("SioOpen(7)"), "1");
  EXPECT_EQ(FdCount(), open);
  EXPECT_EQ(Eval("SioOpen(3)"), "1");  // the same line under its other name
  EXPECT_EQ(FdCount(), open);
  EXPECT_EQ(Eval("SioPuts(\"a\")"), "1");
  EXPECT_EQ(peer.Receive(1), "a");
  Eval("SioClose()");
  EXPECT_EQ(FdCount(), before);
}

// A port that fails to open, or a number that opens nothing, costs the open
// port nothing.
TEST_F(SioTest, AFailedSioOpenKeepsThePortThatWasOpen) {
  {
    std::ofstream(dir.Path() + "/plain.txt") << "x";
    std::ofstream ini(dir.Path() + "/KltPlatform.ini", std::ios::binary | std::ios::app);
    ini << "COM8=" << dir.Path() << "/plain.txt\r\nCOM9=" << dir.Path() << "/missing\r\n";
  }
  Open();
  for (const char* call : {"SioOpen(9)", "SioOpen(8)", "SioOpen(300)", "SioOpen(0)"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Eval(call), "0");
    EXPECT_EQ(Eval("SioPuts(\"a\")"), "1");
    EXPECT_EQ(peer.Receive(1), "a");
  }
}

// The port's own descriptor of the line (the peer holds one of its own).
int PortDescriptor(const PtyPeer& peer) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const int fd = std::atoi(e.path().filename().c_str());
    if (fd != peer.Slave() && std::filesystem::read_symlink(e.path(), error) == peer.SlavePath()) return fd;
  }
  return -1;
}

// A read that no cancel ends: the port's descriptor made blocking, so the
// read sits in the kernel where the cancel cannot reach it. The script's
// wait still ends; the read direction refuses new requests until the stuck
// one has ended, and then works again.
TEST_F(SioTest, AReadThatNoCancelEndsIsGivenUp) {
  EXPECT_EQ(Eval("SetTimeOut(100)"), "");
  Open();
  const int fd = PortDescriptor(peer);
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  ASSERT_EQ(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK), 0);
  // Lets the stuck read go: it takes the x.
  auto release = [&] {
    ::fcntl(fd, F_SETFL, flags);
    return peer.Send("xOK");
  };

  std::atomic<bool> returned{false};
  std::string result;
  std::thread script([&] {
    result = Eval("SioWait(\"OK\")");
    returned = true;
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!returned && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool endedStuck = returned;
  if (!endedStuck) release();
  script.join();
  ASSERT_TRUE(endedStuck) << "the wait ended only when the line let the read go";
  EXPECT_EQ(result, "");

  EXPECT_EQ(Eval("SioWait(\"OK\")"), "") << "the stuck read still holds the direction";
  EXPECT_EQ(Eval("SioPuts(\"w\")"), "1") << "writing goes on";
  EXPECT_EQ(peer.Receive(1), "w");

  ASSERT_TRUE(release());
  std::string after;
  const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (after != "\"OK\"" && std::chrono::steady_clock::now() < again) after = Eval("SioWait(\"OK\")");
  EXPECT_EQ(after, "\"OK\"");
}

TEST_F(SioTest, SecondOpenFromAnotherProcessIsRefused) {
  Open();
  EXPECT_EQ(RunCommProbe(dir.Path(), "\\\\.\\COM7"), static_cast<int>(win32::ERROR_ACCESS_DENIED));
  Eval("SioClose()");
  EXPECT_EQ(RunCommProbe(dir.Path(), "\\\\.\\COM7"), 0);
  Open();
}

TEST_F(SioTest, OnlyComPortNamesAreOpened) {
  sim::TestRig rig;
  rig.Add({.id = "sio", .spi = "25LC640A"});
  std::string error;
  ASSERT_TRUE(rig.Load(&error)) << error;
  // The adapter is there and answers (its driver has started).
  win32::HANDLE h = win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                       nullptr, win32::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
  win32::CloseHandle(h);
  sim::EnableLog("sio");

  SCommX comm;
  for (const char* name : {"\\\\.\\KltUsb2Device0", "\\\\.\\KLTUSB2DEVICE0", "KltUsb2Device0", "\\KltUsb2Device0",
                           "COM", "COM0", "COM07", "COM7x", "COM7\\..\\x", "LPT1", "", "\\\\.\\"}) {
    EXPECT_FALSE(comm.OpenPort(name)) << name;
    EXPECT_EQ(comm.WriteBytes("AT", 2), -1) << name;
    char c;
    EXPECT_EQ(comm.ReadBytes(&c, 1), -1) << name;
    comm.ClosePort();
  }
  EXPECT_EQ(sim::FormatLog(sim::Log("sio")), "");

  EXPECT_TRUE(comm.OpenPort("com7"));
  comm.ClosePort();
  EXPECT_TRUE(comm.OpenPort("\\\\.\\COM7"));
  EXPECT_EQ(comm.WriteBytes("AT", 2), 2);
  EXPECT_EQ(peer.Receive(2), "AT");
}

}  // namespace
}  // namespace siotest
