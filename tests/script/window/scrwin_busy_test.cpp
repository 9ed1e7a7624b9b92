// One operation at a time: while the main window runs a device operation
// (a chip erase on a simulated adapter, pumping messages while it waits),
// the script window starts nothing and says why.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "script/ScrFrm.h"
#include "script/Scriptunit.h"
#include "script/ValueFrm.h"
#include "tests/app/ops/ops_fixture.h"

using namespace opstest;

namespace {

class ScrWinBusyTest : public OpsTest {
 protected:
  static std::string Var(const char* name) {
    const int i = TheScrEng.Equation.Vars.IndexOf(name);
    return i < 0 ? "<none>" : TheScrEng.Equation.Vars.Values()[i];
  }
  // The status bar's first panel, converted from ANSI to UTF-8 so it can be compared with UTF-8
  // literals.
  static std::string Panel0() { return win32::AnsiToUtf8(ScrForm->StatusBar->Panels()->Items(0)->Text()); }
};

TEST_F(ScrWinBusyTest, DuringADeviceOperationTheScriptWindowStartsNothing) {
  Start({{.id = "a", .spi = "25LC512"}});
  Select("SPI", "Microchip", "25LC512");  // an erase command that takes its time
  klt_test::TempDir dir("scrwin");
  const std::string file = dir.File("macro.scp");
  // A macro file with a statement of its own, so the test can show that RunScriptFile neither
  // loads nor runs it while the device is busy.
  std::ofstream(file) << "fromfile=1;\r\n";
  ScrForm->Scr->SetText("a=1;\r\nb=2;\r\n");
  ShowActive(ScrForm);

  // Each command, with what panel 0 said after it.
  struct Command {
    const char* what;
    std::function<void()> run;
  } const commands[] = {
      {"F9", [] { QTest::keyClick(ScrForm->Widget(), Qt::Key_F9); }},
      {"F8", [] { QTest::keyClick(ScrForm->Widget(), Qt::Key_F8); }},
      {"F7", [] { QTest::keyClick(ScrForm->Widget(), Qt::Key_F7); }},
      {"run button", [] { ScrForm->PlayBtn->Click(); }},
      {"pause button", [] { ScrForm->PauseBtn->Click(); }},
      {"immediate line",
       [] {
         ScrForm->Dout->SetFocus();
         QTest::keyClicks(ScrForm->Dout->Memo(), "typed=1;");
         QTest::keyClick(ScrForm->Dout->Memo(), Qt::Key_Return);
       }},
  };
  bool seen = false;
  std::vector<std::string> panels;
  AnsiString fromFile, fromScript;
  int runState = -1;
  // The second function runs while OperationBusy() holds, during the chip erase started below.
  // seen is asserted afterwards to prove the commands really ran during the operation.
  When([this] { return form->OperationBusy(); },
       [&] {
         seen = true;
         for (const Command& c : commands) {
           // Panel 0 is cleared before each command, so each recorded text comes from that command
           // alone.
           ScrForm->SetStatusText("", 0);
           c.run();
           panels.push_back(std::string(c.what) + ": " + Panel0());
         }
         fromFile = ScrForm->RunScriptFile(win32::Utf8ToAnsi(file));
         fromScript = ScrForm->RunScript();
         runState = ScrForm->RunState;
       });
  form->mnClearDeviceClick(form->tbChipErase);
  StopTimers();
  ASSERT_TRUE(seen);
  const std::string busy = "デバイス操作の実行中です。";
  // Every command must leave the busy message, and nothing may run: no variable is set, the macro
  // file is not loaded into the editor, RunState is 0 and the editor stays writable.
  for (std::size_t i = 0; i < panels.size(); ++i) EXPECT_EQ(panels[i], std::string(commands[i].what) + ": " + busy);
  EXPECT_EQ(runState, 0);
  EXPECT_EQ(Var("a"), "<none>");
  EXPECT_EQ(Var("typed"), "<none>");
  EXPECT_EQ(win32::AnsiToUtf8(fromFile), busy);
  EXPECT_EQ(win32::AnsiToUtf8(fromScript), busy);
  EXPECT_EQ(Var("fromfile"), "<none>");
  EXPECT_EQ(ScrForm->Scr->Text(), "a=1;\r\nb=2;\r\n") << "the macro file was not loaded";
  EXPECT_FALSE(ScrForm->Scr->ReadOnly());

  // Once the operation is over, the same commands work.
  ShowActive(ScrForm);
  // Once the erase is over, F9 runs the editor's two statements and the immediate line runs as
  // well.
  QTest::keyClick(ScrForm->Widget(), Qt::Key_F9);
  EXPECT_EQ(Var("b"), "2");
  EXPECT_EQ(Panel0(), "スクリプト終了");
  ScrForm->Dout->SetFocus();
  QTest::keyClicks(ScrForm->Dout->Memo(), "typed=1;");
  QTest::keyClick(ScrForm->Dout->Memo(), Qt::Key_Return);
  EXPECT_EQ(Var("typed"), "1");
}

}  // namespace
