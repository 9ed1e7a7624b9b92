// The serial library in a script engine, talking through the real comm layer
// to a pty peer that stands behind COM7 (and COM3) of a scratch program
// folder. The modem lines are a stand-in the test sets and reads.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/win32.h"
#include "script/SioFunc.h"
#include "tests/common/TempDir.h"
#include "tests/script/Harness.h"
#include "tests/script/sio/pty_peer.h"

// The comm layer's tests' reader of the line rate (any rate, not only the
// named ones).
bool ReadLineRate(int fd, unsigned* rate, bool* other);

namespace siotest {

inline unsigned LineRate(int fd) {
  unsigned rate = 0;
  bool other = false;
  return ::ReadLineRate(fd, &rate, &other) ? rate : 0;
}

// An engine with the serial library registered after the test library,
// as the script window registers its libraries.
struct Session {
  Harness h;
  cSioFunc sio{&h.eng.Equation};
  Session() { h.eng.Equation.AddLibrary(&sio); }
  std::string Eval(const std::string& expr) { return h.Eval(expr); }
  // Runs statements; false when the run stopped on an error.
  bool Run(const std::string& script) { return h.LoadAndRun(script) && h.errors.empty(); }
};

class SioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    ASSERT_FALSE(dir.Path().empty());
    peer.MapPorts(dir.Path(), {"COM3", "COM7"});
    win32::SetProgramFolder(dir.Path());
    win32::SetCommLinesFactory([lines = lines](const std::string&, const std::string&) { return lines; });
  }
  void TearDown() override {
    s.sio.Comm.ClosePort();
    win32::SetCommLinesFactory(nullptr);
    win32::SetProgramFolder("");
  }

  std::string Eval(const std::string& expr) { return s.Eval(expr); }
  void Open() { ASSERT_EQ(Eval("SioOpen(7)"), "1"); }

  termios Line() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(peer.Slave(), &t), 0);
    return t;
  }

  static std::int64_t Now() { return win32::clock::NowMs(); }

  klt_test::TempDir dir{"klt-sio"};
  PtyPeer peer;
  std::shared_ptr<win32::CommLinesStandIn> lines = std::make_shared<win32::CommLinesStandIn>();
  Session s;
};

inline std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    static const char* const digits = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace siotest
