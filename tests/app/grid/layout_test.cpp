// The main window's texts in the program's font and where its operation
// windows open: the chip panel holds every shipped chip's text whole, and
// the compare and cancel windows open centred on the main window.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class LayoutTest : public GridTest {};

// The darkest pixels of the text, between columns from and to.
bool InkBetween(const QImage& image, int from, int to, int top, int bottom) {
  for (int x = from; x < to; ++x)
    for (int y = top; y < bottom; ++y)
      if (qGray(image.pixel(x, y)) < 100) return true;
  return false;
}

TEST_F(LayoutTest, EveryShippedChipsNameAndSizeFitTheChipPanel) {
  StartWindows();
  ShowMain();
  Choose(form->cbPort, "Qel-20");
  int chips = 0;
  for (const char* type : {"SPI", "I2C", "MCW"}) {
    Choose(form->cbInterface, type);
    for (int v = 0; v < form->cbVendor->Items()->Count(); ++v) {
      Choose(form->cbVendor, form->cbVendor->Items()->Get(v));
      for (int d = 0; d < form->cbDevice->Items()->Count(); ++d) {
        Choose(form->cbDevice, form->cbDevice->Items()->Get(d));
        SCOPED_TRACE(Panel(1));
        ++chips;
        const QImage bar = form->StatusBar->Widget()->grab().toImage();
        const TRect r = form->StatusBar->PanelRect(1);
        // The text runs 2 pixels inside the panel's edges, clipped there: a
        // text that was cut has ink in the last column it may use.
        EXPECT_TRUE(InkBetween(bar, r.Left + 2, r.Left + 20, r.Top, r.Bottom)) << "the text is drawn";
        EXPECT_FALSE(InkBetween(bar, r.Right - 3, r.Right, r.Top, r.Bottom)) << "the text is cut";
      }
    }
  }
  EXPECT_GT(chips, 50) << "the shipped device files";
  EXPECT_EQ(form->StatusBar->Panels()->Items(1)->Width(), 170);
}

TEST_F(LayoutTest, OperationWindowsOpenCentredOnTheMainWindow) {
  StartWindows();
  Select("SPI", "Microchip", "25LC010A");
  ShowMain();
  form->SetBounds(40, 30, form->Width(), form->Height());
  const int cx = form->Left() + form->Width() / 2, cy = form->Top() + form->Height() / 2;
  ASSERT_TRUE(form->AllocateCompBuf());
  for (TCustomForm* window : std::initializer_list<TCustomForm*>{CompForm, CancelForm}) {
    SCOPED_TRACE(window->Name());
    if (window == CompForm)
      ASSERT_TRUE(form->OpenCompareWindow(7, false));
    else
      window->Show();
    EXPECT_NEAR(window->Left() + window->Width() / 2, cx, 1);
    EXPECT_NEAR(window->Top() + window->Height() / 2, cy, 1);
    EXPECT_EQ(window->Widget()->pos(), QPoint(window->Left(), window->Top())) << "the window is where the form says";
    window->Close();
  }
}

}  // namespace
