// The graphics library through the engine, drawing on the real graph
// window offscreen; every result is read back from the window's bitmap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "script/GraphFrm.h"
#include "script/ScrFrm.h"
#include "tests/common/Deadline.h"
#include "tests/common/TempDir.h"
#include "tests/script/graph/lib_harness.h"
#include "tests/vcl/gui_env.h"

using namespace vcltest;

namespace {

// Each test gets a new graph form and a LibHarness whose scripts draw on it. The helpers read
// every result back through that form's image canvas.
class GraphTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    GraphForm = nullptr;
    // The graphics library draws on this global form, so it has to exist before the first Run. It
    // is set to null first, and CreateForm fills it in.
    Application->CreateForm(GraphForm);
  }
  // Both globals are cleared after the base teardown. ScrForm is set only by the ShowGraph test,
  // but it is cleared every time.
  void TearDown() override {
    GuiTest::TearDown();
    GraphForm = nullptr;
    ScrForm = nullptr;
  }
  // Runs a script to its end; fails the test on an error unless allowed.
  void Run(const std::string& script, bool errorsAllowed = false) {
    // Errors are cleared first, so the check below sees only this run's errors, even when a test
    // calls Run several times.
    h.errors.clear();
    ASSERT_TRUE(h.LoadAndRun(script, 100000, false));
    if (!errorsAllowed) {
      // The streamed message is evaluated only when the expectation fails, so front() is reached
      // only when there is at least one error.
      EXPECT_TRUE(h.errors.empty()) << h.errors.front();
    }
  }
  TBitmap* Bmp() { return GraphForm->Bitmap(); }
  TColor At(int x, int y) { return GraphForm->ImageCanvas()->Pixel(x, y); }
  // Counts the pixels equal to color in the half-open rectangle [l,r)×[t,b). A negative r or b
  // means the bitmap's full width or height. For example, Count(clBlue, 0, 10, 320, 11) scans only
  // row 10.
  int Count(TColor color, int l = 0, int t = 0, int r = -1, int b = -1) {
    if (r < 0) r = Bmp()->Width();
    if (b < 0) b = Bmp()->Height();
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += At(x, y) == color;
    return n;
  }
  int Pixels() { return Bmp()->Width() * Bmp()->Height(); }
  // Applies the predicate to every pixel, reports the first three positions that fail, then
  // expects the failure count to be zero.
  void ExpectEvery(const std::function<bool(int, int, TColor)>& ok, const char* what) {
    int bad = 0;
    for (int y = 0; y < Bmp()->Height(); ++y)
      for (int x = 0; x < Bmp()->Width(); ++x)
        if (!ok(x, y, At(x, y)) && ++bad <= 3) ADD_FAILURE() << what << " at " << x << "," << y;
    EXPECT_EQ(bad, 0) << what;
  }
  LibHarness h;
};

TEST_F(GraphTest, TheWindowAsCreated) {
  TGraphForm* g = GraphForm;
  EXPECT_EQ(g->Caption(), "Graphic Window");
  EXPECT_EQ(g->Width(), 333);
  EXPECT_EQ(g->Height(), 277);
  EXPECT_EQ(g->Image->Parent(), g->ScrollBox1);
  EXPECT_EQ(g->Image->Width(), 320);
  EXPECT_EQ(g->Image->Height(), 200);
  EXPECT_EQ(g->StatusBar1->Panels()->Count(), 0);
  EXPECT_EQ(Bmp()->Width(), 320);
  EXPECT_EQ(Bmp()->Height(), 200);
  // The new picture is white in every pixel.
  EXPECT_EQ(Count(clWhite), Pixels());
  EXPECT_EQ(g->PenColor, clBlack);
  EXPECT_EQ(g->BrushColor, clWhite);
  EXPECT_FALSE(g->Visible());
  EXPECT_EQ(static_cast<TCustomForm*>(g)->Menu(), g->Menu);
  EXPECT_EQ(U8(g->mnFile->Caption()), "ファイル(&F)");
  EXPECT_EQ(U8(g->mnSave->Caption()), "ファイルに保存(&S)");
  EXPECT_EQ(U8(g->mnClose->Caption()), "ウィンドウを閉じる(&C)");
  EXPECT_EQ(U8(g->mnEdit->Caption()), "編集(&E)");
  EXPECT_EQ(U8(g->mnCopy->Caption()), "クリップボードにコピー(&C)");
  EXPECT_EQ(g->mnCopy->ShortCut(), TextToShortCut("Ctrl+C"));
  EXPECT_EQ(g->mnSave->Parent(), g->mnFile);
  EXPECT_EQ(g->mnCopy->Parent(), g->mnEdit);
  EXPECT_NE(g->SaveImageDlg->Filter().find("*.bmp"), AnsiString::npos);
}

TEST_F(GraphTest, ColourNamesAndRgbValues) {
  Run("n=\"clYellow\";\n"
      "a=GetColor(\"clred\");\nb=GetColor(\"nosuch\");\nc=GetColor(\"\");\nd=GetColor(\"CLBTNFACE\");\n"
      "e=GetColor(n);\nf=GetRGB(255,128,0);\ng=GetRGB(257,-1,0x100);\n");
  // Name lookup ignores case. "clred" gives red, which sits in the low byte: 255.
  EXPECT_EQ(h.Var("a"), "255");
  // An unknown name and an empty name both give -1.
  EXPECT_EQ(h.Var("b"), "-1");
  EXPECT_EQ(h.Var("c"), "-1");
  EXPECT_EQ(h.Var("d"), std::to_string(static_cast<int>(0x8000000Fu)));
  // A variable holding a name resolves like the literal name: yellow is 0x00FFFF = 65535.
  EXPECT_EQ(h.Var("e"), "65535");
  // Red goes in the low byte and green in the next one: 255 + 128*256 = 33023.
  EXPECT_EQ(h.Var("f"), "33023");
  // 257 keeps 1, -1 keeps 0xFF and 0x100 keeps 0, so the result is 1 + 255*256 + 0 = 65281.
  EXPECT_EQ(h.Var("g"), "65281") << "each component by its low byte";

  // The names that are not plain class-library constants, and the ends of
  // the table.
  struct Case {
    const char* name;
    unsigned value;
  };
  // ColorFromName is called directly, not through a script. The result is compared as unsigned, so
  // values with the high bit set match the literals as written. The last two names give
  // 0xFFFFFFFF, the same bits as the -1 for an unknown name.
  for (const Case c : {Case{"clBackground", 0x80000001}, Case{"clGrayText", 0x80000011},
                       Case{"clInfoBk", 0x80000018}, Case{"clCream", 0xF0FBFF}, Case{"clDkGray", 0x808080},
                       Case{"clLtGray", 0xC0C0C0}, Case{"clMedGray", 0xA4A0A0}, Case{"clMoneyGreen", 0xC0DCC0},
                       Case{"clSkyBlue", 0xF0CAA6}, Case{"clyellow", 0x00FFFF}, Case{"clScrollBar", 0xFFFFFFFF},
                       Case{"cl3DLight", 0xFFFFFFFF}})
    EXPECT_EQ(static_cast<unsigned>(TGraphForm::ColorFromName(c.name)), c.value) << c.name;
}

TEST_F(GraphTest, PenColourByNameOrNumberAndUnknownNamesKeepIt) {
  Run("SetPenColor(\"clBlue\");\nMoveTo(10,10);\nLineTo(100,10);\n"
      "SetPenColor(\"nosuch\");\nMoveTo(10,20);\nLineTo(100,20);\n"
      "SetPenColor(255);\nMoveTo(10,30);\nLineTo(100,30);\n"
      "SetPenColor(-1);\nMoveTo(10,40);\nLineTo(100,40);\n"
      "n=\"clYellow\";\nSetPenColor(n);\nMoveTo(10,50);\nLineTo(100,50);\n"
      "SetPenColor(0x00FF00);\nMoveTo(10,60);\nLineTo(100,60);\n");
  // Each line runs from x=10 to x=100, and LineTo leaves out its end point, so each line has 90
  // pixels.
  EXPECT_EQ(Count(clBlue, 0, 10, 320, 11), 90);
  EXPECT_EQ(Count(clBlue, 0, 20, 320, 21), 90) << "an unknown name keeps the colour";
  EXPECT_EQ(Count(clRed, 0, 30, 320, 31), 90);
  // Setting -1 changes nothing, so the red from SetPenColor(255) stays.
  EXPECT_EQ(Count(clRed, 0, 40, 320, 41), 90) << "-1 is no colour";
  EXPECT_EQ(Count(clYellow, 0, 50, 320, 51), 90) << "a variable holding a name";
  EXPECT_EQ(Count(clLime, 0, 60, 320, 61), 90);
  EXPECT_EQ(GraphForm->PenColor, clLime);
  // Six lines of 90 pixels each, and every other pixel is still white.
  EXPECT_EQ(Count(clWhite), Pixels() - 6 * 90);
}

TEST_F(GraphTest, CircleAroundTheCentre) {
  Run("Circle(160,100,50,0);");
  // The outline uses only black, with no blended pixels in between.
  EXPECT_EQ(Count(clWhite) + Count(clBlack), Pixels());
  ExpectEvery(
      [](int x, int y, TColor p) {
        // Distance from the pixel's centre to (160,100). An outline pixel must lie within one
        // pixel of radius 49.5.
        const double d = std::hypot(x + 0.5 - 160, y + 0.5 - 100);
        return p == clWhite || std::fabs(d - 49.5) <= 1;
      },
      "pixel off the circle");
  // The extreme points of the outline. Left is 160-50 = 110. Right is 160+50-1 = 209, because the
  // bounding box's right edge is not drawn. Top is 50, and bottom is 149.
  for (const TPoint p : {TPoint(110, 99), TPoint(209, 99), TPoint(159, 50), TPoint(159, 149)})
    EXPECT_EQ(At(p.x, p.y), clBlack) << p.x << "," << p.y;
  EXPECT_EQ(At(160, 100), clWhite) << "unfilled";
  EXPECT_GT(Count(clBlack), 250);
  // The centre (160,100) is the middle of the 320×200 picture, so x mirrors to 319-x and y mirrors
  // to 199-y.
  ExpectEvery([this](int x, int y, TColor p) { return p == At(319 - x, y) && p == At(x, 199 - y); },
              "not symmetric about the centre");
}

TEST_F(GraphTest, ResizeGivesAWhiteScrollablePictureAndKeepsTheColours) {
  Run("SetPenColor(\"clRed\");\nSetBrushColor(\"clBlue\");\nBox(0,0,50,50,1);\nResize(640,480);\n"
      "MoveTo(600,400);\nLineTo(630,400);");
  TGraphForm* g = GraphForm;
  EXPECT_EQ(Bmp()->Width(), 640);
  EXPECT_EQ(Bmp()->Height(), 480);
  EXPECT_EQ(g->Image->Width(), 640);
  EXPECT_EQ(g->Image->Height(), 480);
  // Resize clears the red-on-blue box. Only the 30-pixel line from x=600 to 630, drawn afterwards,
  // is left.
  EXPECT_EQ(Count(clWhite), Pixels() - 30);
  EXPECT_EQ(Count(clRed), 30);
  EXPECT_EQ(g->BrushColor, clBlue);
  TScrollBox* box = g->ScrollBox1;
  // The scroll box's ranges follow the new image size.
  EXPECT_EQ(box->HorzScrollBar()->Range(), 640);
  EXPECT_EQ(box->VertScrollBar()->Range(), 480);
  EXPECT_TRUE(box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());

  // The window is shown and exposed so that Qt lays out its scroll bars before they are checked.
  g->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(g->Widget()));
  QApplication::processEvents();
  QScrollArea* area = box->ScrollArea();
  EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  // A scroll bar's maximum is the content size minus the visible client size.
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 640 - box->ClientWidth());
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 480 - box->ClientHeight());
  // A position past the end is clamped to that maximum.
  box->HorzScrollBar()->SetPosition(100000);
  EXPECT_EQ(box->HorzScrollBar()->Position(), 640 - box->ClientWidth());

  // A picture smaller than the client area needs no scroll bars, so both are hidden.
  Run("Resize(100,80);");
  QApplication::processEvents();
  EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

TEST_F(GraphTest, FilledBoxAfterAnUnfilledCircleFilledCircleOrGCls) {
  struct Case {
    const char* before;
    TColor inside;  // of Box(100,20,40,30,...) after `before`
    int fill;
  };
  const Case cases[] = {
      {"SetBrushColor(\"clRed\");\nCircle(50,50,20,0);", clRed, 1},
      {"SetBrushColor(\"clRed\");\nCircle(50,50,20,1);", clRed, 1},
      {"SetBrushColor(\"clRed\");\nGCls();", clRed, 1},
      // An outlined box paints its inside with the canvas's brush as it is.
      {"SetBrushColor(\"clLime\");\nGCls();", clLime, 0},
      {"SetBrushColor(\"clBlue\");\nBox(0,0,320,200,1);\nSetBrushColor(\"clLime\");\nCircle(10,10,5,0);", clBlue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // Each case starts from GCls. The box covers x 100..139 and y 20..49, because 100+40 and 20+30
    // are excluded.
    Run("GCls();\n" + std::string(c.before) + "\nBox(100,20,40,30," + std::to_string(c.fill) + ");");
    EXPECT_EQ(At(120, 35), c.inside);
    EXPECT_EQ(At(101, 21), c.inside);
    if (c.fill) {
      // A filled box has no black outline, so even the corner pixel has the inside colour.
      EXPECT_EQ(At(100, 20), c.inside) << "no outline";
      EXPECT_EQ(At(139, 49), c.inside);
      // The fill covers the whole box: 40*30 = 1200 pixels.
      EXPECT_EQ(Count(c.inside, 100, 20, 140, 50), 40 * 30);
    } else {
      // An unfilled box has black outline pixels at the left (x=100), right (x=139) and bottom
      // (y=49) edges.
      EXPECT_EQ(At(100, 35), clBlack);
      EXPECT_EQ(At(139, 35), clBlack);
      EXPECT_EQ(At(120, 49), clBlack);
    }
    EXPECT_NE(At(140, 35), clBlack) << "the right edge is not part of the box";
    EXPECT_NE(At(120, 50), clBlack);
    // In the blue case the full-picture box made the surroundings blue too, so the outside is not
    // compared with the inside colour.
    if (c.inside != clBlue) {
      EXPECT_NE(At(140, 35), c.inside);
      EXPECT_NE(At(120, 50), c.inside);
    }
    // The window stays the same across loop iterations, so the brush and picture are reset for the
    // next case.
    Run("SetBrushColor(\"clWhite\");\nGCls();");
  }
}

TEST_F(GraphTest, LineStylesAndWidths) {
  Run("SetLineStyle(1);\nMoveTo(0,10);\nLineTo(320,10);\n"
      "SetLineStyle(9);\nMoveTo(0,20);\nLineTo(320,20);\n"
      "SetLineStyle(0);\nMoveTo(0,30);\nLineTo(320,30);\n"
      "SetLineStyle(5);\nMoveTo(0,40);\nLineTo(320,40);\n"
      "SetLineStyle(2);\nMoveTo(0,50);\nLineTo(320,50);\n");
  // Style 1 is dashed: more than half of the 320 pixels on the row are set, but not all of them.
  const int dashed = Count(clBlack, 0, 10, 320, 11);
  EXPECT_GT(dashed, 160);
  EXPECT_LT(dashed, 320) << "gaps";
  EXPECT_EQ(Count(clBlack, 0, 20, 320, 21), dashed) << "an unknown style keeps the last one";
  // Style 0 is solid across the whole 320-pixel row.
  EXPECT_EQ(Count(clBlack, 0, 30, 320, 31), 320);
  // Style 5 draws no pixels.
  EXPECT_EQ(Count(clBlack, 0, 40, 320, 41), 0) << "clear";
  EXPECT_EQ(Count(clBlack, 0, 50, 320, 51), 53 * 3 + 2) << "dots of three, the line's last pixel left out";

  // A width-5 line has five rows centred on y=100, from 98 to 102, as the checks on column 100
  // show.
  Run("GCls();\nSetLineStyle(0);\nSetLineWidth(5);\nMoveTo(20,100);\nLineTo(300,100);");
  EXPECT_EQ(Count(clBlack, 100, 0, 101, 200), 5);
  EXPECT_EQ(At(100, 98), clBlack);
  EXPECT_EQ(At(100, 102), clBlack);

  // With style 6 a width-5 outline stays inside its box, x 20..59 and y 50..89.
  Run("GCls();\nSetLineStyle(6);\nSetLineWidth(5);\nBox(20,50,40,40,0);");
  ExpectEvery([](int x, int y, TColor p) { return p == clWhite || (x >= 20 && x < 60 && y >= 50 && y < 90); },
              "inside-frame outline outside its box");
  // Row 70 crosses the left and right sides, each 5 pixels thick: 10 pixels.
  EXPECT_EQ(Count(clBlack, 20, 70, 60, 71), 10);
}

TEST_F(GraphTest, TextStandsOnTheBrushOrShowsThroughAClearOne) {
  Run("SetBrushColor(\"clYellow\");\nGCls();\nTextOut(10,10,\"Hello\");\n"
      "Circle(300,190,3,0);\nTextOut(10,60,\"Hello\");\nTextOut(10,110,42);");
  TCanvas* c = GraphForm->ImageCanvas();
  // The width and height are measured with the same canvas and font the script drew with.
  const int w = c->TextWidth("Hello"), ht = c->TextHeight("Hello");
  ASSERT_GT(w, 10);
  // The first text's box holds only brush and ink, with no white from the picture.
  EXPECT_EQ(Count(clWhite, 10, 10, 10 + w, 10 + ht), 0);
  EXPECT_GT(Count(clYellow, 10, 10, 10 + w, 10 + ht), w * ht / 2);
  EXPECT_LT(Count(clYellow, 10, 10, 10 + w, 10 + ht), w * ht) << "ink";
  // After an unfilled circle the brush is clear, so the white picture shows through the second
  // text.
  EXPECT_EQ(Count(clYellow, 10, 60, 10 + w, 60 + ht), 0) << "a clear brush after an unfilled circle";
  EXPECT_LT(Count(clWhite, 10, 60, 10 + w, 60 + ht), w * ht) << "ink";
  // A number argument is written out as its text.
  EXPECT_LT(Count(clWhite, 10, 110, 10 + c->TextWidth("42"), 110 + ht), c->TextWidth("42") * ht) << "a number";
  // GCls left the picture white even with a yellow brush. So the only yellow pixels are the first
  // text's background.
  EXPECT_EQ(Count(clYellow), Count(clYellow, 10, 10, 10 + w, 10 + ht)) << "nothing but the text's box";
}

TEST_F(GraphTest, SaveWritesABitmapWhateverTheExtension) {
  klt_test::TempDir dir("graph");
  // The path has a .png extension, yet the file written must be a BMP.
  const std::string path = dir.File("x.png");
  Run("SetBrushColor(\"clRed\");\nBox(10,10,40,40,1);\nSetPenColor(\"clBlue\");\nCircle(100,100,30,0);");
  // The responder answers the save dialog: it sets the file name and returns 1 to accept.
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    EXPECT_EQ(r.kind, vcl::DialogRequest::SaveFile);
    EXPECT_EQ(r.dialog, GraphForm->SaveImageDlg);
    GraphForm->SaveImageDlg->SetFileName(path);
    return 1;
  });
  GraphForm->mnSave->Click();
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  // "BM" is the BMP signature.
  EXPECT_EQ(std::string(magic, 2), "BM");
  in.close();
  QImage back;
  ASSERT_TRUE(back.load(QString::fromStdString(path), "BMP"));
  // After conversion to RGB32 the file's pixels equal the bitmap's pixels.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), Bmp()->Image());

  const std::string other = dir.File("y.bmp");
  // Returning 0 cancels the dialog, so no file may appear.
  vcl::SetDialogResponder([&](vcl::DialogRequest&) {
    GraphForm->SaveImageDlg->SetFileName(other);
    return 0;
  });
  GraphForm->mnSave->Click();
  EXPECT_FALSE(std::ifstream(other).good()) << "cancelled";
}

// A FIFO where the picture goes would hold the window until something read
// it: the save is refused at once and the operator told.
TEST_F(GraphTest, SaveOntoAFifoFailsAtOnceAndSaysSo) {
  klt_test::TempDir dir("graph");
  const std::string fifo = dir.File("picture.bmp");
  // A FIFO is created at the very path the save will use.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::vector<std::string> messages;
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    // One responder handles both the save dialog and the error message box that follows it.
    if (r.kind == vcl::DialogRequest::SaveFile) GraphForm->SaveImageDlg->SetFileName(fifo);
    if (r.kind == vcl::DialogRequest::MessageBox) messages.push_back(r.text);
    return 1;
  });
  {
    klt_test::Deadline deadline("the graph window's save onto a FIFO");
    GraphForm->mnSave->Action()->trigger();  // as the menu runs it, errors shown
  }
  // Exactly one message is shown, and it names the FIFO.
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot create file " + fifo + "."});
  struct stat st {};
  // lstat does not follow links. The path is still a FIFO, so the failed save did not replace it.
  EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST_F(GraphTest, CopyPutsTheBitmapOnTheClipboardAndCloseHides) {
  Run("SetBrushColor(\"clTeal\");\nBox(5,5,100,60,1);\nShowGraph(1);");
  EXPECT_TRUE(GraphForm->Visible());
  GraphForm->mnCopy->Click();
  // The clipboard image matches the bitmap pixel for pixel.
  EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), Bmp()->Image());
  // Close only hides the window, and the form stays usable afterwards.
  GraphForm->mnClose->Click();
  EXPECT_FALSE(GraphForm->Visible());
}

TEST_F(GraphTest, ColoursAndPictureSurviveASecondRun) {
  Run("SetPenColor(\"clRed\");\nSetBrushColor(\"clBlue\");\nBox(0,0,10,10,1);\nMoveTo(0,20);\nLineTo(50,20);");
  // The second script sets no colours, yet it draws with the red pen and blue brush left by the
  // first.
  Run("MoveTo(0,30);\nLineTo(50,30);\nBox(20,0,10,10,1);");
  EXPECT_EQ(At(5, 5), clBlue);
  EXPECT_EQ(Count(clRed, 0, 20, 320, 21), 50);
  EXPECT_EQ(Count(clRed, 0, 30, 320, 31), 50);
  EXPECT_EQ(At(25, 5), clBlue);
  // GCls clears the picture but keeps both colours.
  Run("GCls();");
  EXPECT_EQ(Count(clWhite), Pixels());
  EXPECT_EQ(GraphForm->PenColor, clRed);
  EXPECT_EQ(GraphForm->BrushColor, clBlue);
}

TEST_F(GraphTest, ResizeRefusesSizesOutOfRangeAndKeepsThePicture) {
  Run("SetBrushColor(\"clRed\");\nBox(0,0,10,10,1);");
  // Each size has one side outside 1..4096, and each is refused with an error.
  for (const char* size : {"0,10", "10,0", "-5,10", "4097,10", "10,4097", "100000,100000", "2147483647,1"}) {
    SCOPED_TRACE(size);
    // Errors are allowed here because the refusal itself is the result being checked.
    Run(std::string("Resize(") + size + ");", true);
    ASSERT_EQ(h.errors.size(), 1u);
    // The error reports its text with the number 1. @LastError holds the same text, quoted.
    EXPECT_EQ(h.errors[0], "Image Size Error(1)");
    EXPECT_EQ(h.Var("@LastError"), "\"Image Size Error\"");
    EXPECT_EQ(Bmp()->Width(), 320);
    EXPECT_EQ(Bmp()->Height(), 200);
    // The 10×10 red box, 100 pixels, is still there after each refusal.
    EXPECT_EQ(Count(clRed), 100);
  }
  // A side of exactly 4096 is accepted.
  Run("Resize(4096,1);");
  EXPECT_EQ(Bmp()->Width(), 4096);
  Run("Resize(1,4096);");
  EXPECT_EQ(Bmp()->Height(), 4096);
  // A 1×4096 picture, freshly cleared: all 4096 pixels are white.
  EXPECT_EQ(Count(clWhite), 4096);
}

TEST_F(GraphTest, HugeCoordinatesDrawWhatIsVisible) {
  // A box whose right edge is beyond the int range lies wholly off the picture.
  Run("SetBrushColor(\"clRed\");\nBox(2000000000,0,2000000000,100,1);\nBox(2000000000,0,2000000000,100,0);");
  EXPECT_EQ(Count(clWhite), Pixels());
  // The first box's right edge is -2147483648 + 2147483647 = -1, so it covers nothing. The second
  // reaches 147483647 and covers rows 60..69 across the full width.
  Run("Box(-2147483648,50,2147483647,10,1);\nBox(-2000000000,60,2147483647,10,1);");
  EXPECT_EQ(Count(clRed), 320 * 10);
  EXPECT_EQ(Count(clRed, 0, 60, 320, 70), 320 * 10);

  // A circle touching the left edge from far right.
  Run("GCls();\nCircle(2000000000,100,2000000000,0);");
  EXPECT_EQ(Count(clBlack, 0, 0, 1, 200), 200);
  EXPECT_EQ(Count(clBlack), 200);

  // A filled circle with its centre far up and left whose edge runs through
  // (160, 100).
  const double cx = -1500000000, cy = -1500000000;
  // The radius is rounded, so the edge passes within half a pixel of (160,100).
  const double r = std::round(std::hypot(160 - cx, 100 - cy));
  char script[128];
  // %.0f writes the rounded radius as a whole number the script can read.
  std::snprintf(script, sizeof script, "GCls();\nSetPenColor(\"clRed\");\nCircle(-1500000000,-1500000000,%.0f,1);", r);
  Run(script);
  ExpectEvery(
      [&](int x, int y, TColor p) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
        // Pixels more than 1.5 outside the edge are white, and pixels more than 1.5 inside are
        // red. The band in between is not checked.
        return d > 1.5 ? p == clWhite : d < -1.5 ? p == clRed : true;
      },
      "far circle");
  // (0,0) lies inside the circle and (319,199) lies outside it.
  EXPECT_EQ(At(0, 0), clRed);
  EXPECT_EQ(At(319, 199), clWhite);

  // A line across the whole int range still draws the full 320-pixel row.
  Run("GCls();\nSetPenColor(\"clBlack\");\nMoveTo(-2147483648,100);\nLineTo(2147483647,100);");
  EXPECT_EQ(Count(clBlack, 0, 100, 320, 101), 320);
  // A pen this wide covers the whole picture, even for a short line.
  Run("GCls();\nSetLineWidth(1000000);\nMoveTo(0,0);\nLineTo(10,10);");
  EXPECT_EQ(Count(clBlack), Pixels()) << "any pen width";
  // Both the extreme width and the extreme coordinates must run without an error.
  Run("GCls();\nSetLineWidth(2147483647);\nMoveTo(-2147483648,-2147483648);\nLineTo(-2147483648,-2147483647);");
  Run("GCls();\nSetLineWidth(1);\nTextOut(2147483647,2147483647,\"far\");\nTextOut(-2147483648,0,\"far\");\n"
      "TextOut(2147483647,0,\"far\");");
  EXPECT_EQ(Count(clWhite), Pixels()) << "text out of sight";
  EXPECT_EQ(GraphForm->ImageCanvas()->PenPos(), TPoint(2147483647, 0)) << "the pen stops at the int range's end";
}

TEST_F(GraphTest, ShowGraphShowsAndHidesAndGivesTheFocusBackToTheScriptWindow) {
  Run("ShowGraph(1);");
  EXPECT_TRUE(GraphForm->Visible());
  // Drawing after ShowGraph(0) must not bring the window back.
  Run("ShowGraph(0);\nLineTo(10,10);\nGCls();");
  EXPECT_FALSE(GraphForm->Visible()) << "drawing never shows the window";

  // The script window is created and made active first, so the test can check that it gets the
  // focus back.
  Application->CreateForm(ScrForm);
  ShowActive(ScrForm);
  Run("ShowGraph(1);");
  EXPECT_TRUE(GraphForm->Visible());
  QApplication::processEvents();
  // qWaitFor keeps processing events until the script window is active again.
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == ScrForm->Widget(); }));
  EXPECT_TRUE(ScrForm->Active());
}

TEST_F(GraphTest, MissingArgumentsEndTheStatement) {
  for (const char* script : {"MoveTo(1);", "Circle(1,2,3);", "Box(1,2,3,4);", "TextOut(1,2);", "GetRGB(1,2);",
                             "Resize(10);", "SetPenColor();", "LineTo(\"a\",1);"}) {
    SCOPED_TRACE(script);
    // The script loads; the missing or wrong argument only shows up when it runs.
    ASSERT_GT(h.Load(script), 0);
    // The failure is thrown as an exception, not collected in h.errors.
    EXPECT_THROW(h.Run(), Exception);
  }
  // None of the failing statements drew anything.
  EXPECT_EQ(Count(clWhite), Pixels());
}

}  // namespace
