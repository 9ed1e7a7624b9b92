// How a command tells its end: the result report in each dialog mode with
// its sounds and the adapter's error light, the idle frame with the cancel
// window, the progress colour and the elapsed-time label.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QImage>
#include <QPainter>

#include "app/MWriteFrm.h"
#include "app/MsgFrm.h"
#include "app/SerialSetFrm.h"
#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class ReportTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    StartWindows();
    Select("SPI", "Microchip", "25LC256");
    ProgSetForm->chCompSound->SetChecked(true);
    ProgSetForm->SelectCmpSound->SetItemIndex(3);
    ProgSetForm->chErrorSound->SetChecked(true);
    ProgSetForm->SelectErrSound->SetItemIndex(1);
  }
  // The adapter's light shows the error colour.
  static bool ErrorLight() {
    sim::AdapterState state;
    return sim::GetState("a", &state) && (state.led & 0x10) != 0;
  }
};

TEST_F(ReportTest, ResultsInEachDialogMode) {
  enum Window { None, Neutral, Green, Red };
  struct Case {
    int code, kind, mode;
    bool box;
    const char* status;  // "" for the error text of the code
    Window window;
    win32::UINT beep;
    bool errorLight;
  };
  const win32::UINT ok = 0x40, ng = 0x10;  // Beep4 and Beep2
  const Case cases[] = {
      {0, 1, 0, false, "エラーはありません", None, ok, false},
      {0, 1, 1, false, "エラーはありません", None, ok, false},
      {0, 1, 2, false, "エラーはありません", Green, ok, false},
      {9, 1, 1, false, "キャンセル", None, ok, false},  // a cancel is no error
      {9, 1, 2, false, "キャンセル", Neutral, ok, false},
      {5, 1, 0, false, "", None, ng, true},
      {5, 1, 1, true, "", Red, ng, true},
      {6, 2, 2, false, "", Red, ng, true},
      {7, 0, 2, false, "", None, ng, true},  // kind 0 never opens the window
      {42, 3, 0, false, "", None, ng, true},  // an unknown code is "other"
  };
  const TColor colours[] = {0, clBtnFace, 0x04B86E, 0x315CFD};
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " kind " + std::to_string(c.kind) + " mode " +
                 std::to_string(c.mode));
    for (int& m : form->DlgModes) m = c.mode;
    SetLED(0, 1);
    opstest::Beeps().clear();
    boxes.clear();
    bool shown = false;
    AnsiString caption;
    TColor colour = 0;
    When([] { return MsgForm->Visible(); },
         [&] {
           shown = true;
           caption = MsgForm->Label1->Caption();
           colour = MsgForm->Color();
           MsgForm->Button1->Click();
         });
    form->ReportResult(c.code, c.box, c.kind);
    StopTimers();
    const AnsiString expected = *c.status ? A(c.status) : ResultReportText(c.code);
    EXPECT_EQ(Status(), expected);
    EXPECT_EQ(shown, c.window != None);
    if (shown) {
      EXPECT_EQ(caption, expected);
      EXPECT_EQ(colour, colours[c.window]);
    }
    EXPECT_EQ(boxes.size(), c.box ? 1u : 0u) << "the plain message box";
    EXPECT_EQ(opstest::Beeps(), std::vector<win32::UINT>{c.beep});
    EXPECT_EQ(ErrorLight(), c.errorLight);
  }
  EXPECT_EQ(ResultReportText(42), ResultReportText(4));
}

TEST_F(ReportTest, EveryKindReadsItsOwnDialogMode) {
  // Kinds 1 .. 6 read entries 0, 1, 2, 3, 5, 4: erase and blank check are
  // exchanged against the order of the kinds.
  const int entries[7] = {-1, 0, 1, 2, 3, 5, 4};
  for (int kind = 1; kind <= 6; ++kind) {
    for (int& m : form->DlgModes) m = 0;
    form->DlgModes[entries[kind]] = 2;
    bool shown = false;
    When([] { return MsgForm->Visible(); },
         [&] {
           shown = true;
           MsgForm->Button1->Click();
         });
    form->ReportResult(0, false, kind);
    StopTimers();
    EXPECT_TRUE(shown) << kind;
    for (int other = 1; other <= 6; ++other) {
      if (other == kind) continue;
      form->ReportResult(0, false, other);  // would block if it opened the window
    }
  }
}

TEST_F(ReportTest, SilentWhenTheSoundsAreOff) {
  ProgSetForm->chCompSound->SetChecked(false);
  ProgSetForm->chErrorSound->SetChecked(false);
  opstest::Beeps().clear();
  form->ReportResult(0, false, 1);
  form->ReportResult(6, false, 2);
  EXPECT_TRUE(opstest::Beeps().empty());
}

TEST_F(ReportTest, IdleFrameAndTheCancelWindow) {
  ShowActive(form);
  form->SetProgressColor(true);
  form->ProgBar->SetPosition(40);
  TCancelForm::CancelRequest = true;
  form->SetIdle(false);
  EXPECT_FALSE(form->Enabled());
  EXPECT_TRUE(CancelForm->Visible());
  EXPECT_FALSE(TCancelForm::CancelRequest);
  EXPECT_EQ(form->ProgBar->BarColor(), opstest::kTeal);
  EXPECT_EQ(form->ProgBar->Position(), 0);
  EXPECT_EQ(U8(CancelForm->CancelBtn->Caption()), "&Cancel");

  QTest::mouseClick(CancelForm->CancelBtn->Widget(), Qt::LeftButton);
  EXPECT_TRUE(TCancelForm::CancelRequest);
  EXPECT_FALSE(CancelForm->Visible());

  form->SetProgressColor(true);
  EXPECT_EQ(form->ProgBar->BarColor(), opstest::kRed);
  form->SetIdle(true);
  EXPECT_TRUE(form->Enabled());
  EXPECT_FALSE(TCancelForm::CancelRequest);
  EXPECT_EQ(form->ProgBar->BarColor(), opstest::kTeal);
  EXPECT_FALSE(CancelForm->Visible());

  // Showing the cancel window clears a request left over.
  TCancelForm::CancelRequest = true;
  CancelForm->Show();
  EXPECT_FALSE(TCancelForm::CancelRequest);
  CancelForm->Hide();
}

TEST_F(ReportTest, TheWindowSystemsCloseOfTheCancelWindowCancelsAndLeavesItOpen) {
  // A tool window without a close button, above the others.
  const Qt::WindowFlags flags = CancelForm->Widget()->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);

  // Alt+F4 on it while a write runs: the write stops as with Cancel, and the
  // window stays until the operation ends.
  ShowActive(form);
  const opstest::Bytes before = sim::ReadImage("a", sim::Bus::SPI);
  form->DataBuf[0] = static_cast<unsigned char>(~before[0]);
  form->DataBuf[form->DataBufSize - 1] = static_cast<unsigned char>(~before.back());
  bool shownAfterClose = false;
  WhileHeld("a", 0, [&] {
    QCloseEvent close;
    QApplication::sendEvent(CancelForm->Widget(), &close);
    shownAfterClose = CancelForm->Visible() && CancelForm->Widget()->isVisible();
  });
  form->tbWrite->Click();
  StopTimers();
  EXPECT_TRUE(shownAfterClose);
  EXPECT_EQ(Status(), ErrorNameTable[9]);
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI).back(), before.back()) << "the write stopped before its end";
  EXPECT_FALSE(CancelForm->Visible()) << "the end of the operation closes it";
  EXPECT_TRUE(form->Enabled());

  // A window manager that gives it a minimise button anyway cannot hide it.
  CancelForm->Show();
  CancelForm->Widget()->setWindowState(Qt::WindowMinimized);
  QApplication::processEvents();
  EXPECT_FALSE(CancelForm->Widget()->isMinimized());
  CancelForm->Hide();
}

TEST_F(ReportTest, WindowOpenersRecordTheirLines) {
  macros.clear();
  form->cbNickName->Items()->Clear();
  form->mnMWrite->Action()->trigger();
  EXPECT_TRUE(MWriteForm->Visible()) << "modeless";
  EXPECT_GT(form->cbNickName->Items()->Count(), 0) << "the adapter list refreshed";
  MWriteForm->Hide();
  bool modal = false;
  When([] { return SerialSetForm->Visible(); },
       [&] {
         modal = SerialSetForm->Modal();
         SerialSetForm->Close();
       });
  form->mnSerialSetting->Action()->trigger();
  StopTimers();
  EXPECT_TRUE(modal);
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"OpenGangProgram", "", false}, {"SerialSetting", "", false}}));
}

// Pixels of image whose colour is near rgb.
int CountColour(const QImage& image, QRgb rgb) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += std::abs(qRed(p) - qRed(rgb)) < 40 && std::abs(qGreen(p) - qGreen(rgb)) < 40 &&
           std::abs(qBlue(p) - qBlue(rgb)) < 40;
    }
  return n;
}

TEST_F(ReportTest, VoltageItemsAndTheRecordingMarkAreDrawnByTheWindow) {
  // 25LC256: 5.0 V, item 3 in black, the others in red.
  ASSERT_EQ(form->VoltageIndex, 3);
  for (int item = 0; item < 4; ++item) {
    QImage image(60, 18, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    form->cbVoltage->DrawItem(&painter, item, TRect(0, 0, 60, 18), TOwnerDrawState{});
    painter.end();
    EXPECT_EQ(CountColour(image, qRgb(255, 0, 0)) > 0, item != 3) << item;
  }
  for (bool recording : {false, true}) {
    form->Recording = recording;
    const QImage bar = form->StatusBar->Widget()->grab().toImage();
    const TRect r = form->StatusBar->PanelRect(3);
    const QImage panel = bar.copy(r.Left, r.Top, r.Width(), r.Height());
    EXPECT_EQ(CountColour(panel, qRgb(128, 0, 0)) > panel.width() * panel.height() / 2, recording);
    if (recording) {
      EXPECT_GT(CountColour(panel, qRgb(255, 255, 255)), 0) << "the white *REC*";
    }
  }
}

TEST_F(ReportTest, ElapsedTimeLabel) {
  TLabel* label = form->lbElapsedTime;
  form->ProgBar->SetMax(100);
  form->ProgBar->SetPosition(0);
  form->UpdateElapsedTime(0);
  EXPECT_TRUE(form->Timer1->Enabled());
  form->ElapsedSeconds = -1;
  QTRY_VERIFY(form->ElapsedSeconds >= 0);  // the timer ticks
  struct Step {
    int elapsed, position;
    bool visible;
    const char* caption;
  };
  const Step steps[] = {
      {2, 50, false, ""},  // the first 3 s
      {3, 0, false, ""},   // no progress yet
      {3, 25, true, "0:00:03/(0:00:12)"},
      {3, 50, true, "0:00:03/(0:00:12)"},  // once a second at most
      {3725, 1, true, "1:02:05/(103:28:20)"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.elapsed) + " s, position " + std::to_string(s.position));
    form->StartTime = static_cast<int>(win32::clock::CalendarSeconds()) - s.elapsed;
    form->Timer1->OnTimer(form->Timer1);
    EXPECT_EQ(form->ElapsedSeconds, s.elapsed);
    form->ProgBar->SetPosition(s.position);
    form->UpdateElapsedTime(1);
    EXPECT_EQ(label->Visible(), s.visible);
    if (s.visible) {
      EXPECT_EQ(U8(label->Caption()), s.caption);
    }
  }
  form->UpdateElapsedTime(2);
  EXPECT_FALSE(label->Visible());
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(form->StartTime, 0);
  EXPECT_EQ(form->ElapsedSeconds, 0);
}

}  // namespace
