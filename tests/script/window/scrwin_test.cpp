// The script window as the operator drives it: the program's windows, the
// real engine, keys, clicks and dialog answers; a small library of test
// functions stands in for the ones a script would use to exit, fail, throw
// or pump messages.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "script/ExtFunc.h"
#include "script/Scriptunit.h"
#include "tests/app/mainfrm/app_env.h"

using namespace apptest;
using namespace vcltest;

namespace {

// Functions for test scripts: WExit() leaves run mode as the system library's
// Exit does, WThrow() raises the class library's exception while throwsLeft
// lasts, WFail(text) sets a script error, WPump() runs the test's hook, WTick()
// counts, WNoStop() clears the stop-on-error switch.
class cWindowTestFunc : public cExtFunc {
 public:
  explicit cWindowTestFunc(sEquation* owner) {
    static const char* const kNames[] = {"WExit", "WThrow", "WFail", "WPump", "WTick", "WNoStop", ""};
    Names = kNames;
    Owner = owner;
  }
  AnsiString Execute(int func, const AnsiString& args, int) override {
    switch (func) {
      case 0:
        if (ScrForm) ScrForm->SetRunMode(false);
        return AnsiString();
      case 1:
        if (throwsLeft > 0) {
          --throwsLeft;
          throw Exception("thrown");
        }
        return AnsiString();
      case 2:
        SetError(Unquote(GetArgString(args, 0)));
        return AnsiString();
      case 3:
        ++pumpDepth;
        if (pump) pump();
        --pumpDepth;
        return AnsiString();
      case 4:
        ++ticks;
        if (pumpDepth > 0) ++nestedTicks;
        return IntToStr(ticks);
      case 5:
        TheScrEng.StopOnError = false;
        return AnsiString();
      default:
        return AnsiString();
    }
  }
  std::function<void()> pump;
  int throwsLeft = 0;
  int ticks = 0;
  int nestedTicks = 0;  // statements that ran while WPump() was inside
  int pumpDepth = 0;
};

class ScrWinTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CreateForms();
    form = ScrForm;
    ASSERT_NE(form, nullptr);
    TheScrEng.Equation.AddLibrary(&lib);
    ShowActive(form);
  }
  void TearDown() override {
    auto& libs = TheScrEng.Equation.Libraries;
    libs.erase(std::remove(libs.begin(), libs.end(), &lib), libs.end());
    AppTest::TearDown();
  }

  // Lines joined with CR LF; each line a statement or a comment.
  void SetScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    form->Scr->SetText(A(text.c_str()));
  }
  std::string Panel(int i) const { return U8(form->StatusBar->Panels()->Items(i)->Text()); }
  static std::string Var(const char* name) {
    const int i = TheScrEng.Equation.Vars.IndexOf(name);
    return i < 0 ? "<none>" : TheScrEng.Equation.Vars.Values()[i];
  }
  void Key(Qt::Key key) { QTest::keyClick(form->Widget(), key); }
  // Enter on a line of the output pane, typed there.
  void Immediate(const char* text) {
    form->Dout->SetFocus();
    QPlainTextEdit* m = form->Dout->Memo();
    QTextCursor c = m->textCursor();
    c.movePosition(QTextCursor::End);
    m->setTextCursor(c);
    QTest::keyClicks(m, text);
    QTest::keyClick(m, Qt::Key_Return);
  }

  // The gutter's y of an editor line's middle, through the editor's real
  // layout at its current scroll position.
  int GutterY(int line) const {
    QWidget* view = form->Scr->Memo()->viewport();
    const int y = form->Scr->LineTop(line) + form->Scr->LinePitch() / 2;
    return form->ScrLinePnl->Widget()->mapFrom(view->window(), view->mapTo(view->window(), QPoint(0, y))).y();
  }
  // A click on the gutter beside the markers (they are 15 pixels wide, it 18).
  void ClickGutter(int line) {
    QTest::mouseClick(form->ScrLinePnl->Widget(), Qt::LeftButton, {}, QPoint(16, GutterY(line)));
  }
  // A marker stands beside a line when its middle lies within the line.
  bool Beside(TImage* marker, int line) const {
    const int middle = marker->Top() + marker->Height() / 2;
    const int half = form->Scr->LinePitch() / 2;
    return marker->Visible() && std::abs(middle - GutterY(line)) <= half;
  }
  std::vector<int> BreakLines() const {
    std::vector<int> lines;
    for (const cBPoint& bp : form->Breakpoints) lines.push_back(bp.Line);
    return lines;
  }
  std::vector<std::string> Lines(TMemo* memo) const {
    std::vector<std::string> out;
    for (int i = 0; i < memo->Lines()->Count(); ++i) out.push_back(U8(memo->Lines()->Get(i)));
    return out;
  }
  std::string ErrorBox() const {
    for (const vcl::DialogRequest& r : boxes)
      if (r.kind == vcl::DialogRequest::MessageBox) return U8(r.text);
    return "";
  }

  TScrForm* form = nullptr;
  cWindowTestFunc lib{&TheScrEng.Equation};
};

// --- The window -----------------------------------------------------------------

TEST_F(ScrWinTest, TheWindowAsBuilt) {
  // The program's engine as the window leaves it at start.
  EXPECT_TRUE(TheScrEng.StopOnError);
  EXPECT_EQ(TheScrEng.RunTag, 0);
  EXPECT_EQ(TheScrEng.GetErrorText(), "");
  EXPECT_EQ(TheScrEng.ProgramCounter, 0);
  EXPECT_EQ(form->RunState, 0);
  EXPECT_EQ(form->ErrorLine, -1);

  EXPECT_EQ(U8(form->Caption()), "スクリプト");
  EXPECT_EQ(U8(form->Font()->Name()), "ＭＳ ゴシック");
  EXPECT_EQ(form->Font()->Height(), -12);
  std::vector<int> widths;
  for (int i = 0; i < form->StatusBar->Panels()->Count(); ++i) widths.push_back(form->StatusBar->Panels()->Items(i)->Width());
  EXPECT_EQ(widths, (std::vector<int>{350, 60, 60, 50}));
  EXPECT_EQ(form->ScrLinePnl->Width(), 18);
  EXPECT_EQ(form->ScrLinePnl->Left() + form->ScrLinePnl->Width(), form->Scr->Left()) << "the gutter left of the editor";
  EXPECT_TRUE(form->Scr->PlainText());
  EXPECT_TRUE(form->Scr->WantTabs());
  EXPECT_EQ(form->OutTab->TabPosition(), tpBottom);
  EXPECT_EQ(form->OutTab->PageCount(), 2);
  EXPECT_EQ(form->OutTab->Pages(0)->Caption(), "output");
  EXPECT_EQ(form->OutTab->Pages(1)->Caption(), "Error");
  EXPECT_EQ(form->Dout->Font()->Height(), -13);
  EXPECT_FALSE(form->Dout->WordWrap());
  EXPECT_TRUE(form->Eout->ReadOnly());
  EXPECT_LT(form->Splitter1->Top(), form->OutTab->Top()) << "the splitter above the panes";
  EXPECT_EQ(form->OpenDlg->Filter(), A("スクリプトファイル(*.scp)|*.scp"));
  EXPECT_EQ(form->SaveDlg->DefaultExt(), "scp");

  struct Tool {
    TToolButton* button;
    const char* hint;
  } const tools[] = {{form->PlayBtn, "RUN"}, {form->PauseBtn, "PAUSE/STEP"}, {form->TraceBtn, "PAUSE/TRACE"},
                     {form->StopBtn, "STOP"}};
  for (const Tool& t : tools) EXPECT_EQ(t.button->Hint(), t.hint);

  struct Short {
    TMenuItem* item;
    const char* keys;
  } const shortcuts[] = {{form->mnPlay, "F9"},     {form->mnStep, "F8"},    {form->nmTrace, "F7"},
                         {form->mnStop, "F5"},     {form->mnCut, "Ctrl+X"}, {form->mnCopy, "Ctrl+C"},
                         {form->mnPaste, "Ctrl+V"}, {form->mnSelAll, "Ctrl+A"}};
  for (const Short& s : shortcuts) EXPECT_EQ(ShortCutToText(s.item->ShortCut()), s.keys) << s.item->Name();

  // The four markers: 15 x 15, transparent round the picture.
  struct Picture {
    TImage* image;
    QColor middle;
  } const pictures[] = {{form->BPImage, QColor(220, 0, 0)},
                        {form->BDImg, QColor(176, 176, 176)},
                        {form->CLine, QColor(255, 220, 0)},
                        {form->ErrLinePt, QColor(220, 0, 0)}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.image->Name());
    const QImage& img = p.image->Picture()->Bitmap()->Image();
    EXPECT_EQ(p.image->Width(), 15);
    EXPECT_EQ(p.image->Height(), 15);
    EXPECT_EQ(img.size(), QSize(15, 15));
    EXPECT_TRUE(p.image->Transparent());
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(14, 14)), 0);
    EXPECT_EQ(img.pixelColor(7, 7).rgb(), p.middle.rgb());
    EXPECT_FALSE(p.image->Visible());
    EXPECT_EQ(p.image->Parent(), form->ScrLinePnl);
  }
}

// --- Running ------------------------------------------------------------------

TEST_F(ScrWinTest, AnEditorWithoutStatementsDoesNotRun) {
  // An empty editor, and (mended) one with comments and blanks only, which
  // used to be reported as an error on line "0".
  const std::vector<std::vector<std::string>> texts = {{}, {"// a comment", "", "/* more */"}, {"   ", "\t"}};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    SetScript(text);
    for (Qt::Key key : {Qt::Key_F9, Qt::Key_F8}) {
      Key(key);
      EXPECT_EQ(Panel(0), "ソースがありません。");
      EXPECT_EQ(form->RunState, 0);
      EXPECT_FALSE(form->Scr->ReadOnly());
      EXPECT_FALSE(form->ErrLinePt->Visible());
      EXPECT_TRUE(form->mnFile->Enabled());
      EXPECT_TRUE(form->mnEdit->Enabled());
    }
  }
}

TEST_F(ScrWinTest, RunEndsWithTheScriptAndAnEmptyErrorText) {
  SetScript({"a=1;", "b=a+1;"});
  Key(Qt::Key_F9);
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_EQ(Var("b"), "2");
  EXPECT_EQ(form->RunState, 0);
  EXPECT_EQ(form->CurStatement, -1);
  EXPECT_EQ(form->StatementCount, 2);
  EXPECT_FALSE(form->Scr->ReadOnly());
  EXPECT_EQ(form->Scr->Color(), form->SavedEditorColor);
  EXPECT_FALSE(form->CLine->Visible());
  EXPECT_EQ(form->RunScript(), "");
}

TEST_F(ScrWinTest, ABreakpointPausesBeforeItsLineAndRunGoesOnPastIt) {
  SetScript({"a=1;", "b=2;", "c=3;", "d=4;", "e=5;", "f=6;"});
  ClickGutter(4);
  ASSERT_EQ(BreakLines(), std::vector<int>{4});
  Key(Qt::Key_F9);
  EXPECT_EQ(Panel(0), "***ブレーク***(lineNo=4)");
  EXPECT_EQ(form->RunState, 1);
  EXPECT_EQ(Var("d"), "4");
  EXPECT_EQ(Var("e"), "<none>") << "stops before the line runs";
  EXPECT_EQ(form->CurLineMark, 4);
  EXPECT_TRUE(Beside(form->CLine, 4));
  // The arrow is drawn over the breakpoint's disc that shares its line.
  QWidget* gutter = form->ScrLinePnl->ClientWidget();
  const QPoint arrow(form->CLine->Left() + form->CLine->Width() / 2, form->CLine->Top() + form->CLine->Height() / 2);
  EXPECT_EQ(gutter->childAt(arrow), form->CLine->Widget());
  EXPECT_TRUE(form->Scr->ReadOnly());
  EXPECT_EQ(form->Scr->Color(), clInactiveBorder);

  Key(Qt::Key_F9);
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_EQ(Var("f"), "6");
  EXPECT_EQ(form->RunState, 0);

  // On the first statement it never fires.
  ClickGutter(4);
  ClickGutter(0);
  ASSERT_EQ(BreakLines(), std::vector<int>{0});
  Key(Qt::Key_F9);
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_EQ(Var("f"), "6");
}

TEST_F(ScrWinTest, StopOncePausesAndTwiceReturnsToEditing) {
  SetScript({"i=0;", "while(i<1000000){", "i=i+1;", "}"});
  QTimer::singleShot(0, [this] { form->StopBtn->Click(); });
  Key(Qt::Key_F9);
  EXPECT_EQ(form->RunState, 1);
  EXPECT_TRUE(form->CLine->Visible());
  EXPECT_TRUE(form->Scr->ReadOnly());
  EXPECT_FALSE(form->mnFile->Enabled());
  EXPECT_NE(Var("i"), "1000000");
  Key(Qt::Key_F5);
  EXPECT_EQ(form->RunState, 0);
  EXPECT_FALSE(form->CLine->Visible());
  EXPECT_FALSE(form->Scr->ReadOnly());
  EXPECT_TRUE(form->mnFile->Enabled());
  EXPECT_TRUE(form->mnColSet->Enabled());
  EXPECT_EQ(form->Scr->Color(), form->SavedEditorColor);
  EXPECT_NE(Panel(0), "スクリプト終了");
}

TEST_F(ScrWinTest, ARunTimeErrorEndsTheRunOnTheErrorPageAndItsLineCanBeFoundAgain) {
  std::vector<std::string> text;
  for (int i = 0; i < 11; ++i) text.push_back("x" + std::to_string(i) + "=1;");
  text.push_back("WFail(\"broken\");");
  text.push_back("after=1;");
  SetScript(text);
  Key(Qt::Key_F9);
  EXPECT_EQ(Panel(0), "broken");
  EXPECT_EQ(Lines(form->Eout), std::vector<std::string>{"broken(12)"});
  EXPECT_EQ(form->OutTab->ActivePage(), form->ErrPage);
  EXPECT_EQ(form->ErrorLine, 11);
  EXPECT_TRUE(Beside(form->ErrLinePt, 11));
  EXPECT_EQ(form->RunState, 0);
  EXPECT_EQ(Var("after"), "<none>");
  EXPECT_FALSE(form->Scr->ReadOnly());
  EXPECT_EQ(form->RunScript(), "broken");

  // Double clicks on lines of the error pane: the number in the last
  // parentheses is the line; (mended) a line without a number there, or one
  // past the text, does nothing.
  form->Eout->SetText("first(3)\r\nbroken(12)\r\nf(2) (5)\r\nno number(abc)\r\npast(99)\r\nempty()\r\nnone");
  struct Click {
    int paneLine;
    int errorLine;
  } const clicks[] = {{0, 2}, {1, 11}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}};
  QPlainTextEdit* pane = form->Eout->Memo();
  form->OutTab->SetActivePage(form->ErrPage);
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.paneLine);
    const QTextCursor at(pane->document()->findBlockByNumber(c.paneLine));
    // A double click as the window system delivers it: press, release, double click.
    const QPoint point = pane->cursorRect(at).center() + QPoint(2, 0);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(form->ErrorLine, c.errorLine);
    EXPECT_TRUE(Beside(form->ErrLinePt, c.errorLine));
  }
  EXPECT_EQ(ErrorBox(), "");
}

TEST_F(ScrWinTest, WithoutStopOnErrorTheErrorIsListedAndTheScriptGoesOn) {
  SetScript({"WNoStop();", "WFail(\"first\");", "a=1;", "WFail(\"second\");", "b=2;"});
  Key(Qt::Key_F9);
  EXPECT_EQ(Lines(form->Eout), (std::vector<std::string>{"first(2)", "second(4)"}));
  EXPECT_EQ(Var("b"), "2");
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_EQ(TheScrEng.GetErrorText(), "");
  // The next run starts with stop-on-error again.
  SetScript({"WFail(\"third\");", "c=1;"});
  Key(Qt::Key_F9);
  EXPECT_EQ(Var("c"), "<none>");
}

TEST_F(ScrWinTest, ACompileErrorNamesItsLineAndShowsTheMarker) {
  struct Case {
    std::vector<std::string> text;
    std::string status;
    int line;
  } const cases[] = {
      {{"a=1;", "b=2;", "}", "c=3;"}, "3行目付近にエラーが見つかりました。Bracket '{','}' not match.", 2},
      // An error found at the end of the text stands on its last line.
      {{"// c", "// c", "s=\"abc;"}, "3行目付近にエラーが見つかりました。String not closed.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SetScript(c.text);
    Key(Qt::Key_F9);
    EXPECT_EQ(Panel(0), c.status);
    EXPECT_EQ(form->ErrorLine, c.line);
    EXPECT_TRUE(Beside(form->ErrLinePt, c.line));
    EXPECT_EQ(form->Scr->CaretPos().y, c.line);
    EXPECT_EQ(form->RunState, 0);
    EXPECT_FALSE(form->Scr->ReadOnly());
    // Nothing ran, so the menus stay usable.
    EXPECT_TRUE(form->mnFile->Enabled());
    EXPECT_TRUE(form->mnEdit->Enabled());
    EXPECT_TRUE(form->mnColSet->Enabled());
  }
}

TEST_F(ScrWinTest, StepOverRunsAWholeCallAndTraceEntersIt) {
  const std::vector<std::string> plain = {"main(){", "call f();", "x=1;", "}", "f(){", "y=1;", "z=1;", "}"};
  struct Case {
    const char* what;
    Qt::Key key;
    int line;
    const char* y;
  } const cases[] = {{"F8 steps over", Qt::Key_F8, 2, "1"}, {"F7 steps into", Qt::Key_F7, 5, "<none>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScript(plain);
    Key(Qt::Key_F8);  // paused on the first statement
    ASSERT_EQ(form->RunState, 1);
    EXPECT_EQ(form->CurLineMark, 0);
    Key(Qt::Key_F8);
    ASSERT_EQ(form->CurLineMark, 1);
    Key(c.key);
    EXPECT_EQ(form->CurLineMark, c.line);
    EXPECT_TRUE(Beside(form->CLine, c.line));
    EXPECT_EQ(Var("y"), c.y);
    EXPECT_EQ(Var("x"), "<none>");
    EXPECT_EQ(form->RunState, 1);
    Key(Qt::Key_F5);
  }

  // In a recursive function (mended): the statement after the call comes up
  // first inside the deeper calls; step over ends back at this call's depth.
  SetScript({"n=3;", "f(){", "if(n>0){", "n=n-1;", "call f();", "m=m+1;", "}", "}", "call f();", "done=1;"});
  ClickGutter(4);
  Key(Qt::Key_F9);
  ASSERT_EQ(form->RunState, 1);
  ASSERT_EQ(form->CurLineMark, 4);
  ASSERT_EQ(TheScrEng.CallStack.size(), 1u);
  ClickGutter(4);  // no more breaks
  Key(Qt::Key_F8);
  EXPECT_EQ(form->CurLineMark, 5);
  EXPECT_EQ(TheScrEng.CallStack.size(), 1u);
  EXPECT_EQ(Var("m"), "2") << "the two deeper calls ran to their ends";
  EXPECT_EQ(Var("n"), "0");
  Key(Qt::Key_F9);
  EXPECT_EQ(Var("done"), "1");
  EXPECT_EQ(Var("m"), "3");
}

TEST_F(ScrWinTest, AStepThatRunsTheLastStatementReturnsToEditing) {
  SetScript({"a=1;"});
  Key(Qt::Key_F8);
  EXPECT_EQ(form->RunState, 1);
  Key(Qt::Key_F8);
  EXPECT_EQ(Var("a"), "1");
  EXPECT_EQ(form->RunState, 0);
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_FALSE(form->Scr->ReadOnly());
}

TEST_F(ScrWinTest, ExitInsideAStepEndsTheRunEvenAtABreakpoint) {
  // Mended: the breakpoint after Exit used to pause on a writable editor and
  // F9 then ran the statements after the Exit.
  SetScript({"a=1;", "WExit();", "b=2;", "c=3;"});
  ClickGutter(2);
  Key(Qt::Key_F9);
  EXPECT_EQ(form->RunState, 0);
  EXPECT_EQ(form->CurStatement, -1);
  EXPECT_NE(Panel(0), "***ブレーク***(lineNo=2)");
  EXPECT_FALSE(form->Scr->ReadOnly());
  Key(Qt::Key_F9);
  EXPECT_EQ(Var("b"), "<none>");
  // Single-stepping into it as well.
  Key(Qt::Key_F8);
  Key(Qt::Key_F8);
  Key(Qt::Key_F8);
  EXPECT_EQ(form->RunState, 0);
  Key(Qt::Key_F8);
  EXPECT_EQ(form->RunState, 1) << "a new run paused on its first statement";
  EXPECT_EQ(Var("b"), "<none>");
}

TEST_F(ScrWinTest, AnExceptionInAStatementIsReportedAtItsLineAndEndsTheRun) {
  // Mended: a failure of the class library inside a statement showed a box
  // with no line and left the editor in run mode until Stop was pressed twice.
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::function<void()> start;
    const char* error;  // the text panel 0 and the error pane give
    int line;           // 0-based
  } const cases[] = {
      {"run", {"a=1;", "WThrow();", "b=2;"}, [&] { Key(Qt::Key_F9); }, "thrown", 1},
      {"step", {"a=1;", "WThrow();", "b=2;"}, [&] { Key(Qt::Key_F8); Key(Qt::Key_F8); Key(Qt::Key_F8); }, "thrown", 1},
      {"without stop on error", {"WNoStop();", "a=1;", "WThrow();", "b=2;"}, [&] { Key(Qt::Key_F9); }, "thrown", 2},
      // A library function's argument that is not there.
      {"missing argument", {"a=1;", "", "x=Left(\"abc\");", "b=2;"}, [&] { Key(Qt::Key_F9); }, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    SetScript(c.script);
    lib.throwsLeft = 1;
    c.start();
    EXPECT_EQ(ErrorBox(), "");
    const std::string error = Panel(0);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Lines(form->Eout), std::vector<std::string>{error + "(" + std::to_string(c.line + 1) + ")"});
    EXPECT_EQ(form->OutTab->ActivePage(), form->ErrPage);
    EXPECT_EQ(form->ErrorLine, c.line);
    EXPECT_TRUE(Beside(form->ErrLinePt, c.line));
    EXPECT_EQ(form->RunState, 0);
    EXPECT_FALSE(form->Scr->ReadOnly());
    EXPECT_EQ(Var("b"), "<none>");
    EXPECT_EQ(U8(TheScrEng.GetErrorText()), error);
    // The next Run starts afresh (and fails again where the script itself does).
    lib.throwsLeft = 0;
    Key(Qt::Key_F9);
    EXPECT_EQ(Var("b"), c.error ? "2" : "<none>");
    EXPECT_EQ(form->RunState, 0);
    EXPECT_EQ(Lines(form->Eout).size(), c.error ? 0u : 1u);
  }

  // The immediate line's failure is shown as the class library shows it.
  boxes.clear();
  lib.throwsLeft = 1;
  Immediate("WThrow();");
  EXPECT_EQ(lib.throwsLeft, 0);
  EXPECT_EQ(ErrorBox(), "thrown.");
}

// --- One statement at a time ---------------------------------------------------

TEST_F(ScrWinTest, NothingStartsWhileAStatementPumpsMessages) {
  // Mended: F8 ran the same statement nested, and Stop, Stop, then Run or a
  // macro button reloaded the engine under the statement still running.
  klt_test::TempDir dir("scrwin");
  const std::string other = dir.File("other.scp");
  std::ofstream(other) << "other=1;\r\n";
  AnsiString fileResult;
  lib.pump = [&] {
    Key(Qt::Key_F8);
    Key(Qt::Key_F7);
    Key(Qt::Key_F9);
    Immediate("WTick();");
    fileResult = form->RunScriptFile(A(other.c_str()));
    EXPECT_FALSE(form->ClearScript());
    EXPECT_FALSE(form->AddScriptLine("x=1;"));
    const bool wasRunning = form->Scr->ReadOnly();
    Key(Qt::Key_F5);
    Key(Qt::Key_F5);
    EXPECT_EQ(form->RunState, 0);
    EXPECT_EQ(form->Scr->ReadOnly(), wasRunning) << "run mode ends when the statement returns";
    Key(Qt::Key_F9);
    EXPECT_EQ(form->RunScript(), "Script aleady running!");
    EXPECT_EQ(form->RunScriptFile(A(other.c_str())), "Script aleady running!");
    form->PlayBtn->Click();
  };
  const std::vector<std::string> script = {"WTick();", "WPump();", "WTick();", "WTick();"};
  struct Start {
    const char* what;
    std::function<void()> run;
  } const starts[] = {
      {"run", [&] { Key(Qt::Key_F9); }},
      {"step", [&] { Key(Qt::Key_F8); Key(Qt::Key_F8); Key(Qt::Key_F8); }},
      {"immediate line", [&] { Immediate("WPump();"); }},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    SetScript(script);
    lib.ticks = lib.nestedTicks = 0;
    fileResult.clear();
    s.run();
    EXPECT_EQ(lib.pumpDepth, 0) << "Pump returned";
    EXPECT_EQ(lib.nestedTicks, 0);
    EXPECT_EQ(fileResult, "Script aleady running!");
    EXPECT_EQ(Var("other"), "<none>");
    EXPECT_EQ(form->RunState, 0);
    EXPECT_FALSE(form->Scr->ReadOnly());
    EXPECT_EQ(U8(form->Scr->Lines()->Get(1)), "WPump();") << "the editor kept its text";
    EXPECT_NE(Panel(0), "スクリプト終了") << "stopped, not ended";
    EXPECT_EQ(ErrorBox(), "");
    if (std::string(s.what) != "immediate line") {
      EXPECT_EQ(lib.ticks, 2) << "the first statement and the line entered meanwhile; nothing after the stop";
    }
  }
  lib.pump = nullptr;
  lib.ticks = 0;
  Key(Qt::Key_F9);
  EXPECT_EQ(lib.ticks, 3);
  EXPECT_EQ(Panel(0), "スクリプト終了");
}

TEST_F(ScrWinTest, PauseAndOneStopFromAPumpingStatementPauseAfterIt) {
  SetScript({"WPump();", "a=1;", "b=2;"});
  lib.pump = [&] { form->PauseBtn->Click(); };
  Key(Qt::Key_F9);
  EXPECT_EQ(form->RunState, 1);
  EXPECT_EQ(form->CurLineMark, 1);
  EXPECT_EQ(Var("a"), "<none>");
  lib.pump = nullptr;
  Key(Qt::Key_F5);
  SetScript({"WPump();", "a=1;"});
  lib.pump = [&] { Key(Qt::Key_F5); };
  Key(Qt::Key_F9);
  EXPECT_EQ(form->RunState, 1);
  EXPECT_TRUE(form->Scr->ReadOnly());
  Key(Qt::Key_F9);
  EXPECT_EQ(Var("a"), "1");
}

// --- The entry points -------------------------------------------------------------

TEST_F(ScrWinTest, TheEntryPointsOfTheMainWindow) {
  klt_test::TempDir dir("scrwin");
  const std::string good = dir.File("good.scp"), bad = dir.File("bad.scp");
  std::ofstream(good) << "g=7;\r\n";
  std::ofstream(bad) << "g=1;\r\nWFail(\"bad\");\r\n";

  EXPECT_TRUE(form->ClearScript());
  EXPECT_TRUE(form->AddScriptLine("a=1;"));
  EXPECT_TRUE(form->AddScriptLine("b=2;"));
  EXPECT_EQ(U8(form->Scr->Text()), "a=1;\r\nb=2;");
  form->Dout->SetText("old output");
  form->Eout->SetText("old error");
  EXPECT_TRUE(form->ClearScript());
  EXPECT_EQ(form->Scr->Text(), "");
  EXPECT_EQ(form->Dout->Text(), "");
  EXPECT_EQ(form->Eout->Text(), "old error") << "the error pane stays";

  EXPECT_EQ(form->RunScriptFile(A(good.c_str())), "");
  EXPECT_EQ(Var("g"), "7");
  EXPECT_EQ(U8(form->Scr->Lines()->Get(0)), "g=7;");
  EXPECT_EQ(form->RunScriptFile(A(bad.c_str())), "bad");
  EXPECT_EQ(form->RunScriptFile(A(dir.File("missing.scp").c_str())), "Invalid script file.");
  EXPECT_EQ(form->Scr->Text(), "");
  EXPECT_EQ(Panel(0), "ソースがありません。");

  // Paused: refused, the text left alone.
  SetScript({"a=1;", "b=2;"});
  Key(Qt::Key_F8);
  ASSERT_EQ(form->RunState, 1);
  const AnsiString before = form->Scr->Text();
  EXPECT_FALSE(form->AddScriptLine("c=3;"));
  EXPECT_FALSE(form->ClearScript());
  EXPECT_EQ(form->RunScriptFile(A(good.c_str())), "Script aleady running!");
  EXPECT_EQ(form->Scr->Text(), before);
  EXPECT_EQ(Var("g"), "<none>");
  // RunScript goes on from the pause, as Run does.
  EXPECT_EQ(form->RunScript(), "");
  EXPECT_EQ(Var("b"), "2");

  // Running: a macro button's script is refused.
  SetScript({"i=0;", "while(i<100000){", "i=i+1;", "}"});
  AnsiString during;
  QTimer::singleShot(0, [&] {
    during = form->RunScriptFile(A(good.c_str()));
    form->StopBtn->Click();
    form->StopBtn->Click();
  });
  Key(Qt::Key_F9);
  EXPECT_EQ(during, "Script aleady running!");
  EXPECT_EQ(Var("g"), "<none>");
  EXPECT_EQ(U8(form->Scr->Lines()->Get(0)), "i=0;");

  // AddErrorLine shows the window and adds to the error pane.
  form->Hide();
  form->Eout->Clear();
  form->AddErrorLine(A("問題(3)"));
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(Lines(form->Eout), std::vector<std::string>{"問題(3)"});
  form->SetStatusText("text", 2);
  EXPECT_EQ(Panel(2), "text");
  form->SetStatusText("ignored", 7);
}

// --- The panes ----------------------------------------------------------------------

TEST_F(ScrWinTest, TheImmediateLineRunsOnceAndRefreshesTheVariableWindow) {
  Immediate("n = n + 1;  ");
  EXPECT_EQ(Var("n"), "1");
  EXPECT_EQ(U8(form->Dout->Text()), "n = n + 1;  \r\n") << "the pane got its line break";
  EXPECT_EQ(U8(ValueForm->Memo->Text()), "n\t1");
  EXPECT_FALSE(ValueForm->Visible());
  // Only the caret's line; an empty one does nothing.
  QTest::keyClick(form->Dout->Memo(), Qt::Key_Return);
  EXPECT_EQ(Var("n"), "1");
  // An error goes to panel 0.
  Immediate("WFail(\"nope\");");
  EXPECT_EQ(Panel(0), "nope");
  Immediate("n=n+1");
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Var("n"), "2");
  // Enter in the error pane runs the output pane's caret line.
  QTextCursor back = form->Dout->Memo()->textCursor();
  back.movePosition(QTextCursor::PreviousBlock);
  form->Dout->Memo()->setTextCursor(back);
  form->Eout->SetFocus();
  QTest::keyClick(form->Eout->Memo(), Qt::Key_Return);
  EXPECT_EQ(Var("n"), "3");
}

TEST_F(ScrWinTest, WhileAScriptRunsTheImmediateLineRunsBetweenTwoStatements) {
  // Mended: the line was dropped while a script ran.
  SetScript({"WTick();", "WPump();", "seen=typed;", "WTick();"});
  std::string during;
  lib.pump = [&] {
    Immediate("typed = WTick() * 10;");
    Immediate("WFail(\"bad line\");");
    during = Var("typed");
  };
  Key(Qt::Key_F9);
  EXPECT_EQ(during, "<none>") << "not inside the statement that pumped";
  EXPECT_EQ(Var("typed"), "20") << "after the first statement's tick";
  EXPECT_EQ(Var("seen"), "20") << "before the next statement";
  EXPECT_EQ(lib.ticks, 3);
  EXPECT_EQ(U8(ValueForm->Memo->Text()).find("typed\t20"), 0u) << "the variable window was refreshed";
  EXPECT_EQ(Lines(form->Eout), std::vector<std::string>{}) << "the line's error is not the script's";
  EXPECT_EQ(Panel(0), "スクリプト終了");
  EXPECT_EQ(form->RunState, 0);

  // Entered while the last statement runs: it runs once the run is over.
  SetScript({"WPump();"});
  lib.pump = [&] { Immediate("late = 1;"); };
  Key(Qt::Key_F9);
  EXPECT_EQ(Var("late"), "1");
  EXPECT_EQ(form->RunState, 0);
  // And while a step pumps.
  SetScript({"WPump();", "b = late;"});
  lib.pump = [&] { Immediate("late = 2;"); };
  Key(Qt::Key_F8);
  Key(Qt::Key_F8);
  EXPECT_EQ(Var("late"), "2");
  EXPECT_EQ(form->RunState, 1);
  Key(Qt::Key_F8);
  EXPECT_EQ(Var("b"), "2");
  lib.pump = nullptr;
}

TEST_F(ScrWinTest, TheVariableWindowListsTheStoredTexts) {
  ValueForm->ShowVariables();
  EXPECT_EQ(ValueForm->Memo->Text(), "");
  EXPECT_EQ(U8(ValueForm->Caption()), "変数一覧");
  EXPECT_EQ(ValueForm->Width(), 295);
  EXPECT_EQ(ValueForm->Height(), 387);
  EXPECT_TRUE(ValueForm->Memo->ReadOnly());
  EXPECT_EQ(ValueForm->Memo->Align(), alClient);
  EXPECT_EQ(ValueForm->Memo->ScrollBars(), ssVertical);

  // Opened from the menu it follows the current line.
  form->mnVWin->Click();
  EXPECT_TRUE(ValueForm->Visible());
  EXPECT_TRUE(form->AutoShowVariables);
  ShowActive(form);
  SetScript({"a=5;", "s=\"abc\";", "b[0]=1;", "b[1]=a*2;", "true=5;", "last=1;"});
  Key(Qt::Key_F8);
  EXPECT_EQ(ValueForm->Memo->Text(), "");
  for (int i = 0; i < 5; ++i) Key(Qt::Key_F8);
  // Mended: a variable named true showed the constant 1.
  EXPECT_EQ(Lines(ValueForm->Memo),
            (std::vector<std::string>{"a\t5", "s\t\"abc\"", "b[0]\t1", "b[1]\t10", "true\t5"}));

  // Closed: stepping leaves it alone, the immediate line refreshes it
  // without showing it.
  ValueForm->Close();
  EXPECT_FALSE(form->AutoShowVariables);
  Key(Qt::Key_F8);
  EXPECT_EQ(Var("last"), "1");
  EXPECT_EQ(ValueForm->Memo->Lines()->Count(), 5);
  Immediate("z=1;");
  EXPECT_EQ(ValueForm->Memo->Lines()->Count(), 7);
  EXPECT_FALSE(ValueForm->Visible());
}

TEST_F(ScrWinTest, TheStatusBarFollowsTheCaret) {
  SetScript({"a=1;", "\tb=22;"});
  form->Scr->SetFocus();
  QPlainTextEdit* m = form->Scr->Memo();
  m->moveCursor(QTextCursor::Start);
  QTest::keyClick(m, Qt::Key_Down);
  QTest::keyClick(m, Qt::Key_Right);
  QTest::keyClick(m, Qt::Key_Right);
  EXPECT_EQ(Panel(1), "Line 2");
  EXPECT_EQ(Panel(2), "Col 3");
  const QTextCursor first(m->document()->firstBlock());
  QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, m->cursorRect(first).center() + QPoint(1, 0));
  EXPECT_EQ(Panel(1), "Line 1");
  EXPECT_EQ(Panel(2), "Col 1");

  // Mended: the error marker moved the caret and the status bar stayed.
  SetScript({"a=1;", "b=2;", "WFail(\"x\");"});
  Key(Qt::Key_F9);
  ASSERT_EQ(form->ErrorLine, 2);
  EXPECT_EQ(Panel(1), "Line 3");
  EXPECT_EQ(Panel(2), "Col 1");
  form->OutTab->SetActivePage(form->ErrPage);
  form->Eout->SetText("x(2)");
  QPlainTextEdit* pane = form->Eout->Memo();
  const QPoint point = pane->cursorRect(QTextCursor(pane->document()->firstBlock())).center() + QPoint(2, 0);
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, point);
  QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, point);
  ASSERT_EQ(form->ErrorLine, 1);
  EXPECT_EQ(Panel(1), "Line 2");
}

TEST_F(ScrWinTest, WhatPanelZeroSaidOfAnEarlierRunGoesWhenSomethingNewStarts) {
  // Mended: a break or the end of a run stayed through a resumed run, a
  // file open and the start of a recording.
  klt_test::TempDir dir("scrwin");
  const std::string file = dir.File("in.scp");
  std::ofstream(file) << "x=1;\r\n";
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::OpenFile) static_cast<TOpenDialog*>(r.dialog)->SetFileName(A(file.c_str()));
    return 1;
  });
  SetScript({"a=1;", "WPump();", "b=2;"});
  ClickGutter(1);
  Key(Qt::Key_F9);
  ASSERT_EQ(Panel(0), "***ブレーク***(lineNo=1)");
  std::string resumed = "<not run>";
  lib.pump = [&] { resumed = Panel(0); };
  Key(Qt::Key_F9);
  lib.pump = nullptr;
  EXPECT_EQ(resumed, "") << "while the resumed run goes on";
  ASSERT_EQ(Panel(0), "スクリプト終了");
  form->mnOpen->Click();
  EXPECT_EQ(form->Scr->Lines()->Count(), 1);
  EXPECT_EQ(Panel(0), "");
  Key(Qt::Key_F9);
  ASSERT_EQ(Panel(0), "スクリプト終了");
  EXPECT_TRUE(form->ClearScript());  // how the main window starts a recording
  EXPECT_EQ(Panel(0), "");
}

// --- Breakpoints and markers --------------------------------------------------------

TEST_F(ScrWinTest, BreakpointsFollowTheEditorsLinesAtAnyScrollPosition) {
  std::vector<std::string> text;
  for (int i = 0; i < 200; ++i) text.push_back(i % 10 == 5 ? "// comment" : "v" + std::to_string(i) + "=1;");
  SetScript(text);
  QApplication::processEvents();
  TRichEdit* scr = form->Scr;
  scr->SetVertScrollPos(scr->LinePitch() * 60);
  ASSERT_GE(scr->FirstVisibleLine(), 55);
  const int top = scr->FirstVisibleLine();
  // A statement line and a comment line in view.
  const int statement = (top + 1) % 10 == 5 ? top + 2 : top + 1;
  const int comment = ((top + 4) / 10) * 10 + 5;
  ClickGutter(statement);
  ClickGutter(comment);
  ASSERT_EQ(BreakLines(), (std::vector<int>{statement, comment}));
  for (const cBPoint& bp : form->Breakpoints) EXPECT_TRUE(Beside(bp.Marker, bp.Line)) << bp.Line;

  // Scrolling moves them with their lines.
  scr->SetVertScrollPos(scr->LinePitch() * 50);
  for (const cBPoint& bp : form->Breakpoints) EXPECT_TRUE(Beside(bp.Marker, bp.Line)) << bp.Line;

  // Pausing from editing validates them: a statement begins on one, not on
  // the other.
  Key(Qt::Key_F8);
  ASSERT_EQ(form->RunState, 1);
  const QImage& good = form->BPImage->Picture()->Bitmap()->Image();
  const QImage& bad = form->BDImg->Picture()->Bitmap()->Image();
  EXPECT_TRUE(form->Breakpoints[0].Valid);
  EXPECT_FALSE(form->Breakpoints[1].Valid);
  EXPECT_EQ(form->Breakpoints[0].Marker->Picture()->Bitmap()->Image(), good);
  EXPECT_EQ(form->Breakpoints[1].Marker->Picture()->Bitmap()->Image(), bad);
  Key(Qt::Key_F5);

  // Clicking a marker hides it; the next repositioning drops it.
  scr->SetVertScrollPos(scr->LinePitch() * 60);
  TImage* marker = form->Breakpoints[1].Marker;
  QTest::mouseClick(marker->Widget(), Qt::LeftButton, {}, QPoint(7, 7));
  EXPECT_FALSE(marker->Visible());
  form->MoveMarkers();
  EXPECT_EQ(BreakLines(), std::vector<int>{statement});
  // A second click on the gutter line removes it; a click below the text
  // adds nothing.
  ClickGutter(statement);
  EXPECT_TRUE(form->Breakpoints.empty());
  scr->SetVertScrollPos(scr->LinePitch() * 400);
  ClickGutter(205);
  EXPECT_TRUE(form->Breakpoints.empty());

  // The current-line marker at a run's breakpoint, scrolled into view.
  scr->SetVertScrollPos(0);
  ClickGutter(0);
  scr->SetVertScrollPos(scr->LinePitch() * 150);
  ClickGutter(160);
  Key(Qt::Key_F9);
  EXPECT_EQ(form->CurLineMark, 160);
  EXPECT_TRUE(Beside(form->CLine, 160));
  Key(Qt::Key_F5);
}

// --- Files ----------------------------------------------------------------------------

TEST_F(ScrWinTest, AShiftJisScriptIsOpenedAndSavedByteForByte) {
  klt_test::TempDir dir("scrwin");
  const std::string in = dir.File("in.scp"), out = dir.File("out.scp");
  const std::string bytes = A("// 日本語のコメント\r\ns=\"表示\";\r\n\tx=1;\r\n");
  std::ofstream(in, std::ios::binary) << bytes;
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    boxes.push_back(r);
    auto* d = static_cast<TOpenDialog*>(r.dialog);
    if (r.kind == vcl::DialogRequest::OpenFile && d == form->OpenDlg) d->SetFileName(A(in.c_str()));
    if (r.kind == vcl::DialogRequest::SaveFile && d == form->SaveDlg) d->SetFileName(A(out.c_str()));
    return 1;
  });
  form->mnOpen->Click();
  EXPECT_EQ(form->Scr->Lines()->Count(), 3);
  EXPECT_EQ(U8(form->Scr->Lines()->Get(1)), "s=\"表示\";");
  EXPECT_TRUE(form->Scr->Focused());
  form->mnSave->Click();
  std::ifstream saved(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), bytes);
  EXPECT_EQ(ErrorBox(), "");
  Key(Qt::Key_F9);
  EXPECT_EQ(TheScrEng.Equation.GetValue("s"), A("\"表示\""));
}

TEST_F(ScrWinTest, AFailedSaveLeavesTheOldFileWhole) {
  klt_test::TempDir dir("scrwin");
  const std::string path = dir.File("kept.scp");
  const std::string old = "old=1;\r\n";
  std::ofstream(path, std::ios::binary) << old;
  std::vector<std::string> text(200, "a_rather_long_statement_line=12345678;");
  SetScript(text);
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    boxes.push_back(r);
    if (r.kind == vcl::DialogRequest::SaveFile) static_cast<TOpenDialog*>(r.dialog)->SetFileName(A(path.c_str()));
    return 1;
  });
  // Files may grow to no more than 1 KiB while the menu command runs.
  struct FileSizeLimit {
    struct rlimit before {};
    void (*handler)(int) = nullptr;
    FileSizeLimit() {
      getrlimit(RLIMIT_FSIZE, &before);
      handler = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = before;
      small.rlim_cur = 1024;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, handler);
    }
  };
  {
    FileSizeLimit limit;
    form->mnSave->Action()->trigger();
  }
  EXPECT_EQ(ErrorBox(), "Stream write error.");
  std::ifstream kept(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), old);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kept.scp"}) << "no temporary file left";
}

// --- Windows and settings -------------------------------------------------------------

TEST_F(ScrWinTest, TheWindowMenuAndClosing) {
  form->G1->Click();
  EXPECT_TRUE(GraphForm->Visible());
  form->mnVWin->Click();
  EXPECT_TRUE(ValueForm->Visible());
  MainForm->mnScrEdit->SetChecked(true);
  form->Close();
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(ValueForm->Visible());
  EXPECT_FALSE(GraphForm->Visible());
  EXPECT_FALSE(form->AutoShowVariables);
  EXPECT_FALSE(MainForm->mnScrEdit->Checked());

  // Hiding stops a paused script.
  ShowActive(form);
  SetScript({"a=1;", "b=2;"});
  Key(Qt::Key_F8);
  ASSERT_EQ(form->RunState, 1);
  form->mnExit->Click();
  EXPECT_EQ(form->RunState, 0);
  EXPECT_FALSE(form->Scr->ReadOnly());

  form->Dout->SetText("x");
  form->Eout->SetText("y");
  form->ClearBtn->Click();
  EXPECT_EQ(form->Dout->Text(), "");
  EXPECT_EQ(form->Eout->Text(), "");
}

TEST_F(ScrWinTest, ColourSettingsAreTakenOverOnOkOnly) {
  SetScript({"// note", "a=1;"});
  const TTokenColor saved[4] = {TokenColors[0], TokenColors[1], TokenColors[2], TokenColors[3]};
  int shown = 0;
  ColorSettingForm->OnShow = [&](TObject*) {
    ++shown;
    ColorSettingForm->WorkColors[1] = {0x0000FF, 0x02};
    ColorSettingForm->WorkBackColor = 0x00FFFF;
    ColorSettingForm->SetModalResult(shown == 1 ? mrCancel : mrOk);
  };
  form->mnColSet->Click();
  EXPECT_EQ(TokenColors[1].Color, saved[1].Color);
  form->mnColSet->Click();
  EXPECT_EQ(TokenColors[1].Color, 0x0000FF);
  EXPECT_EQ(TokenColors[1].Style, 0x02);
  EXPECT_EQ(form->Scr->Color(), 0x00FFFF);
  TIniFile ini(TMainForm::ProgramIniPath());
  EXPECT_EQ(ini.ReadInteger("ColorSetting", "Color2", -1), 0x0000FF);
  EXPECT_EQ(ini.ReadInteger("ColorSetting", "BackColor", -1), 0x00FFFF);
  std::copy(std::begin(saved), std::end(saved), TokenColors);
}

}  // namespace
