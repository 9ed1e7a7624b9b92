// Menu items: the check mark is the program's, radio groups, hidden items'
// shortcuts, and the shortcut notation.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>

#include "tests/vcl/gui_env.h"
#include "vcl/Vcl.h"

using namespace vcltest;
using namespace win32;

namespace {

class MenuTest : public GuiTest {
 protected:
  TMenuItem* Item(TMenuItem* parent, const char* caption) {
    auto* m = new TMenuItem(form);
    m->SetCaption(caption);
    parent->Add(m);
    return m;
  }
  void SetUp() override {
    GuiTest::SetUp();
    form = new TForm(Application);
    menu = new TMainMenu(form);
    form->SetMenu(menu);
    tool = Item(menu->Items(), "&Tool");
  }
  TForm* form = nullptr;
  TMainMenu* menu = nullptr;
  TMenuItem* tool = nullptr;
};

TEST_F(MenuTest, CheckMarkNeverTogglesByItselfAndSettingItFiresNothing) {
  TMenuItem* rec = Item(tool, "Record");
  int clicks = 0;
  rec->OnClick = [&](TObject*) { ++clicks; };
  rec->SetChecked(true);
  EXPECT_EQ(clicks, 0);
  rec->Action()->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(rec->Checked());
  EXPECT_TRUE(rec->Action()->isChecked());
  rec->SetChecked(false);
  rec->Action()->trigger();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(rec->Checked());
  EXPECT_FALSE(rec->Action()->isChecked());
}

TEST_F(MenuTest, RadioItemsOfOneGroupCheckOneAtATime) {
  TMenuItem* lang = Item(tool, "Language");
  TMenuItem* items[3];
  const char* names[] = {"Auto", "Japanese", "English"};
  for (int i = 0; i < 3; ++i) {
    items[i] = Item(lang, names[i]);
    items[i]->SetRadioItem(true);
    items[i]->SetGroupIndex(1);
  }
  TMenuItem* other = Item(lang, "Other group");
  other->SetRadioItem(true);
  other->SetGroupIndex(2);
  other->SetChecked(true);
  items[0]->SetChecked(true);
  items[2]->SetChecked(true);
  EXPECT_FALSE(items[0]->Checked());
  EXPECT_TRUE(items[2]->Checked());
  EXPECT_TRUE(other->Checked()) << "another group index is another group";
  // The operator's choice does not move the mark either.
  items[1]->Action()->trigger();
  EXPECT_TRUE(items[2]->Checked());
  EXPECT_FALSE(items[1]->Checked());
  EXPECT_TRUE(items[2]->Action()->isChecked());
  EXPECT_FALSE(items[1]->Action()->isChecked());
  ASSERT_NE(items[1]->Action()->actionGroup(), nullptr);
  EXPECT_TRUE(items[1]->Action()->actionGroup()->isExclusive()) << "drawn as radio items";
}

TEST_F(MenuTest, ADashCaptionIsALineWithoutText) {
  // The style draws a separator's text beside its line, so a line has none.
  TMenuItem* item = Item(tool, "-");
  EXPECT_TRUE(item->IsLine());
  EXPECT_TRUE(item->Action()->isSeparator());
  EXPECT_TRUE(item->Action()->text().isEmpty());
  EXPECT_EQ(item->Caption(), "-");
  item->SetCaption("&Open");  // a language file may turn it into an item
  EXPECT_FALSE(item->Action()->isSeparator());
  EXPECT_EQ(item->Action()->text().toStdString(), "&Open");
}

TEST_F(MenuTest, HiddenItemsShortcutDoesNotAct) {
  TMenuItem* read = Item(tool, "Read");
  read->SetShortCut(TextToShortCut("Ctrl+R"));
  int clicks = 0;
  read->OnClick = [&](TObject*) { ++clicks; };
  ShowActive(form);
  QTest::keyClick(form->Widget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(clicks, 1);
  read->SetVisible(false);
  QTest::keyClick(form->Widget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(clicks, 1);
  read->SetVisible(true);
  read->SetShortCut(0);
  QTest::keyClick(form->Widget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(clicks, 1) << "an item without a shortcut loses the key";
}

TEST_F(MenuTest, AKeyTwoItemsHoldRunsTheFirstThatCanBeChosen) {
  TMenuItem* edit = Item(menu->Items(), "&Edit");
  TMenuItem* clear = Item(tool, "&Clear");
  TMenuItem* erase = Item(edit, "&Erase");
  std::string ran;
  for (TMenuItem* m : {clear, erase}) {
    m->SetShortCut(TextToShortCut("Ctrl+K"));
    m->OnClick = [&ran, m](TObject*) { ran += m->Caption() + ";"; };
  }
  // Both show the key, also the one it does not reach.
  EXPECT_EQ(clear->Action()->text().toStdString(), "&Clear\tCtrl+K");
  EXPECT_EQ(erase->Action()->text().toStdString(), "&Erase\tCtrl+K");
  ShowActive(form);
  struct Case {
    const char* what;
    std::function<void()> set, undo;
    const char* runs;
  };
  const Case cases[] = {
      {"both can be chosen", [] {}, [] {}, "&Clear;"},
      {"the first disabled", [&] { clear->SetEnabled(false); }, [&] { clear->SetEnabled(true); }, "&Erase;"},
      {"the first hidden", [&] { clear->SetVisible(false); }, [&] { clear->SetVisible(true); }, "&Erase;"},
      {"the first's menu disabled", [&] { tool->SetEnabled(false); }, [&] { tool->SetEnabled(true); }, "&Erase;"},
      {"both disabled", [&] { clear->SetEnabled(false), erase->SetEnabled(false); },
       [&] { clear->SetEnabled(true), erase->SetEnabled(true); }, ""},
      {"the first moved behind the second", [&] { edit->Add(clear); }, [&] { tool->Add(clear); }, "&Erase;"},
      {"the second without the key", [&] { erase->SetShortCut(0); },
       [&] { erase->SetShortCut(TextToShortCut("Ctrl+K")); }, "&Clear;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ran.clear();
    c.set();
    QTest::keyClick(form->Widget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(ran, c.runs);
    c.undo();
    ran.clear();
    QTest::keyClick(form->Widget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(ran, "&Clear;") << "back as it was";
  }
}

TEST(ShortCutText, CaptionsAsAMenuShowsThem) {
  EXPECT_EQ(vcl::StripAccel("&Open"), "Open");
  EXPECT_EQ(vcl::StripAccel(Utf8ToAnsi("ファイルを開く(&O)...")), Utf8ToAnsi("ファイルを開く(O)..."));
  EXPECT_EQ(vcl::StripAccel("Save && &Quit"), "Save & Quit");
  EXPECT_EQ(vcl::StripAccel("a&&&b&"), "a&b");
  EXPECT_EQ(vcl::StripAccel("-"), "-");
}

TEST(ShortCutText, ReadsAndWritesTheNotation) {
  struct Case {
    const char* text;
    TShortCut value;
    const char* written;
  };
  const Case cases[] = {
      {"Ctrl+R", static_cast<TShortCut>(scCtrl | 'R'), "Ctrl+R"},
      {"F5", VK_F5, "F5"},
      {"Shift+F5", static_cast<TShortCut>(scShift | VK_F5), "Shift+F5"},
      {"Ctrl+Alt+G", static_cast<TShortCut>(scCtrl | scAlt | 'G'), "Ctrl+Alt+G"},
      {"alt+ctrl+p", static_cast<TShortCut>(scCtrl | scAlt | 'P'), "Ctrl+Alt+P"},
      {"Shift+Ctrl+Alt+BkSp", static_cast<TShortCut>(scShift | scCtrl | scAlt | VK_BACK), "Shift+Ctrl+Alt+BkSp"},
      {"Ctrl+PgDn", static_cast<TShortCut>(scCtrl | VK_NEXT), "Ctrl+PgDn"},
      {"Space", VK_SPACE, "Space"},
      {"", 0, ""},
      {"Ctrl+", 0, ""},
      {"Ctrl+Foo", 0, ""},
      {"RR", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.value);
    EXPECT_EQ(ShortCutToText(c.value), c.written);
  }
  EXPECT_EQ(ShortCut('A', TShiftState{ssCtrl, ssShift}), scCtrl | scShift | 'A');
}

}  // namespace
