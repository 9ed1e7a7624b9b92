// The modem lines and the break state, through the port's line stand-in.
#include "tests/script/sio/sio_fixture.h"

namespace siotest {
namespace {

using win32::COMM_LINE_DTR;
using win32::COMM_LINE_RTS;

TEST_F(SioTest, ModemInputLines) {
  lines->SetInput(win32::MS_DSR_ON | win32::MS_CTS_ON);
  EXPECT_EQ(Eval("GetDSR()"), "0");  // closed
  EXPECT_EQ(Eval("GetCTS()"), "0");
  Open();
  const struct {
    win32::DWORD input;
    const char* dsr;
    const char* cts;
  } cases[] = {
      {0, "0", "0"},
      {win32::MS_DSR_ON, "1", "0"},
      {win32::MS_CTS_ON, "0", "1"},
      {win32::MS_DSR_ON | win32::MS_CTS_ON | win32::MS_RING_ON, "1", "1"},
      {win32::MS_RING_ON | win32::MS_RLSD_ON, "0", "0"},
  };
  for (const auto& c : cases) {
    lines->SetInput(c.input);
    EXPECT_EQ(Eval("GetDSR()"), c.dsr) << c.input;
    EXPECT_EQ(Eval("GetCTS()"), c.cts) << c.input;
  }
}

TEST_F(SioTest, ModemOutputLinesAndBreak) {
  EXPECT_EQ(Eval("SetDTR(1)"), "");  // closed: nothing to drive
  EXPECT_EQ(lines->Output(), 0u);
  Open();
  EXPECT_EQ(lines->Output(), 0u);
  const struct {
    const char* call;
    win32::DWORD lines;
  } steps[] = {
      {"SetDTR(1)", COMM_LINE_DTR},
      {"SetRTS(5)", COMM_LINE_DTR | COMM_LINE_RTS},
      {"SetDTR(0)", COMM_LINE_RTS},
      {"SetRTS(0x0)", 0},
      {"SetRTS(\"1\")", COMM_LINE_RTS},
  };
  for (const auto& c : steps) {
    EXPECT_EQ(Eval(c.call), "");
    EXPECT_EQ(lines->Output(), c.lines) << c.call;
  }
  EXPECT_EQ(Eval("SetBreak(1)"), "");
  EXPECT_TRUE(lines->BreakOn());
  EXPECT_EQ(Eval("SetBreak(0)"), "");
  EXPECT_FALSE(lines->BreakOn());
}

TEST_F(SioTest, FlowTypesDriveTheirLinesAndLeaveTheOthersToTheScript) {
  Open();
  EXPECT_EQ(Eval("SetFlowType(1)"), "");
  EXPECT_EQ(lines->Output(), COMM_LINE_RTS);
  EXPECT_EQ(Eval("SetDTR(1)"), "");
  EXPECT_EQ(lines->Output(), COMM_LINE_RTS | COMM_LINE_DTR);
  EXPECT_EQ(Eval("SetFlowType(2)"), "");
  EXPECT_EQ(lines->Output(), COMM_LINE_DTR);
  EXPECT_EQ(Eval("SetFlowType(0)"), "");
  EXPECT_EQ(lines->Output(), 0u);
}

}  // namespace
}  // namespace siotest
