// Drawing on a bitmap's canvas: the platform's rules for brushes, pens,
// figures and text, read back from the bitmap's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "tests/vcl/gui_env.h"
#include "vcl/Vcl.h"

using namespace vcltest;

namespace {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(64, 64); }
  // Shrinking to nothing before resizing gives each reset a fresh picture. Tests that follow a
  // Reset rely on every pixel starting white and on the brush and pen being back at these
  // settings. The canvas pointer is fetched again after the resize.
  void Reset(int w, int h) {
    bmp.SetSize(0, 0);
    bmp.SetSize(w, h);
    c = bmp.Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
  }
  TColor At(int x, int y) { return c->Pixel(x, y); }
  // Pixels of colour `color` in the box (right and bottom excluded).
  int Count(TColor color, int l = 0, int t = 0, int r = -1, int b = -1) {
    // A negative right or bottom edge means the bitmap's own edge, so Count(clRed) with no box
    // counts the whole picture.
    if (r < 0) r = bmp.Width();
    if (b < 0) b = bmp.Height();
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += At(x, y) == color;
    return n;
  }
  // Checks every pixel against a rule; reports the first few that break it.
  void ExpectEvery(const std::function<bool(int, int, TColor)>& ok, const char* what) {
    int bad = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (!ok(x, y, At(x, y)) && ++bad <= 3) ADD_FAILURE() << what << " at " << x << "," << y;
    EXPECT_EQ(bad, 0) << what;
  }
  TBitmap bmp;
  TCanvas* c = nullptr;
};

TEST_F(CanvasTest, AClearBrushGivenAColourBecomesSolid) {
  c->Brush()->SetStyle(bsClear);
  // With a clear brush the fill leaves all 64*64 pixels white.
  c->FillRect(TRect(0, 0, 10, 10));
  EXPECT_EQ(Count(clWhite), 64 * 64) << "a clear brush paints nothing";
  c->Brush()->SetColor(clRed);
  // Only setting the colour is done here; reading the style back shows that the colour alone
  // switched it to solid.
  EXPECT_EQ(c->Brush()->Style(), bsSolid);
  c->FillRect(TRect(0, 0, 10, 10));
  EXPECT_EQ(Count(clRed), 100);
}

TEST_F(CanvasTest, FillRectPaintsWithTheBrushAloneWithoutItsRightAndBottomEdge) {
  c->Pen()->SetColor(clRed);
  c->Pen()->SetWidth(3);
  c->Brush()->SetColor(clBlue);
  // The box 10..20 covers columns and rows 10 to 19, which is 10*10 = 100 pixels. The red,
  // three-wide pen leaves no mark, so FillRect ignores the pen.
  c->FillRect(TRect(10, 10, 20, 20));
  EXPECT_EQ(Count(clBlue, 10, 10, 20, 20), 100);
  EXPECT_EQ(Count(clBlue), 100);
  EXPECT_EQ(Count(clRed), 0);
  // Left 40 is greater than right 30. Unlike the figures below, FillRect does not sort the
  // corners, so nothing is painted.
  c->FillRect(TRect(40, 40, 30, 50));
  EXPECT_EQ(Count(clBlue), 100) << "an inverted box is empty";
}

TEST_F(CanvasTest, TextStandsOnTheBrushColourAndIsTransparentOnAClearBrush) {
  c->Brush()->SetColor(clLime);
  c->FillRect(TRect(0, 0, 64, 64));
  const int w = c->TextWidth("WW"), h = c->TextHeight("WW");
  ASSERT_GT(w, 4);
  c->Brush()->SetColor(clYellow);
  c->TextOut(2, 2, "WW");
  // The whole text box is repainted: no lime is left, some pixels are the yellow brush, and the
  // rest (w*h minus yellow) are ink.
  EXPECT_EQ(Count(clLime, 2, 2, 2 + w, 2 + h), 0);
  EXPECT_GT(Count(clYellow, 2, 2, 2 + w, 2 + h), 0);
  EXPECT_GT(w * h - Count(clYellow, 2, 2, 2 + w, 2 + h), 0) << "ink";

  c->Brush()->SetStyle(bsClear);
  c->TextOut(2, 30, "WW");
  // With a clear brush the lime background shows between the glyphs and no yellow appears.
  EXPECT_EQ(Count(clYellow, 2, 30, 2 + w, 30 + h), 0);
  EXPECT_GT(Count(clLime, 2, 30, 2 + w, 30 + h), 0);
  EXPECT_GT(w * h - Count(clLime, 2, 30, 2 + w, 30 + h), 0) << "ink";
}

TEST_F(CanvasTest, SystemColoursResolveToTheirRgbValues) {
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect(0, 0, 8, 8));
  // A system colour such as clBtnFace is stored in the bitmap as the RGB value ColorToRGB gives,
  // for the brush and the pen alike.
  EXPECT_EQ(At(3, 3), ColorToRGB(clBtnFace));
  c->Pen()->SetColor(clHighlight);
  c->MoveTo(0, 20);
  c->LineTo(30, 20);
  EXPECT_EQ(At(10, 20), ColorToRGB(clHighlight));
}

TEST_F(CanvasTest, FiguresExcludeTheirRightAndBottomEdgeAndSortTheirCorners) {
  c->Brush()->SetColor(clRed);
  // The outline covers columns and rows 10 to 19: 4*10 - 4 shared corners = 36 black pixels. The
  // brush fills the 8*8 = 64 pixels inside.
  c->Rectangle(10, 10, 20, 20);
  EXPECT_EQ(At(10, 15), clBlack);
  EXPECT_EQ(At(19, 15), clBlack);
  EXPECT_EQ(At(15, 19), clBlack);
  EXPECT_EQ(At(20, 15), clWhite);
  EXPECT_EQ(At(15, 20), clWhite);
  EXPECT_EQ(At(15, 15), clRed);
  EXPECT_EQ(Count(clBlack), 36);
  EXPECT_EQ(Count(clRed), 64);

  Reset(64, 64);
  c->Rectangle(20, 20, 10, 10);
  EXPECT_EQ(Count(clBlack), 36) << "corners in either order";

  Reset(64, 64);
  c->MoveTo(10, 30);
  c->LineTo(20, 30);
  // Pixels 10 to 19 are drawn and 20 is left white, yet the pen position still ends at 20,30.
  EXPECT_EQ(Count(clBlack), 10) << "a line stops short of its end point";
  EXPECT_EQ(At(10, 30), clBlack);
  EXPECT_EQ(At(20, 30), clWhite);
  EXPECT_EQ(c->PenPos(), TPoint(20, 30));

  Reset(64, 64);
  c->Brush()->SetColor(clRed);
  // The box 10..21 holds the pixels 10 to 20, centred at 15,45. The ellipse touches each of the
  // four extremes, and the pixels one step beyond stay white.
  c->Ellipse(10, 40, 21, 51);
  for (const TPoint p : {TPoint(10, 45), TPoint(20, 45), TPoint(15, 40), TPoint(15, 50)})
    EXPECT_EQ(At(p.x, p.y), clBlack) << p.x << "," << p.y;
  for (const TPoint p : {TPoint(9, 45), TPoint(21, 45), TPoint(15, 39), TPoint(15, 51)})
    EXPECT_EQ(At(p.x, p.y), clWhite) << p.x << "," << p.y;
  EXPECT_EQ(At(15, 45), clRed);
}

TEST_F(CanvasTest, StyledLinesShowTheBrushInTheirGapsAndWidePensDrawSolid) {
  struct Case {
    TPenStyle style;
    int firstDash;
  };
  for (const Case k : {Case{psDash, 18}, Case{psDot, 3}, Case{psDashDot, 9}, Case{psDashDotDot, 9}}) {
    SCOPED_TRACE(static_cast<int>(k.style));
    Reset(64, 64);
    c->Pen()->SetStyle(k.style);
    c->Brush()->SetColor(clYellow);
    c->MoveTo(0, 10);
    c->LineTo(64, 10);
    int run = 0;
    while (run < 64 && At(run, 10) == clBlack) ++run;
    EXPECT_EQ(run, k.firstDash);
    // Every pixel of the row is either pen or brush colour, so the gaps take the brush colour.
    EXPECT_EQ(Count(clBlack, 0, 10, 64, 11) + Count(clYellow, 0, 10, 64, 11), 64);
    EXPECT_GT(Count(clYellow, 0, 10, 64, 11), 0);

    c->Brush()->SetStyle(bsClear);
    c->MoveTo(0, 20);
    c->LineTo(64, 20);
    EXPECT_EQ(Count(clYellow, 0, 20, 64, 21), 0) << "a clear brush leaves the gaps alone";
    EXPECT_GT(Count(clWhite, 0, 20, 64, 21), 0);

    c->Pen()->SetWidth(3);
    c->MoveTo(0, 40);
    c->LineTo(63, 40);
    // Counts only x 2 to 61 of the line ending at 63, expecting every one of those 60 pixels
    // black.
    EXPECT_EQ(Count(clBlack, 2, 40, 62, 41), 60) << "wider pens draw solid";
  }
  Reset(64, 64);
  c->Pen()->SetStyle(psClear);
  c->Rectangle(5, 5, 30, 30);
  c->MoveTo(0, 40);
  c->LineTo(60, 40);
  // psClear draws neither the rectangle's outline nor the line, leaving no black anywhere.
  EXPECT_EQ(Count(clBlack), 0);
}

TEST_F(CanvasTest, InsideFrameKeepsAWideOutlineInsideItsBox) {
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetWidth(5);
  c->Pen()->SetStyle(psInsideFrame);
  c->Rectangle(20, 20, 40, 40);
  ExpectEvery([](int x, int y, TColor p) { return p != clBlack || (x >= 20 && x < 40 && y >= 20 && y < 40); },
              "outline outside the box");
  EXPECT_EQ(At(20, 30), clBlack);
  // psInsideFrame puts all five pixels of the pen inside the box: columns 20 to 24 and 35 to 39
  // are black, and 25 is not.
  EXPECT_EQ(At(24, 30), clBlack);
  EXPECT_EQ(At(25, 30), clWhite);
  EXPECT_EQ(At(39, 30), clBlack);
  c->Ellipse(2, 2, 18, 18);
  // Black is allowed where the earlier rectangle lies (x >= 20) or inside the ellipse's own box
  // 2..17.
  ExpectEvery([](int x, int y, TColor p) { return p != clBlack || (x >= 2 && y >= 2 && (x >= 20 || (x < 18 && y < 18))); },
              "ellipse outside its box");
  EXPECT_EQ(At(2, 10), clBlack);

  Reset(64, 64);
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetWidth(5);
  c->Rectangle(20, 20, 40, 40);
  // Without psInsideFrame the five-wide pen reaches two pixels outside the box, to x 18 but not
  // 17.
  EXPECT_EQ(At(18, 30), clBlack) << "a solid pen is centred on the outline";
  EXPECT_EQ(At(17, 30), clWhite);
}

TEST_F(CanvasTest, AWidePenCoversTheWholeRingOfASmallEllipse) {
  Reset(320, 200);
  c->Pen()->SetWidth(100);
  c->Ellipse(100, 50, 151, 101);  // centre 125,75, radius 25
  ExpectEvery(
      [](int x, int y, TColor p) {
        // Distances are taken between pixel centres, which is why 0.5 is added on both sides. The
        // ring reaches 25 + 100/2 = 75 from the centre, so everything within 73, the centre
        // included, must be black.
        const double d = std::hypot(x + 0.5 - 125.5, y + 0.5 - 75.5);
        return d > 73 || p == clBlack;
      },
      "hole in the ring");
  // 80 below the centre lies beyond the ring's outer edge of 75.
  EXPECT_EQ(At(125, 75 + 80), clWhite);
}

TEST_F(CanvasTest, AnyPenWidthDraws) {
  c->Pen()->SetWidth(1000000);
  c->MoveTo(0, 0);
  c->LineTo(10, 10);
  // The pen is far wider than the picture, so even a short line blackens all 64*64 pixels.
  EXPECT_EQ(Count(clBlack), 64 * 64);
}

TEST_F(CanvasTest, FiguresBeyondTheIntRangeDrawWhatIsVisible) {
  Reset(320, 200);
  // A circle whose centre lies far up and left and whose edge runs through
  // (160, 100): the visible part is the exact boundary.
  const double cx = -1.5e9, cy = -1.5e9, r = std::hypot(160 - cx, 100 - cy);
  // r is about 2.12e9, so the left and top of the box fall near -3.6e9, outside the int range.
  const std::int64_t ir = std::llround(r);
  c->Brush()->SetColor(clRed);
  c->Pen()->SetColor(clRed);
  c->Ellipse(static_cast<std::int64_t>(cx) - ir, static_cast<std::int64_t>(cy) - ir,
             static_cast<std::int64_t>(cx) + ir, static_cast<std::int64_t>(cy) + ir);
  ExpectEvery(
      [&](int x, int y, TColor p) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - static_cast<double>(ir);
        // Within 1.5 of the exact edge either colour is accepted; beyond that, the outside must be
        // white and the inside red.
        return d > 1.5 ? p == clWhite : d < -1.5 ? p == clRed : true;
      },
      "far circle");
  EXPECT_EQ(At(0, 0), clRed);
  EXPECT_EQ(At(319, 199), clWhite);

  Reset(320, 200);
  c->Brush()->SetColor(clBlue);
  // The ellipse's black outline lies far outside the picture, so every pixel takes the blue brush.
  c->Ellipse(-4000000000LL, -4000000000LL, 4000000000LL, 4000000000LL);
  EXPECT_EQ(Count(clBlue), 320 * 200) << "an ellipse around the whole picture";
  c->Brush()->SetColor(clRed);
  c->Ellipse(1000000000LL, 1000000000LL, 3000000000LL, 3000000000LL);
  c->Rectangle(5000000000LL, 0, 9000000000LL, 100);
  EXPECT_EQ(Count(clBlue), 320 * 200) << "figures out of sight draw nothing";
  c->Rectangle(-5000000000LL, 50, 5000000000LL, 60);
  // The outline's rows 50 and 59 are black across all 320 columns, with its side edges out of
  // sight. Rows 51 to 58, eight in all, are red.
  EXPECT_EQ(Count(clRed), 320 * 8);
  EXPECT_EQ(Count(clBlack), 320 * 2);
}

}  // namespace
