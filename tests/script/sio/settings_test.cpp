// Line settings, time-outs and port numbers as the line behind the port
// shows them.
#include "tests/script/sio/sio_fixture.h"
#include "vcl/SysUtils.h"

namespace siotest {
namespace {

using win32::COMM_LINE_DTR;
using win32::COMM_LINE_RTS;

constexpr win32::DWORD kAnyLines = 0xFFFFFFFFu;

struct LineCase {
  const char* name;
  const char* script;
  unsigned rate;  // 0: not checked
  int dataBits;
  int parity;  // DCB codes
  int stopBits;
  bool ctsFlow;  // CRTSCTS
  bool xonXoff;  // IXON and IXOFF
  win32::DWORD lines;  // the output lines the flow type drives
};

// Everything the case does not touch stays 19200 8N1 without flow control.
const LineCase kLineCases[] = {
    {"Speed9600", "SetSpeed(9600);", 9600, 8, 0, 0, false, false, 0},
    {"Speed250000", "SetSpeed(250000);", 250000, 8, 0, 0, false, false, 0},
    {"DataBits7", "SetDataBits(7);", 19200, 7, 0, 0, false, false, 0},
    {"ParityEvenText", "SetParity(\"even\");", 19200, 8, 2, 0, false, false, 0},
    {"ParityOddCode", "SetParity(1);", 19200, 8, 1, 0, false, false, 0},
    {"ParityMarkCode", "SetParity(3);", 19200, 8, 3, 0, false, false, 0},
    {"ParityNoneText", "SetParity(\"odd\"); SetParity(\"none\");", 19200, 8, 0, 0, false, false, 0},
    {"StopBit1", "SetStopBit(2); SetStopBit(1);", 19200, 8, 0, 0, false, false, 0},
    {"StopBit15With5Bits", "SetDataBits(5); SetStopBit(1.5);", 19200, 5, 0, 1, false, false, 0},
    // The line cannot carry 1.5 stop bits with 8 data bits: the port refuses
    // the whole state and keeps one stop bit.
    {"StopBit15With8Bits", "SetStopBit(1.5);", 0, 8, 0, 0, false, false, kAnyLines},
    {"StopBit2", "SetStopBit(2);", 19200, 8, 0, 2, false, false, 0},
    {"StopBit3", "SetStopBit(3);", 19200, 8, 0, 0, false, false, 0},
    {"FlowRts", "SetFlowType(\"rts/cts\");", 19200, 8, 0, 0, true, false, COMM_LINE_RTS},
    {"FlowDtr", "SetFlowType(\"DTR\");", 19200, 8, 0, 0, false, false, COMM_LINE_DTR},
    {"FlowXonXoff", "SetFlowType(3);", 19200, 8, 0, 0, false, true, 0},
    {"FlowNone", "SetFlowType(1); SetFlowType(\"none\");", 19200, 8, 0, 0, false, false, 0},
};

class SioLineTest : public SioTest, public ::testing::WithParamInterface<LineCase> {
 protected:
  // A pty keeps the rate, the stop bits, the parity kind and the flow
  // control; it forces 8 data bits without parity, so those are checked in
  // the state the port keeps for the line.
  void Check(const char* phase, SCommX& comm) {
    SCOPED_TRACE(phase);
    const LineCase& c = GetParam();
    const termios t = Line();
    if (c.rate) {
      EXPECT_EQ(LineRate(peer.Slave()), c.rate);
    }
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits != 0);
    if (c.parity != 0) {  // without parity the kind does not matter
      EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == 1 || c.parity == 3);
      EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.parity == 3 || c.parity == 4);
    }
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.ctsFlow);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.xonXoff ? tcflag_t{IXON | IXOFF} : 0u);
    win32::DCB dcb;
    ASSERT_TRUE(win32::GetCommState(comm.hPort, &dcb));
    EXPECT_EQ(dcb.ByteSize, c.dataBits);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.StopBits, c.stopBits);
    if (c.lines != kAnyLines) {
      EXPECT_EQ(lines->Output(), c.lines);
    }
  }

  // Leaves the line and the lines far from every case, so only what the
  // port applies at open can bring them back.
  void Scramble() {
    termios t = Line();
    cfsetspeed(&t, B4800);
    t.c_cflag |= PARODD | CMSPAR | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(::tcsetattr(peer.Slave(), TCSANOW, &t), 0);
    lines->SetLines(COMM_LINE_DTR | COMM_LINE_RTS);
  }
};

TEST_P(SioLineTest, AppliedAtOpenKeptAcrossReopenAndWhileOpen) {
  const LineCase& c = GetParam();
  Scramble();
  ASSERT_TRUE(s.Run(c.script));
  Open();
  Check("given while closed", s.sio.Comm);

  Eval("SioClose()");
  Scramble();
  Open();
  Check("after reopen", s.sio.Comm);
  Eval("SioClose()");

  Scramble();
  Session other;
  ASSERT_EQ(other.Eval("SioOpen(7)"), "1");
  ASSERT_TRUE(other.Run(c.script));
  Check("given while open", other.sio.Comm);
  other.sio.Comm.ClosePort();
}

INSTANTIATE_TEST_SUITE_P(Settings, SioLineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST_F(SioTest, FreshProgramOpensRaw19200EightNoneOneNoFlow3000ms) {
  termios t = Line();
  cfsetspeed(&t, B9600);
  t.c_cflag |= PARODD | CMSPAR | CSTOPB | CRTSCTS;
  ASSERT_EQ(::tcsetattr(peer.Slave(), TCSANOW, &t), 0);
  lines->SetLines(COMM_LINE_DTR | COMM_LINE_RTS);

  Open();
  t = Line();
  EXPECT_EQ(LineRate(peer.Slave()), 19200u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t{CS8});
  EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(lines->Output(), 0u);
  win32::DCB dcb;
  ASSERT_TRUE(win32::GetCommState(s.sio.Comm.hPort, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, win32::NOPARITY);
  EXPECT_EQ(dcb.StopBits, win32::ONESTOPBIT);
  EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX);
  EXPECT_EQ(dcb.fDtrControl, win32::DTR_CONTROL_DISABLE);
  EXPECT_EQ(dcb.fRtsControl, win32::RTS_CONTROL_DISABLE);

  win32::COMMTIMEOUTS to;
  ASSERT_TRUE(win32::GetCommTimeouts(s.sio.Comm.hPort, &to));
  EXPECT_EQ(to.ReadIntervalTimeout, win32::MAXDWORD);
  EXPECT_EQ(to.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(to.ReadTotalTimeoutConstant, 3000u);
  EXPECT_EQ(to.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(to.WriteTotalTimeoutConstant, 3000u);
}

TEST_F(SioTest, TimeOutKeptAcrossReopenAndNeverNegative) {
  auto timeouts = [&] {
    win32::COMMTIMEOUTS to;
    EXPECT_TRUE(win32::GetCommTimeouts(s.sio.Comm.hPort, &to));
    return std::make_pair(to.ReadTotalTimeoutConstant, to.WriteTotalTimeoutConstant);
  };
  EXPECT_EQ(Eval("SetTimeOut(500)"), "");
  Open();
  EXPECT_EQ(timeouts(), std::make_pair(500u, 500u));
  std::int64_t t0 = Now();
  EXPECT_EQ(Eval("SioWait(\"OK\")"), "");
  EXPECT_GE(Now() - t0, 500);
  EXPECT_LT(Now() - t0, 1500);

  // A negative time-out is none at all, not some 49 days.
  EXPECT_EQ(Eval("SetTimeOut(-5)"), "");
  EXPECT_EQ(timeouts(), std::make_pair(0u, 0u));
  Eval("SioClose()");
  Open();
  EXPECT_EQ(timeouts(), std::make_pair(0u, 0u));
  t0 = Now();
  EXPECT_EQ(Eval("SioWait(\"OK\")"), "");
  // The port holds no time-out (above) and the wait comes back. A read that
  // the port's thread answers late on a busy machine still costs one request
  // bound at the test's clock scale, so only a hang may pass this bound.
  EXPECT_LT(Now() - t0, 60000);
}

TEST_F(SioTest, SioOpenTakesThePortNumber) {
  EXPECT_EQ(Eval("SioOpen(0)"), "0");
  EXPECT_EQ(Eval("SioOpen(-1)"), "0");
  EXPECT_FALSE(s.sio.Comm.IsOpen());

  // COM3 is the same line in this folder's port table.
  EXPECT_EQ(Eval("SioOpen(3)"), "1");
  EXPECT_EQ(s.sio.Comm.PortName, "COM3");
  EXPECT_EQ(Eval("SioPuts(\"3\")"), "1");
  EXPECT_EQ(peer.Receive(1), "3");
  // A number below 1 opens nothing and leaves the open port alone.
  EXPECT_EQ(Eval("SioOpen(0)"), "0");
  EXPECT_EQ(Eval("SioPuts(\"x\")"), "1");
  EXPECT_EQ(peer.Receive(1), "x");
  EXPECT_EQ(Eval("SioClose()"), "");
  EXPECT_FALSE(s.sio.Comm.IsOpen());
  EXPECT_EQ(Eval("SioClose()"), "");
}

TEST_F(SioTest, ArgumentsThatAreMissingOrNoNumberRaise) {
  Open();
  for (const char* call : {"SioOpen()", "SetSpeed()", "SetTimeOut()", "SioPuts()", "SioPutc()", "SetStopBit()",
                           "SetParity()", "SetDTR()", "StatusMsg()"})
    EXPECT_THROW(Eval(call), ERangeError) << call;
  for (const char* call : {"SetSpeed(\"fast\")", "SetTimeOut(\"x\")", "SetDataBits(\"8x\")", "SetRTS(\"on\")"})
    EXPECT_THROW(Eval(call), EConvertError) << call;
  EXPECT_EQ(LineRate(peer.Slave()), 19200u);
}

}  // namespace
}  // namespace siotest
