// The system library as the script window's first library: output, Exit,
// the stop-on-error switch and the dialogs, answered by the responder.
#include <QPlainTextEdit>
#include <QTest>

#include "tests/script/syslib/syslib_fixture.h"
#include "vcl/Dialogs.h"

namespace systest {
namespace {

using vcltest::A;

// Each Printf call adds one line to the output pane. A format's %d and %s take the arguments after
// it, so "%d-%s",12,"ab" gives "12-ab", and a lone "100%" passes through unchanged. Arguments
// given without a format string are joined with commas, so x=3 and then Printf(x,"y") gives "3,y".
TEST_F(SysWindowTest, PrintfAppendsLinesToTheOutputPane) {
  EXPECT_EQ(Run("Printf(\"%d-%s\",12,\"ab\");\r\nPrintf(\"100%\");\r\nx=3;\r\nPrintf(x,\"y\");"), "");
  EXPECT_EQ(Dout(), (std::vector<std::string>{"12-ab", "100%", "3,y"}));
  // An empty line is a line of its own, first, between and last.
  EXPECT_EQ(Run("Printf();\r\nPrintf(\"a\");\r\nPrintf(\"\");\r\nPrintf();\r\nPrintf(\"b\");\r\nPrintf(\"\");"), "");
  EXPECT_EQ(Dout(), (std::vector<std::string>{"", "a", "", "", "b", ""}));
}

TEST_F(SysWindowTest, ExitEndsTheRunAtOnce) {
  // A breakpoint on the line after Exit must not turn the ended run into
  // a paused one.
  ScrForm->Show();
  ScrForm->Scr->Lines()->SetText("Printf(\"a\");\r\nExit(\"bye %d\",3);\r\nPrintf(\"b\");\r\n");
  QWidget* view = ScrForm->Scr->Memo()->viewport();
  QWidget* top = view->window();
  const QPoint at = view->mapTo(top, QPoint(0, ScrForm->Scr->LineTop(2) + ScrForm->Scr->LinePitch() / 2));
  QWidget* gutter = ScrForm->ScrLinePnl->ClientWidget();
  // A click at x=4 in the gutter at that height sets a breakpoint on that line, as the two
  // assertions below check.
  QTest::mouseClick(gutter, Qt::LeftButton, {}, QPoint(4, gutter->mapFrom(top, at).y()));
  ASSERT_EQ(ScrForm->Breakpoints.size(), 1u);
  ASSERT_EQ(ScrForm->Breakpoints[0].Line, 2);

  // RunScript returns an empty text on success. RunState 0 and a writable editor show that the run
  // ended rather than paused at the breakpoint.
  EXPECT_EQ(ScrForm->RunScript(), "");
  EXPECT_EQ(ScrForm->RunState, 0);
  EXPECT_FALSE(ScrForm->Scr->ReadOnly());
  // Exit's format and arguments are formatted as Printf's are, so "bye %d",3 becomes the last
  // line, "bye 3".
  EXPECT_EQ(Dout(), (std::vector<std::string>{"a", "bye 3"}));
  // Run again: from the start, and again not past Exit.
  EXPECT_EQ(ScrForm->RunScript(), "");
  // The second run gives the same two lines, so it starts again from the first statement instead
  // of going on after Exit.
  EXPECT_EQ(Dout(), (std::vector<std::string>{"a", "bye 3"}));

  // Exit without a text adds no line.
  EXPECT_EQ(Run("Printf(\"a\");\r\nExit();\r\nPrintf(\"b\");"), "");
  EXPECT_EQ(Dout(), (std::vector<std::string>{"a"}));
}

TEST_F(SysWindowTest, StopOnErrorHoldsForOneRun) {
  // StopOnError(0) lets the run go past Close(0)'s invalid handle. The error reaches the error
  // pane with its 1-based line, 2, and its text is kept in @LastError.
  Run("StopOnError(0);\r\nClose(0);\r\nPrintf(\"after\");");
  EXPECT_EQ(Dout(), (std::vector<std::string>{"after"}));
  EXPECT_EQ(Eout(), (std::vector<std::string>{"Invalid file handle.(2)"}));
  EXPECT_EQ(Var("@LastError"), "\"Invalid file handle.\"");
  // The next run starts stopping on errors again.
  EXPECT_EQ(Run("Close(0);\r\nPrintf(\"after\");"), "Invalid file handle.");
  EXPECT_EQ(Dout(), (std::vector<std::string>{}));
  EXPECT_EQ(Eout(), (std::vector<std::string>{"Invalid file handle.(1)"}));
}

TEST_F(SysWindowTest, MsgBoxAndShowMsg) {
  // answer is what the responder gives back for each box: IDOK makes MsgBox return 1 and IDCANCEL
  // makes it return 0. boxes records all four boxes shown here.
  answer = win32::IDOK;
  Run("r=MsgBox(\"Sure %d?\",5);");
  EXPECT_EQ(Var("r"), "1");
  answer = win32::IDCANCEL;
  Run("r=MsgBox(\"Sure?\");");
  EXPECT_EQ(Var("r"), "0");
  answer = win32::IDOK;
  Run("ShowMsg(\"hi %s\",\"there\");\r\nShowMsg(1,\"b\");");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Sure 5?");
  // The low nibble of flags holds the buttons and the next nibble holds the icon. MsgBox asks with
  // OK/Cancel and a question icon, while ShowMsg has OK alone.
  EXPECT_EQ(boxes[0].flags & 0x0F, win32::MB_OKCANCEL);
  EXPECT_EQ(boxes[0].flags & 0xF0, win32::MB_ICONQUESTION);
  EXPECT_EQ(boxes[1].text, "Sure?");
  EXPECT_EQ(boxes[2].text, "hi there");
  EXPECT_EQ(boxes[2].flags & 0x0F, win32::MB_OK);
  // ShowMsg(1,"b") has no format string, so its arguments are joined with a comma as Printf joins
  // them.
  EXPECT_EQ(boxes[3].text, "1,b");
}

TEST_F(SysWindowTest, InputBoxAnswersOrFallsBackToTheDefault) {
  std::vector<vcl::DialogRequest> asked;
  bool ok = false;
  // Returning 0 acts as a cancel, and InputBox then yields its third argument, the default.
  // Returning 1 after setting value yields the typed text.
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    asked.push_back(r);
    if (ok) r.value = "typed";
    return ok ? 1 : 0;
  });
  Run("r=InputBox(\"Cap\",\"Prompt\",\"def\");");
  EXPECT_EQ(Var("r"), "\"def\"");
  ok = true;
  Run("r=InputBox(\"Cap\",\"Prompt\",\"def\");");
  EXPECT_EQ(Var("r"), "\"typed\"");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, vcl::DialogRequest::InputQuery);
  EXPECT_EQ(asked[0].caption, "Cap");
  EXPECT_EQ(asked[0].text, "Prompt");
  EXPECT_EQ(asked[0].value, "def");
}

TEST_F(SysWindowTest, SelectFileUsesItsOwnDialog) {
  const AnsiString scriptFilter = ScrForm->OpenDlg->Filter();
  std::vector<std::pair<AnsiString, AnsiString>> seen;  // title, filter
  AnsiString choose;
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    EXPECT_EQ(r.kind, vcl::DialogRequest::OpenFile);
    auto* d = dynamic_cast<TOpenDialog*>(r.dialog);
    // SelectFile must use a TOpenDialog of its own and not the window's OpenDlg, so the window's
    // script-file filter is still in place afterwards.
    EXPECT_NE(d, ScrForm->OpenDlg);
    if (!d) return 0;
    seen.emplace_back(d->Title(), d->Filter());
    // Returning 0 without setting a file name cancels the dialog, and SelectFile then yields an
    // empty string.
    if (choose.empty()) return 0;
    d->SetFileName(choose);
    return 1;
  });
  Run("a=SelectFile(\"Pick\",\"Text(*.txt)|*.txt\");");
  EXPECT_EQ(Var("a"), "\"\"");
  choose = "/data/x.txt";
  // An empty filter argument falls back to "All Files(*.*)|*.*", as seen[1] shows.
  Run("b=SelectFile(\"Pick again\",\"\");");
  EXPECT_EQ(Var("b"), "\"/data/x.txt\"");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(AnsiString("Pick"), AnsiString("Text(*.txt)|*.txt")));
  EXPECT_EQ(seen[1], std::make_pair(AnsiString("Pick again"), AnsiString("All Files(*.*)|*.*")));
  EXPECT_EQ(ScrForm->OpenDlg->Filter(), scriptFilter);
  EXPECT_EQ(scriptFilter, A("スクリプトファイル(*.scp)|*.scp"));
}

}  // namespace
}  // namespace systest
