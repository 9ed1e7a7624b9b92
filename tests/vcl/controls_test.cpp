// When the controls fire their events, driven as an operator would and from
// code; progress bar clamping and colour; status panels; colour values.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/vcl/gui_env.h"
#include "tests/vcl/keys.h"
#include "vcl/QtText.h"
#include "vcl/Vcl.h"

using namespace vcltest;
using namespace win32;

namespace {

// Each test starts from a fresh 400 by 300 form owned by Application, so controls made on it are
// freed along with it.
class ControlsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    form = new TForm(Application);
    form->SetBounds(10, 10, 400, 300);
  }
  // The control is owned by the form and also parented to it, so it appears when the form is
  // shown; left and top are set after the parent.
  template <class T>
  T* Make(int left, int top) {
    auto* c = new T(form);
    c->SetParent(form);
    c->SetLeft(left);
    c->SetTop(top);
    return c;
  }
  TForm* form = nullptr;
};

TEST_F(ControlsTest, ComboChangeFiresOnEveryChoiceButNeverFromCode) {
  auto* cb = Make<TComboBox>(10, 10);
  cb->SetStyle(csDropDownList);
  for (const char* s : {"byte", "word", "dword"}) cb->Items()->Add(s);
  std::vector<int> changes;
  cb->OnChange = [&](TObject*) { changes.push_back(cb->ItemIndex()); };

  // Setting the index from code fires no OnChange, and neither do the list edits below.
  cb->SetItemIndex(1);
  cb->SetItemIndex(0);
  cb->Items()->Add("more");
  // Index 3 is "more", just added, so the selected index 0 stays.
  cb->Items()->Delete(3);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(cb->ItemIndex(), 0);
  // The list changes in code never select by themselves.
  auto* other = Make<TComboBox>(10, 40);
  other->SetStyle(csDropDownList);
  other->Items()->Add("first");
  EXPECT_EQ(other->ItemIndex(), -1);
  other->SetItemIndex(0);
  other->Items()->Add("second");
  other->Items()->Delete(0);
  // The selection does not move on to "second", which would slide into index 0.
  EXPECT_EQ(other->ItemIndex(), -1) << "deleting the selected item leaves none selected";

  ShowActive(form);
  cb->SetFocus();
  // Down from index 0 chooses index 1: one OnChange, which reads index 1.
  QTest::keyClick(cb->Combo(), Qt::Key_Down);
  EXPECT_EQ(changes, (std::vector<int>{1}));
  // Choosing the selected item again from the open list fires again.
  cb->Combo()->showPopup();
  // Return on the open list re-chooses the current item 1, and OnChange must fire even though the
  // index did not change.
  QTest::keyClick(cb->Combo()->view(), Qt::Key_Return);
  EXPECT_EQ(changes, (std::vector<int>{1, 1}));
  EXPECT_EQ(cb->Text(), "word");
}

TEST_F(ControlsTest, ComboDropDownMayRefillTheListBeforeItOpens) {
  auto* cb = Make<TComboBox>(10, 10);
  cb->SetStyle(csDropDownList);
  cb->Items()->Add("old");
  cb->SetDropDownWidth(300);
  int drops = 0;
  // The handler empties and refills the list, so showPopup must run it before the list opens; the
  // count of 2 and not 1 shows that it did.
  cb->OnDropDown = [&](TObject*) {
    ++drops;
    cb->Items()->Clear();
    for (const char* s : {"Maker A", "Maker B"}) cb->Items()->Add(s);
  };
  AnsiString chosen;
  cb->OnChange = [&](TObject*) { chosen = cb->Text(); };
  ShowActive(form);
  cb->Combo()->showPopup();
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(cb->Combo()->count(), 2);
  // The open list must be at least DropDownWidth, here 300, wide.
  EXPECT_GE(cb->Combo()->view()->width(), 300);
  QAbstractItemView* list = cb->Combo()->view();
  list->setCurrentIndex(list->model()->index(0, 0));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(chosen, "Maker A");

  // The message must answer the new width of 280 and update the DropDownWidth property too.
  EXPECT_EQ(cb->Perform(CB_SETDROPPEDWIDTH, 280, 0), 280);
  EXPECT_EQ(cb->DropDownWidth(), 280);
}

TEST_F(ControlsTest, OwnerDrawnComboPaintsItemsThroughItsHandler) {
  auto* cb = Make<TComboBox>(10, 10);
  cb->SetStyle(csOwnerDrawFixed);
  for (const char* s : {"1.8V", "2.5V", "3.3V"}) cb->Items()->Add(s);
  cb->SetItemIndex(2);
  std::vector<int> drawn;
  bool sawEdit = false;
  // The handler fills the selected index 2 with lime and the other items with white, then writes
  // the item text in red.
  cb->OnDrawItem = [&](TWinControl* c, int index, TRect r, TOwnerDrawState state) {
    drawn.push_back(index);
    // odComboBoxEdit marks the drawing of the closed box's face rather than an item of the list.
    if (state.Contains(odComboBoxEdit)) sawEdit = true;
    TCanvas* canvas = static_cast<TComboBox*>(c)->Canvas();
    canvas->Brush()->SetColor(index == 2 ? clLime : clWhite);
    canvas->FillRect(r);
    canvas->Font()->SetColor(clRed);
    canvas->TextOut(r.Left, r.Top, cb->Items()->Get(index));
  };
  ShowActive(form);
  const QImage closed = cb->Widget()->grab().toImage();
  EXPECT_TRUE(sawEdit);
  bool lime = false;
  // Scans the middle row for a pure green pixel, which only the handler's lime fill of the closed
  // box can leave.
  for (int x = 0; x < closed.width() && !lime; ++x)
    lime = closed.pixelColor(x, closed.height() / 2) == QColor(0, 255, 0);
  EXPECT_TRUE(lime) << "the closed box shows the handler's drawing";
  cb->Combo()->showPopup();
  // Cleared after the popup opens, so only the item draws caused by the view's grab are counted.
  drawn.clear();
  cb->Combo()->view()->grab();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 0), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 1), drawn.end());
}

TEST_F(ControlsTest, CheckBoxClickFiresOnEveryRealChangeFromCodeOrOperator) {
  auto* ch = Make<TCheckBox>(10, 10);
  int clicks = 0;
  ch->OnClick = [&](TObject*) { ++clicks; };
  // Unlike the combo's OnChange, a checkbox fires OnClick for a change made from code.
  ch->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  ch->SetChecked(true);
  EXPECT_EQ(clicks, 1) << "no change, no click";
  ShowActive(form);
  // A click 5 pixels in, at mid height, hits the box; it takes the state from checked to unchecked
  // and counts as the second click.
  QTest::mouseClick(ch->Widget(), Qt::LeftButton, {}, QPoint(5, ch->Height() / 2));
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(ch->Checked());
}

TEST_F(ControlsTest, RadioGroupClickFiresOnEveryRealChange) {
  auto* rg = Make<TRadioGroup>(10, 10);
  rg->SetBounds(10, 10, 150, 90);
  for (const char* s : {"edit", "device", "other"}) rg->Items()->Add(s);
  std::vector<int> clicks;
  rg->OnClick = [&](TObject*) { clicks.push_back(rg->ItemIndex()); };
  rg->SetItemIndex(1);
  // Setting the same index again is no change, so no second event.
  rg->SetItemIndex(1);
  EXPECT_EQ(clicks, (std::vector<int>{1}));
  // Index -1 unchecks every button (button 1 is checked before this) and fires nothing.
  rg->SetItemIndex(-1);
  EXPECT_EQ(rg->ItemIndex(), -1);
  EXPECT_FALSE(rg->Button(1)->isChecked());
  EXPECT_EQ(clicks.size(), 1u) << "checking none fires nothing";
  ShowActive(form);
  QTest::mouseClick(rg->Button(2), Qt::LeftButton, {}, QPoint(6, rg->Button(2)->height() / 2));
  EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
  // Replacing the items keeps the index where it still exists.
  rg->Items()->Put(2, "changed");
  EXPECT_EQ(rg->ItemIndex(), 2);
  EXPECT_TRUE(rg->Button(2)->isChecked());
}

// Keys reach OnKeyDown, and characters also OnKeyPress, as on the
// platform: Delete is a key only, and still edits the text.
TEST_F(ControlsTest, DeleteIsAKeyNotACharacter) {
  auto* edit = Make<TEdit>(10, 10);
  form->Show();
  std::vector<WORD> downs;
  std::string chars;
  // OnKeyDown records virtual key codes, and OnKeyPress records characters.
  edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { downs.push_back(key); };
  edit->OnKeyPress = [&](TObject*, char& key) { chars += key; };
  edit->SetText("abc");
  edit->Edit()->setFocus();
  // Focus on a window just shown may arrive later, so the test waits up to 2 seconds for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit->Edit(); }, 2000));
  // Caret at 0: Delete removes 'a' giving "bc", X types "xbc", and Backspace removes the x again,
  // leaving "bc". The key codes are VK_DELETE, uppercase 'X' and VK_BACK, while the characters are
  // only "x" and "\b".
  edit->Edit()->setCursorPosition(0);
  for (Qt::Key k : {Qt::Key_Delete, Qt::Key_X, Qt::Key_Backspace}) KeyClick(edit->Edit(), k);
  EXPECT_EQ(downs, (std::vector<WORD>{VK_DELETE, 'X', VK_BACK}));
  EXPECT_EQ(chars, "x\b");
  EXPECT_EQ(edit->Text(), "bc");
}

TEST_F(ControlsTest, ProgressPositionIsClampedAndReadsBackClamped) {
  auto* pb = Make<TProgressBar>(10, 10);
  struct Case {
    int min, max, set, expect;
  };
  // Cases: 150 in 0..100 clamps to 100, -5 to 0, 42 stays 42, and 5 in 10..20 rises to 10.
  for (const Case& c : {Case{0, 100, 150, 100}, Case{0, 100, -5, 0}, Case{0, 100, 42, 42}, Case{10, 20, 5, 10}}) {
    pb->SetMin(c.min);
    pb->SetMax(c.max);
    pb->SetPosition(c.set);
    EXPECT_EQ(pb->Position(), c.expect);
    // The Qt widget holds the same clamped value, not the requested one.
    EXPECT_EQ(static_cast<QProgressBar*>(pb->Widget())->value(), c.expect);
  }
  pb->SetMin(0);
  pb->SetMax(100);
  pb->SetPosition(100);
  // Lowering the maximum from 100 to 50 drags the position of 100 down to 50.
  pb->SetMax(50);
  EXPECT_EQ(pb->Position(), 50) << "a lower maximum pulls the position down";
}

TEST_F(ControlsTest, ProgressBarColourMessageSetsTheBarAndAnswersThePrevious) {
  auto* pb = Make<TProgressBar>(10, 10);
  // The colour is 0x00BBGGRR, so 0x0000FF is red; with no bar colour set before, the answer is
  // CLR_DEFAULT.
  EXPECT_EQ(static_cast<DWORD>(pb->Perform(PBM_SETBARCOLOR, 0, 0x0000FF)), CLR_DEFAULT);
  // The bar colour is carried in the palette's Highlight role.
  EXPECT_EQ(pb->Widget()->palette().color(QPalette::Highlight), QColor(255, 0, 0));
  // 0x808000 is red 0, green 128, blue 128, teal; the answer is the previous value 0x0000FF.
  EXPECT_EQ(static_cast<DWORD>(pb->Perform(PBM_SETBARCOLOR, 0, 0x808000)), 0x0000FFu);
  EXPECT_EQ(pb->Widget()->palette().color(QPalette::Highlight), QColor(0, 128, 128));
}

TEST_F(ControlsTest, StatusPanelsHoldTextsAndAnOwnerDrawnPanel) {
  auto* sb = Make<TStatusBar>(0, 0);
  // Three panels, 150, 170 and 44 wide; only the last is owner-drawn.
  for (int w : {150, 170, 44}) sb->Panels()->Add()->SetWidth(w);
  sb->Panels()->Items(0)->SetText("File:a.hex");
  sb->Panels()->Items(2)->SetStyle(psOwnerDraw);
  std::vector<int> drawnPanels;
  TRect drawnRect;
  sb->OnDrawPanel = [&](TStatusBar* bar, TStatusPanel* panel, const TRect& r) {
    drawnPanels.push_back(panel->Index());
    drawnRect = r;
    bar->Canvas()->Brush()->SetColor(clMaroon);
    bar->Canvas()->FillRect(r);
  };
  ShowActive(form);
  const QImage img = sb->Widget()->grab().toImage();
  ASSERT_FALSE(drawnPanels.empty());
  // Every recorded draw must be of panel 2, so the text panels never reach the handler.
  EXPECT_EQ(std::count(drawnPanels.begin(), drawnPanels.end(), 2), static_cast<long>(drawnPanels.size()))
      << "only the owner-drawn panel is drawn by the handler";
  EXPECT_EQ(drawnRect, sb->PanelRect(2));
  // The last panel reaches past its set 44 to three pixels short of the bar's right edge.
  EXPECT_EQ(sb->PanelRect(2).Right, sb->Width() - 3) << "the last panel reaches the right edge";
  // Panel 0's width of 150 puts panel 1's left edge at 151.
  EXPECT_EQ(sb->PanelRect(1).Left, 151);
  const TRect r = sb->PanelRect(2);
  // The centre of panel 2 shows the handler's maroon fill: 0x80, 0, 0.
  EXPECT_EQ(img.pixelColor((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), QColor(0x80, 0, 0));
  EXPECT_EQ(sb->Panels()->Items(0)->Text(), "File:a.hex");
}

TEST_F(ControlsTest, PanelDoubleClickRunsItsHandler) {
  auto* p = Make<TPanel>(10, 10);
  p->SetCaption("F");
  int dbl = 0, clicks = 0;
  p->OnDblClick = [&](TObject*) { ++dbl; };
  p->OnClick = [&](TObject*) { ++clicks; };
  ShowActive(form);
  QTest::mouseClick(p->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  // A double click may also deliver clicks, so clicks is only bounded below while double clicks
  // are counted exactly.
  QTest::mouseDClick(p->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(dbl, 1);
  EXPECT_GE(clicks, 1);
}

TEST_F(ControlsTest, ColourValuesAndSystemColours) {
  // 0xB4B4FF read as 0x00BBGGRR gives red FF, green B4, blue B4.
  EXPECT_EQ(vcl::ToQColor(0xB4B4FF), QColor(0xFF, 0xB4, 0xB4)) << "0x00BBGGRR";
  EXPECT_EQ(vcl::ToQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(vcl::ToQColor(clTeal), QColor(0, 128, 128));
  // A system colour such as clBtnFace carries a high flag (0x8000000F); ColorToRGB must leave only
  // the low 24 bits.
  EXPECT_EQ(ColorToRGB(clBtnFace) & ~0xFFFFFF, 0) << "a system colour resolves to RGB";
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(static_cast<unsigned>(clBtnFace), 0x8000000Fu);
  // The reverse direction: red 6E, green B8, blue 04 packs as 0x04B86E.
  EXPECT_EQ(vcl::FromQColor(QColor(0x6E, 0xB8, 0x04)), 0x04B86E);
}

// An empty line is a line wherever it is added, put or inserted, in every
// memo: it neither vanishes nor takes the next line into it.
TEST_F(ControlsTest, MemoLinesKeepEmptyLines) {
  struct Case {
    const char* what;
    std::function<void(TStrings*)> edit;
    std::vector<std::string> lines;
  };
  // In the fourth case, the trailing line break of "a\r\n" yields just one line "a" before the
  // empty line and "b" are added.
  const Case cases[] = {
      {"one empty line", [](TStrings* l) { l->Add(""); }, {""}},
      {"empty lines around texts",
       [](TStrings* l) {
         for (const char* s : {"", "a", "", "", "b"}) l->Add(s);
       },
       {"", "a", "", "", "b"}},
      {"an empty last line", [](TStrings* l) { l->Add("a"), l->Add(""); }, {"a", ""}},
      {"after a text with its line break", [](TStrings* l) { l->SetText("a\r\n"), l->Add(""), l->Add("b"); },
       {"a", "", "b"}},
      {"the last line put empty", [](TStrings* l) { l->Add("a"), l->Add("b"), l->Put(1, ""), l->Add("c"); },
       {"a", "", "c"}},
      {"an empty line inserted last", [](TStrings* l) { l->Add("a"), l->Insert(1, ""); }, {"a", ""}},
      {"a delete that leaves an empty last line", [](TStrings* l) { l->Add(""), l->Add("b"), l->Delete(1); }, {""}},
  };
  // The same cases run against a plain memo and a rich edit, both reached through TCustomMemo.
  for (bool rich : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rich ? "rich edit: " : "memo: ") + c.what);
      TCustomMemo* memo = rich ? static_cast<TCustomMemo*>(Make<TRichEdit>(10, 10)) : Make<TMemo>(10, 10);
      c.edit(memo->Lines());
      std::vector<std::string> lines;
      for (int i = 0; i < memo->Lines()->Count(); ++i) lines.push_back(memo->Lines()->Get(i));
      EXPECT_EQ(lines, c.lines);
      // Each case gets a new memo at the same spot, so no lines carry over from one case to the
      // next.
      delete memo;
    }
  }
}

TEST_F(ControlsTest, LabelCaptionsCrossToQtThroughTheCodec) {
  auto* l = Make<TLabel>(10, 10);
  // The ampersand marks a mnemonic and must vanish from the Qt text, while the half-width katakana
  // and kanji must survive the conversion.
  l->SetCaption(A("ﾃﾞﾊﾞｲｽ名 &x"));
  EXPECT_EQ(static_cast<QLabel*>(l->Widget())->text(), QString::fromUtf8("ﾃﾞﾊﾞｲｽ名 x"));
  EXPECT_GT(l->Width(), 0) << "an auto-sized label takes its text's width";
  // The forms' Japanese face resolves to an installed Japanese font.
  const QFontInfo info(l->Widget()->font());
  EXPECT_TRUE(info.family().contains("IPA") || info.family().contains("CJK")) << info.family().toStdString();
  // Only the part before the bar, "short", becomes the tooltip.
  l->SetHint("short|long");
  l->SetShowHint(true);
  EXPECT_EQ(l->Widget()->toolTip(), "short");
}

// The darkest ink a control shows, as the screen would draw it.
int DarkestInk(TControl* c) {
  // qGray maps each pixel from 0 (black) to 255 (white); the minimum over the whole grab is the
  // darkest ink, or 255 for an empty image.
  const QImage image = c->Widget()->grab().toImage();
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

TEST_F(ControlsTest, DisabledTextStaysGreyOnceTheFontIsSet) {
  // What a language file does to a window's controls: their own face and
  // size, then some of them disabled by the window's state.
  const std::vector<std::function<TControl*()>> makers = {
      [&] { return Make<TLabel>(10, 10); },       [&] { return Make<TCheckBox>(10, 40); },
      [&] { return Make<TRadioButton>(10, 70); }, [&] { return Make<TButton>(10, 100); },
      [&] { return Make<TGroupBox>(10, 130); },
  };
  for (const auto& make : makers) {
    TControl* c = make();
    // Width and caption come first, then the face and size, in the order a language file applies
    // them.
    c->SetWidth(120);
    c->SetCaption("MWMWMW");
    c->Font()->SetName("Arial");
    c->Font()->SetSize(10);
    const int enabled = DarkestInk(c);
    c->SetEnabled(false);
    const int disabled = DarkestInk(c);
    // Enabled text must be near black (below 60), and the disabled text at least 60 lighter.
    EXPECT_LT(enabled, 60) << c->ClassName();
    EXPECT_GT(disabled, enabled + 60) << c->ClassName() << ": disabled text drawn as dark as enabled";
  }
}

TEST_F(ControlsTest, CaptionedToolButtonsAreAsWideAsTheirCaptions) {
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  // 40 is the least width of a button; a wider caption may widen its button beyond it.
  bar->SetButtonWidth(40);
  bar->SetShowCaptions(true);
  bar->SetWrapable(false);
  bar->Font()->SetName("Arial");
  bar->Font()->SetStyle(TFontStyles{fsBold});
  std::vector<TToolButton*> buttons;
  for (const char* caption : {"M1", "ReadSave", "M3"}) {
    auto* b = new TToolButton(form);
    b->SetParent(bar);
    b->SetCaption(caption);
    buttons.push_back(b);
  }
  // The metrics use the bar's bold Arial font, the font the captions are drawn in.
  const QFontMetrics m(bar->Font()->ToQFont());
  EXPECT_EQ(buttons[0]->Width(), 40) << "a short caption keeps the bar's width";
  EXPECT_GT(buttons[1]->Width(), m.horizontalAdvance("ReadSave"));
  // Buttons sit edge to edge, with no gap between them.
  EXPECT_EQ(buttons[2]->Left(), buttons[1]->Left() + buttons[1]->Width());
  EXPECT_EQ(bar->ContentWidth(), buttons[2]->Left() + buttons[2]->Width());
  // A caption changed later widens its button and moves the next one.
  buttons[0]->SetCaption("WriteAndVerify");
  EXPECT_GT(buttons[0]->Width(), m.horizontalAdvance("WriteAndVerify"));
  // Button 0 sits at left 0, so button 1 begins exactly at button 0's new width.
  EXPECT_EQ(buttons[1]->Left(), buttons[0]->Width());
}

}  // namespace
