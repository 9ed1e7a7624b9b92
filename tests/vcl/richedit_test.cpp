// The rich edit through its real widget: text and positions in Shift-JIS,
// spans of colour and style that are formatting only, line geometry against
// the real layout, scroll notifications, held redrawing; the font and colour
// dialogs; the splitter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"
#include "tests/common/SmallDisk.h"
#include "tests/vcl/gui_env.h"
#include "vcl/Dialogs.h"
#include "vcl/QtText.h"
#include "vcl/Vcl.h"

using namespace vcltest;
using namespace win32;

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RichEditTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    form = new TForm(Application);
    form->SetBounds(10, 10, 500, 400);
    edit = new TRichEdit(form);
    edit->SetParent(form);
    edit->SetBounds(0, 0, 400, 300);
    edit->SetPlainText(true);
    edit->SetScrollBars(ssBoth);
    edit->SetWordWrap(false);
    edit->SetWantTabs(true);
    edit->OnChange = [this](TObject*) { ++changes; };
  }
  // n numbered lines.
  static AnsiString Numbered(int n) {
    AnsiString t;
    for (int i = 0; i < n; ++i) t += (i ? "\r\n" : "") + AnsiString("line ") + std::to_string(i);
    return t;
  }
  void Select(int start, int length) {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
  }
  TForm* form = nullptr;
  TRichEdit* edit = nullptr;
  int changes = 0;
};

TEST_F(RichEditTest, LinesAndTextRoundTripShiftJisAndFireOneChangeEach) {
  const AnsiString text = A("// 日本語のコメント\r\nPrintf(\"ｶﾅと漢字\");\r\n\r\n\tend");
  edit->SetText(text);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(U8(edit->Text()), U8(text));
  ASSERT_EQ(edit->Lines()->Count(), 4);
  EXPECT_EQ(U8(edit->Lines()->Get(0)), "// 日本語のコメント");
  EXPECT_EQ(U8(edit->Lines()->Get(1)), "Printf(\"ｶﾅと漢字\");");
  EXPECT_EQ(edit->Lines()->Get(2), "");
  EXPECT_EQ(edit->Lines()->Get(3), "\tend");

  // Setting the lines' text (as loading a file does) is one change too, and
  // keeps the text as it stands.
  changes = 0;
  edit->Lines()->SetText(A("一\r\n二\r\n三\r\n"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(edit->Lines()->Count(), 3);
  EXPECT_EQ(U8(edit->Text()), "一\r\n二\r\n三\r\n");
  klt_test::TempDir dir;
  {
    std::ofstream f(dir.File("s.scp"), std::ios::binary);
    f << A("if (a) {\r\n  b = \"全角\";\r\n}\r\n");
  }
  changes = 0;
  edit->Lines()->LoadFromFile(dir.File("s.scp"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(U8(edit->Lines()->Get(1)), "  b = \"全角\";");

  changes = 0;
  edit->Lines()->Add(A("追加"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(edit->Lines()->Count(), 4);
  EXPECT_EQ(U8(edit->Lines()->Get(3)), "追加");

  // Typing: one change per key, tabs go into the text.
  ShowActive(form);
  edit->SetFocus();
  edit->SetSelStart(0);
  changes = 0;
  QTest::keyClicks(edit->Memo(), "ab");
  QTest::keyClick(edit->Memo(), Qt::Key_Tab);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(edit->Lines()->Get(0), "ab\tif (a) {");
  EXPECT_TRUE(edit->Focused()) << "a tab stays in the editor";
}

TEST_F(RichEditTest, PositionsCountDoubleByteCharactersAndLineBreaksAsOne) {
  edit->SetText(A("あいう\r\nab\r\n漢字x"));
  struct {
    int line, index;
  } const lines[] = {{0, 0}, {1, 4}, {2, 7}, {3, -1}, {99, -1}};
  for (const auto& l : lines) EXPECT_EQ(edit->LineIndex(l.line), l.index) << "line " << l.line;
  struct {
    int pos, line;
  } const chars[] = {{0, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {9, 2}, {10, 2}, {500, 2}};
  for (const auto& c : chars) EXPECT_EQ(edit->LineFromChar(c.pos), c.line) << "pos " << c.pos;

  edit->SetSelStart(9);
  EXPECT_EQ(edit->CaretPos().x, 2);
  EXPECT_EQ(edit->CaretPos().y, 2);
  EXPECT_EQ(edit->LineFromChar(-1), 2);
  EXPECT_EQ(edit->LineIndex(-1), 7);

  Select(7, 2);
  EXPECT_EQ(U8(edit->SelText()), "漢字");
  Select(5, 3);
  EXPECT_EQ(U8(edit->SelText()), "b\r\n漢") << "a line break is one position and reads as CR LF";

  changes = 0;
  edit->SetSelText(A("Ｂ\r\nＣ"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(U8(edit->Text()), "あいう\r\naＢ\r\nＣ字x");
  EXPECT_EQ(edit->SelStart(), 8);

  edit->SelectAll();
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelLength(), 10);
}

TEST_F(RichEditTest, SpansReadBackAndAreFormattingOnly) {
  edit->SetText("keyword comment plain\r\nnext");
  changes = 0;
  struct Span {
    int start, length;
    TColor color;
    TFontStyles style;
  } const spans[] = {
      {0, 7, 0x000080, TFontStyles{fsBold}},
      {8, 7, 0x808000, TFontStyles{fsItalic}},
      {16, 5, clBlack, TFontStyles{}},
      {22, 2, clRed, TFontStyles{fsUnderline}},
      {24, 2, clBlue, TFontStyles{fsStrikeOut}},
      {2, 2, clGreen, TFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut}},
  };
  for (const Span& s : spans) {
    Select(s.start, s.length);
    edit->SelAttributes()->SetColorAndStyle(s.color, s.style);
  }
  // Set apart: the colour alone keeps the style, the style alone the colour.
  Select(16, 2);
  edit->SelAttributes()->SetColor(clMaroon);
  Select(19, 2);
  edit->SelAttributes()->SetStyle(TFontStyles{fsBold});
  EXPECT_EQ(changes, 0) << "formatting is no change of the text";
  EXPECT_FALSE(edit->Memo()->document()->isUndoAvailable()) << "formatting is no undo step";

  struct Expect {
    int pos;
    TColor color;
    TFontStyles style;
  } const expects[] = {
      {0, 0x000080, TFontStyles{fsBold}},
      {2, clGreen, TFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut}},
      {4, 0x000080, TFontStyles{fsBold}},
      {7, clWindowText, TFontStyles{}},  // never set: the control's font
      {8, 0x808000, TFontStyles{fsItalic}},
      {16, clMaroon, TFontStyles{}},
      {18, clBlack, TFontStyles{}},
      {19, clBlack, TFontStyles{fsBold}},
      {22, clRed, TFontStyles{fsUnderline}},
      {25, clBlue, TFontStyles{fsStrikeOut}},
  };
  for (const Expect& e : expects) {
    Select(e.pos, 1);
    EXPECT_EQ(edit->SelAttributes()->Color(), e.color) << "pos " << e.pos;
    EXPECT_TRUE(edit->SelAttributes()->Style() == e.style) << "pos " << e.pos;
  }
  // A caret reads the character before it.
  Select(3, 0);
  EXPECT_EQ(edit->SelAttributes()->Color(), clGreen);

  // The face and size of a span; the default attributes are the control's font.
  Select(0, 4);
  edit->SelAttributes()->SetName(A("ＭＳ 明朝"));
  edit->SelAttributes()->SetSize(14);
  EXPECT_EQ(U8(edit->SelAttributes()->Name()), "ＭＳ 明朝");
  EXPECT_EQ(edit->SelAttributes()->Size(), 14);
  edit->DefAttributes()->SetColor(clNavy);
  EXPECT_EQ(edit->Font()->Color(), clNavy);
  Select(7, 1);
  EXPECT_EQ(edit->SelAttributes()->Color(), clNavy);
  EXPECT_EQ(edit->SelAttributes()->Size(), edit->Font()->Size());
  EXPECT_EQ(changes, 0);

  // The colour shows: the painted view holds the span's colour.
  ShowActive(form);
  edit->SetSelStart(26);
  Select(0, 7);
  edit->SelAttributes()->SetColorAndStyle(clRed, TFontStyles{});
  edit->SetSelStart(26);
  QApplication::processEvents();
  const QImage shot = edit->Memo()->viewport()->grab().toImage();
  const int top = edit->LineTop(0), h = edit->LinePitch();
  int red = 0, blue = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
    }
  for (int y = top + h; y < top + 2 * h; ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
    }
  EXPECT_GT(red, 5);
  EXPECT_GT(blue, 2);
  EXPECT_EQ(changes, 0);
}

TEST_F(RichEditTest, EditsInsideALineCarryTheSpansAndUndoTheTextOnly) {
  edit->SetText("abcdef");
  Select(0, 3);
  edit->SelAttributes()->SetColor(clRed);
  Select(3, 3);
  edit->SelAttributes()->SetColor(clBlue);
  auto colorAt = [&](int pos) {
    Select(pos, 1);
    return edit->SelAttributes()->Color();
  };
  // Text typed takes the format of the character before it; what follows
  // moves along.
  edit->SetSelStart(1);
  edit->SetSelText("XY");
  EXPECT_EQ(edit->Text(), "aXYbcdef");
  EXPECT_EQ(colorAt(1), clRed);
  EXPECT_EQ(colorAt(4), clRed);
  EXPECT_EQ(colorAt(5), clBlue);
  EXPECT_EQ(colorAt(7), clBlue);
  Select(4, 2);  // "cd": across the two spans
  edit->SetSelText("");
  EXPECT_EQ(edit->Text(), "aXYbef");
  EXPECT_EQ(colorAt(3), clRed);
  EXPECT_EQ(colorAt(4), clBlue);
  edit->SetSelStart(0);  // before the first character: takes its format
  edit->SetSelText("_");
  EXPECT_EQ(colorAt(0), clRed);
  EXPECT_EQ(colorAt(5), clBlue);
  edit->SetSelStart(5);  // between the spans: the one before
  edit->SetSelText("=");
  EXPECT_EQ(colorAt(5), clRed);
  EXPECT_EQ(colorAt(6), clBlue);
  EXPECT_EQ(edit->Text(), "_aXYb=ef");

  // Recolouring after the edit leaves the edit the last undo step.
  Select(0, 6);
  edit->SelAttributes()->SetColor(clGreen);
  changes = 0;
  edit->Memo()->undo();
  EXPECT_EQ(edit->Text(), "_aXYbef");
  EXPECT_EQ(changes, 1);
  for (int i = 0; i < 3; ++i) edit->Memo()->undo();
  EXPECT_EQ(edit->Text(), "abcdef");
  EXPECT_FALSE(edit->Memo()->document()->isUndoAvailable());

  // Setting the text starts it plain.
  edit->SetText("xyzxyz");
  EXPECT_EQ(colorAt(1), clWindowText);
}

TEST_F(RichEditTest, LineGeometryAgreesWithTheLayoutAfterScrolling) {
  edit->SetText(Numbered(300));
  ShowActive(form);
  const int pitch = edit->LinePitch();
  ASSERT_GT(pitch, 5);
  EXPECT_EQ(pitch, edit->Memo()->cursorRect(QTextCursor(edit->Memo()->document()->findBlockByNumber(1))).top() -
                       edit->Memo()->cursorRect(QTextCursor(edit->Memo()->document()->firstBlock())).top());
  EXPECT_EQ(edit->VertScrollPos(), 0);
  const int unscrolledTop = edit->LineTop(0);

  // Line 0 moves up by the scroll position (which counts the top margin the
  // view shows only when it is not scrolled).
  edit->SetVertScrollPos(150 * pitch);
  EXPECT_EQ(edit->FirstVisibleLine(), 150);
  EXPECT_EQ(edit->LineTop(0), unscrolledTop - edit->VertScrollPos());
  EXPECT_EQ(edit->LineTop(150), 0);
  const int pos = edit->VertScrollPos();
  edit->SetVertScrollPos(pos);
  EXPECT_EQ(edit->VertScrollPos(), pos);
  EXPECT_EQ(edit->FirstVisibleLine(), 150);
  const int first = edit->FirstVisibleLine();
  const int visible = edit->ClientHeight() / pitch;
  for (int n : {0, first - 40, first - 1, first, first + 1, first + visible / 2, first + visible - 1, first + 60, 298,
                299, 305}) {
    EXPECT_EQ(edit->LineAtY(edit->LineTop(n) + 1), n) << "line " << n;
    EXPECT_EQ(edit->LineTop(n + 1) - edit->LineTop(n), pitch) << "line " << n;
  }
  // Against the view itself: a click at a line's top lands on that line.
  for (int n = first; n < first + visible - 1; n += 3) {
    const int y = edit->LineTop(n) + 1;
    EXPECT_EQ(edit->Memo()->cursorForPosition(QPoint(20, y)).blockNumber(), n) << "line " << n;
    EXPECT_EQ(edit->LineFromChar(edit->CharFromPos(20, y)), n);
    EXPECT_EQ(edit->CharFromPos(0, y), edit->LineIndex(n));
  }
  // The nearest character to the right of a line's end is the line's end.
  EXPECT_EQ(edit->CharFromPos(edit->ClientWidth() - 30, edit->LineTop(first) + 1),
            edit->LineIndex(first) + static_cast<int>(edit->Lines()->Get(first).size()));
  EXPECT_EQ(edit->LineAtY(edit->LineTop(299) + 10 * pitch + 1), 309) << "past the end, by the pitch";

  // The caret scrolls into view.
  edit->SetSelStart(edit->LineIndex(10));
  edit->ScrollCaret();
  EXPECT_LE(edit->FirstVisibleLine(), 10);
  EXPECT_GE(edit->LineTop(10), 0);
  EXPECT_LE(edit->LineTop(10) + pitch, edit->ClientHeight());
}

TEST_F(RichEditTest, VerticalScrollIsNotifiedForWheelCodeAndTyping) {
  edit->SetText(Numbered(200));
  ShowActive(form);
  int scrolls = 0;
  edit->OnVScroll = [&](TObject*) { ++scrolls; };
  QWidget* view = edit->Memo()->viewport();
  const QPoint at(50, 50);
  QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  EXPECT_EQ(scrolls, 1);
  EXPECT_GT(edit->FirstVisibleLine(), 0);
  EXPECT_GT(edit->VertScrollPos(), 0);

  scrolls = 0;
  edit->SetVertScrollPos(0);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(edit->FirstVisibleLine(), 0);

  // Typing at the end brings it into view.
  scrolls = 0;
  edit->SetFocus();
  QTest::keyClick(edit->Memo(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(edit->Memo(), Qt::Key_Return);
  EXPECT_GE(scrolls, 1);
  EXPECT_GT(edit->FirstVisibleLine(), 150);

  // The selection change is notified too, once per move.
  int moves = 0;
  edit->OnSelectionChange = [&](TObject*) { ++moves; };
  edit->SetSelStart(3);
  edit->SetSelStart(3);
  EXPECT_EQ(moves, 1);
  edit->SetSelLength(4);
  EXPECT_EQ(moves, 2);
}

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(RichEditTest, HeldRedrawColoursFiveThousandLinesWithOneRepaint) {
  edit->SetText(Numbered(5000));
  ShowActive(form);
  edit->SetVertScrollPos(2000 * edit->LinePitch());
  QApplication::processEvents();
  int scrolls = 0;
  edit->OnVScroll = [&](TObject*) { ++scrolls; };
  PaintCounter counter;
  edit->Memo()->viewport()->installEventFilter(&counter);
  const int firstLine = edit->FirstVisibleLine();
  const int scroll = edit->VertScrollPos();

  edit->SetRedraw(false);
  edit->SetRedraw(false);  // held twice: one release does not paint yet
  for (int i = 0; i < 5000; ++i) {
    const int start = edit->LineIndex(i);
    Select(start, 4);
    edit->SelAttributes()->SetColorAndStyle(0x000080, TFontStyles{fsBold});
    Select(start + 5, 3);
    edit->SelAttributes()->SetColorAndStyle(0x800000, TFontStyles{});
  }
  // The selection reads back while held; the view takes it (and scrolls to
  // it) only when painting resumes.
  Select(edit->LineIndex(20), 3);
  EXPECT_EQ(edit->SelStart(), edit->LineIndex(20));
  EXPECT_EQ(edit->SelLength(), 3);
  EXPECT_EQ(edit->CaretPos().y, 20);
  EXPECT_EQ(edit->VertScrollPos(), scroll);
  QApplication::processEvents();
  edit->SetRedraw(true);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(changes, 1) << "only the text was a change";
  edit->SetRedraw(true);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(edit->FirstVisibleLine(), firstLine) << "taking the selection does not scroll";
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(edit->Memo()->textCursor().selectionStart(), edit->LineIndex(20));
  EXPECT_EQ(edit->Memo()->textCursor().selectedText(), "lin");
  edit->ScrollCaret();
  EXPECT_EQ(scrolls, 1);
  EXPECT_LE(edit->FirstVisibleLine(), 20);

  Select(edit->LineIndex(4321), 1);
  EXPECT_EQ(edit->SelAttributes()->Color(), 0x000080);
  EXPECT_TRUE(edit->SelAttributes()->Style() == TFontStyles{fsBold});
  edit->Memo()->viewport()->removeEventFilter(&counter);
}

TEST_F(RichEditTest, TabStopsSetTheViewsDistance) {
  edit->SetTabStops(24);
  EXPECT_DOUBLE_EQ(edit->Memo()->tabStopDistance(), 24.0);
  edit->SetText("\tx");
  ShowActive(form);
  const int x0 = edit->Memo()->cursorRect(QTextCursor(edit->Memo()->document()->firstBlock())).left();
  QTextCursor c(edit->Memo()->document());
  c.setPosition(1);
  EXPECT_EQ(edit->Memo()->cursorRect(c).left() - x0, 24);
}

// --- Font and colour dialogs ---------------------------------------------------------

TEST_F(RichEditTest, FontAndColourDialogsAreAnsweredByTheResponder) {
  auto* fd = new TFontDialog(form);
  fd->Font()->SetName(A("ＭＳ ゴシック"));
  fd->Font()->SetSize(9);
  auto* cd = new TColorDialog(form);
  cd->SetColor(clWhite);
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    boxes.push_back(r);
    if (r.kind == vcl::DialogRequest::Font) {
      auto* d = static_cast<TFontDialog*>(r.dialog);
      d->Font()->SetSize(14);
      d->Font()->SetStyle(TFontStyles{fsBold});
      d->Font()->SetColor(clTeal);
    }
    if (r.kind == vcl::DialogRequest::Color) static_cast<TColorDialog*>(r.dialog)->SetColor(clYellow);
    return answer;
  });
  answer = 1;
  ASSERT_TRUE(fd->Execute());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, vcl::DialogRequest::Font);
  EXPECT_EQ(boxes[0].dialog, fd);
  EXPECT_EQ(fd->Font()->Size(), 14);
  EXPECT_EQ(U8(fd->Font()->Name()), "ＭＳ ゴシック");
  EXPECT_TRUE(fd->Font()->Style() == TFontStyles{fsBold});
  ASSERT_TRUE(cd->Execute());
  EXPECT_EQ(boxes[1].kind, vcl::DialogRequest::Color);
  EXPECT_EQ(cd->Color(), clYellow);

  // The chosen font dresses the editor.
  edit->Font()->Assign(*fd->Font());
  edit->SetColor(cd->Color());
  EXPECT_EQ(edit->DefAttributes()->Size(), 14);
  EXPECT_EQ(edit->DefAttributes()->Color(), clTeal);
  EXPECT_EQ(edit->Memo()->palette().color(QPalette::Base), vcl::ToQColor(clYellow));

  // Cancel leaves both as they were.
  answer = 0;
  fd->Font()->SetSize(10);
  cd->SetColor(clRed);
  EXPECT_FALSE(fd->Execute());
  EXPECT_FALSE(cd->Execute());
  EXPECT_EQ(fd->Font()->Size(), 10);
  EXPECT_TRUE(fd->Font()->Style() == TFontStyles{fsBold});
  EXPECT_EQ(fd->Font()->Color(), clTeal);
  EXPECT_EQ(cd->Color(), clRed);
}

// --- Printing to a file ------------------------------------------------------------------

// The text as printed to a PDF file: it replaces the old file only when the
// whole job is done. A FIFO or a link to one is refused at once; a job that
// does not fit on the disk, or that is stopped, leaves the old file whole.
TEST_F(RichEditTest, APrintToAFileReplacesItOnlyWhenDone) {
  edit->SetText(Numbered(300));
  QPrinter* printer = SharedPrinter();
  printer->setOutputFormat(QPrinter::PdfFormat);
  struct Restore {
    ~Restore() { SharedPrinter()->setOutputFileName(QString()); }
  } restore;
  const auto scratch = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      n += e.path().filename().string().rfind("klt-print-", 0) == 0;
    return n;
  };
  const int scratchBefore = scratch();
  // The message of what the print raised, "" when none; stopped: the
  // job is stopped at its first page.
  const auto print = [&](const std::string& path, bool stop = false) {
    printer->setOutputFileName(QString::fromStdString(path));
    std::string error;
    try {
      klt_test::Deadline deadline("a print to " + path);
      if (!edit->Print("job", [stop](int page, int) { return !(stop && page > 0); })) error = "stopped";
    } catch (const EPrinter& e) {
      error = e.what();
    }
    EXPECT_EQ(printer->outputFileName().toStdString(), path) << "the printer keeps the chosen name";
    return error;
  };

  klt_test::TempDir dir("print");
  const std::string pdf = dir.File("text.pdf");
  std::ofstream(pdf, std::ios::binary) << std::string(20000, 'o');
  EXPECT_EQ(print(pdf, true), "stopped");
  EXPECT_EQ(ReadBytes(pdf), std::string(20000, 'o'));
  EXPECT_EQ(print(pdf), "");
  EXPECT_EQ(ReadBytes(pdf).substr(0, 5), "%PDF-");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"text.pdf"});

  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", dir.File("link.pdf").c_str()), 0);
  for (const char* name : {"fifo", "link.pdf"}) {
    const auto before = klt_test::FolderState(dir.Path());
    EXPECT_EQ(print(dir.File(name)), "Printing in progress failed") << name;
    EXPECT_EQ(klt_test::FolderState(dir.Path()), before) << name;
  }

  klt_test::SmallDisk disk("64k");
  if (disk.Mounted()) {
    const std::string full = disk.File("text.pdf");
    std::ofstream(full, std::ios::binary) << std::string(20000, 'o');
    ASSERT_TRUE(disk.Fill());
    EXPECT_EQ(print(full), "Printing in progress failed");
    EXPECT_EQ(ReadBytes(full), std::string(20000, 'o'));
    EXPECT_EQ(disk.List().size(), 2u);
  }
  EXPECT_EQ(scratch(), scratchBefore) << "no scratch file left";
  if (!disk.Mounted()) GTEST_SKIP() << "not run on a full disk: " << disk.Why();
}

// --- Splitter ----------------------------------------------------------------------------

class SplitterTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    form = new TForm(Application);
    form->SetBounds(10, 10, 400, 300);
  }
  TControl* Aligned(TControl* c, TAlign align, int size) {
    c->SetParent(form);
    if (align == alTop || align == alBottom)
      c->SetHeight(size);
    else
      c->SetWidth(size);
    c->SetAlign(align);
    return c;
  }
  // Drags the splitter by (dx, dy) as the operator does.
  static void Drag(TSplitter* s, int dx, int dy) {
    QWidget* w = s->Widget();
    const QPoint from(s->Width() / 2, s->Height() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    const QPoint global = w->mapToGlobal(from);
    // Half way first, then the rest: the widget moves in between.
    for (int step = 1; step <= 2; ++step) {
      const QPoint to = w->mapFromGlobal(global + QPoint(dx * step / 2, dy * step / 2));
      QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(global + QPoint(dx, dy)));
  }
  TForm* form = nullptr;
};

TEST_F(SplitterTest, DragResizesTheNeighbourAlignedBeforeItAndFiresOnMoved) {
  // The script window's arrangement: output pane at the bottom, the splitter
  // above it, the editor filling the rest.
  auto* pane = Aligned(new TPanel(form), alBottom, 100);
  auto* split = new TSplitter(form);
  split->SetParent(form);
  split->SetTop(pane->Top() - 5);
  split->SetAlign(alBottom);  // after its parent: it was as tall as the form
  auto* client = Aligned(new TPanel(form), alClient, 0);
  ShowActive(form);
  EXPECT_EQ(split->Height(), 3);
  ASSERT_EQ(split->Top() + split->Height(), pane->Top());
  ASSERT_EQ(split->ResizeControl(), pane);
  int moved = 0;
  split->OnMoved = [&](TObject* sender) {
    EXPECT_EQ(sender, split);
    ++moved;
  };
  const int clientHeight = form->ClientHeight();

  Drag(split, 0, -40);
  EXPECT_EQ(pane->Height(), 140);
  EXPECT_EQ(pane->Top() + pane->Height(), clientHeight) << "the pane stays at the bottom";
  EXPECT_EQ(split->Top() + split->Height(), pane->Top());
  EXPECT_EQ(client->Height(), split->Top());
  EXPECT_EQ(moved, 1);

  // MinSize holds for the pane and for what is left above.
  split->SetMinSize(50);
  Drag(split, 0, 200);
  EXPECT_EQ(pane->Height(), 50);
  Drag(split, 0, -1000);
  EXPECT_EQ(client->Height(), 50);
  EXPECT_EQ(moved, 3);

  // A click without a move resizes nothing and fires nothing.
  QTest::mouseClick(split->Widget(), Qt::LeftButton, {}, QPoint(2, 1));
  EXPECT_EQ(moved, 3);
}

TEST_F(SplitterTest, LeftAlignedSplitterResizesTheLeftNeighbour) {
  auto* left = Aligned(new TPanel(form), alLeft, 120);
  auto* split = new TSplitter(form);
  split->SetParent(form);
  split->SetLeft(200);
  split->SetAlign(alLeft);
  Aligned(new TPanel(form), alClient, 0);
  ShowActive(form);
  EXPECT_EQ(split->Left(), 120);
  ASSERT_EQ(split->ResizeControl(), left);
  Drag(split, 30, 0);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(split->Left(), 150);
}

}  // namespace
