// The shortcut editor as the operator uses it: keys pressed on the rows of
// its grids, OK, Cancel and the restore button; the shortcuts then acting
// on the main window's menus, over a simulated chip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/ShortCutFrm.h"
#include "tests/app/ops/ops_fixture.h"

namespace {

using vcltest::A;
using vcltest::U8;

// Reads the whole file as raw bytes so a test can compare the INI file before and after an action;
// if the file cannot be opened, nothing is inserted and the result is an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every helper reaches the editor through the global ShortCutForm and the main window through
// form, so StartWindows (or Start) must run before any of them.
class ShortCutTest : public opstest::OpsTest {
 protected:
  // One simulated adapter with id "a" carrying a 25LC256 on SPI; tests later poke and read the
  // chip image by that id and bus.
  void StartWindows() {
    sim::AdapterSpec spec;
    spec.id = "a";
    spec.spi = "25LC256";
    Start({spec});
  }
  TShortCutForm* Editor() const { return ShortCutForm; }
  // The index follows the editor's pages: 0 File, 1 Edit, 2 View, 3 Tool, 4 Help. The read, write
  // and separator rows used below all sit in grid 3.
  TStringGrid* Grid(int g) const {
    TStringGrid* grids[] = {Editor()->FileGrid, Editor()->EditGrid, Editor()->ViewGrid, Editor()->ToolGrid,
                            Editor()->HelpGrid};
    return grids[g];
  }
  // Grid and row of a menu item as the editor last filled them.
  std::pair<int, int> RowOf(const TMenuItem* item) const {
    // A linear search of all five grids by the item the editor bound to each row; {-1, -1} means
    // the item got no row, as for hidden commands.
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < Grid(g)->RowCount(); ++r)
        if (Editor()->RowItem(g, r) == item) return {g, r};
    return {-1, -1};
  }
  // Column 1 holds the key text and column 0 the shown caption; "<no row>" makes a failed lookup
  // visible in an assertion message instead of indexing row -1.
  std::string Cell(const TMenuItem* item) const {
    const auto [g, r] = RowOf(item);
    return g < 0 ? "<no row>" : U8(Grid(g)->Cells(1, r));
  }
  // The operator opens the item's page, selects its row and presses a key.
  void Press(const TMenuItem* item, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The page is activated and the grid focused before the row is chosen, because the key is sent
    // to whatever QApplication::focusWidget() returns; the ASSERT on Row() catches a selection
    // that did not take.
    const auto [g, r] = RowOf(item);
    ASSERT_GE(g, 0) << U8(item->Caption());
    Editor()->PageControl1->SetActivePageIndex(g);
    Grid(g)->SetFocus();
    Grid(g)->SetRow(r);
    ASSERT_EQ(Grid(g)->Row(), r);
    QTest::keyClick(QApplication::focusWidget(), key, mods);
  }
  // The editor shown modelessly, for keys and buttons pressed from the test.
  void ShowEditor() {
    // Shown without the modal loop, so control returns at once and the test can press keys and
    // click buttons itself.
    ShowActive(Editor());
    ASSERT_TRUE(Editor()->Visible());
  }
  // The editor as the menu opens it (modal); act runs inside it.
  void RunEditor(std::function<void()> act) {
    // The menu click below blocks in the modal loop, so the actions are queued first with When and
    // run once the editor is visible; activating its window makes later key clicks reach it.
    When([] { return ShortCutForm->Visible(); },
         [this, act] {
           QApplication::setActiveWindow(ShortCutForm->Widget());
           EXPECT_TRUE(QTest::qWaitForWindowActive(ShortCutForm->Widget()));
           act();
         });
    form->mnShortCutClick(form->mnShortCut);
    StopTimers();
  }
  std::string Ini(const char* section, const AnsiString& key) const {
    return U8(TIniFile(IniPath()).ReadString(section, key, "<none>"));
  }
  // The whole section becomes a map, so tests compare every stored key at once, independent of the
  // order in the file.
  std::map<std::string, std::string> Section(const char* section) const {
    TStringList keys;
    const TIniFile ini(IniPath());
    ini.ReadSection(section, &keys);
    std::map<std::string, std::string> out;
    for (int i = 0; i < keys.Count(); ++i) out[U8(keys[i])] = U8(ini.ReadString(section, keys[i], ""));
    return out;
  }
  // Called before StartWindows, this makes the program start with no ShortCut section at all.
  void EraseShortCuts() { TIniFile(IniPath()).EraseSection("ShortCut"); }
  // An item without a shortcut (value 0) yields an empty string, which the tests use for "no key".
  static std::string Keys(const TMenuItem* m) { return U8(ShortCutToText(m->ShortCut())); }
  // Every concerned item: the entries of the five menus.
  std::vector<TMenuItem*> MenuItems() const {
    // Only the direct entries of the five menus are taken, separators included; entries of
    // submenus are not.
    std::vector<TMenuItem*> out;
    for (TMenuItem* menu : {form->mnFile, form->mnEdit, form->mnView, form->mnTool, form->mnHelp})
      for (int j = 0; j < menu->Count(); ++j) out.push_back(menu->Items(j));
    return out;
  }
};

// The form's design shortcuts, which the shipped file keeps.
struct DesignKey {
  // A member pointer lets the table exist before any form does; it is resolved as form->*item once
  // the windows are up.
  TMenuItem* TMainForm::*item;
  const char* keys;
};
// Each design shortcut with its expected key text; the last test checks that the DefaultShortCut
// section holds exactly these, under the items' built-in captions.
const DesignKey kDesignKeys[] = {
    {&TMainForm::mnCopy, "Ctrl+C"},      {&TMainForm::mnSelectAll, "Ctrl+A"}, {&TMainForm::mnSearch, "Ctrl+F"},
    {&TMainForm::mnRead, "Ctrl+R"},      {&TMainForm::mnWrite, "Ctrl+W"},     {&TMainForm::mnProgram, "Ctrl+P"},
    {&TMainForm::mnMWrite, "Ctrl+Alt+G"}, {&TMainForm::mnShortCut, "Ctrl+S"}, {&TMainForm::mnMRec, "Ctrl+Alt+R"},
    {&TMainForm::mnPlay, "Ctrl+Alt+P"},  {&TMainForm::mnScrEdit, "Ctrl+Alt+E"},
};

TEST_F(ShortCutTest, KeysOnARowSetClearOrKeepItsShortcut) {
  StartWindows();
  ShowEditor();
  TMenuItem* read = form->mnRead;
  // The read command lives on the Tool page; column 0 shows its caption with the accelerator's &
  // removed, "(&R)" becoming "(R)".
  const auto [g, r] = RowOf(read);
  ASSERT_EQ(g, 3);
  EXPECT_EQ(U8(Grid(g)->Cells(0, r)), "デバイスからの読み込み(R)");
  EXPECT_EQ(Cell(read), "Ctrl+R") << "the shortcut in use";
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* cell;  // nullptr: unchanged
  };
  // Function keys and keys with Ctrl or Alt are accepted; plain or Shift-only letters, Space,
  // Backspace, Enter and Esc leave the cell as it was; Delete empties it. Ctrl+Shift+F12 reads
  // back as "Shift+Ctrl+F12", the order in which the key text is written.
  const Case cases[] = {
      {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, "Ctrl+R"},
      {"F5", Qt::Key_F5, Qt::NoModifier, "F5"},
      {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, "Shift+F5"},
      {"A", Qt::Key_A, Qt::NoModifier, nullptr},
      {"Shift+A", Qt::Key_A, Qt::ShiftModifier, nullptr},
      {"Alt+X", Qt::Key_X, Qt::AltModifier, "Alt+X"},
      {"Ctrl+Alt+G", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+G"},
      {"Ctrl+Shift+F12", Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier, "Shift+Ctrl+F12"},
      {"Space", Qt::Key_Space, Qt::NoModifier, nullptr},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, nullptr},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, ""},
      {"Enter", Qt::Key_Return, Qt::NoModifier, nullptr},
      {"Esc", Qt::Key_Escape, Qt::NoModifier, nullptr},
  };
  // Each case starts from "F9", so a cell that stayed as it was can be told apart from one that
  // was set; the editor is shown again if an earlier key closed it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Editor()->Visible()) ShowEditor();
    Grid(g)->SetCells(1, r, "F9");
    Press(read, c.key, c.mods);
    EXPECT_EQ(Cell(read), c.cell ? c.cell : "F9");
  }
  // The key also moves the row, as the grid does by itself.
  if (!Editor()->Visible()) ShowEditor();
  // Down is no shortcut key for the cell, so it keeps its grid meaning and selects the next row.
  Press(read, Qt::Key_Down);
  EXPECT_EQ(Grid(g)->Row(), r + 1);
}

TEST_F(ShortCutTest, OkStoresTheRowsAndCtrlROnTheMainWindowReadsTheChip) {
  // Erased before start: the loop then checks that no menu item keeps a design shortcut when
  // nothing is stored.
  EraseShortCuts();
  StartWindows();
  // Without a ShortCut section no item keeps a shortcut of the design.
  for (TMenuItem* m : MenuItems()) EXPECT_EQ(m->ShortCut(), 0) << U8(m->Caption());
  Select("SPI", "Microchip", "25LC256");
  // A pattern as large as the data buffer goes into the simulated chip at address 0, so that a
  // read can be compared byte for byte.
  const opstest::Bytes chip = Pattern(form->DataBufSize, 7);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, chip));

  RunEditor([this] {
    EXPECT_EQ(Cell(form->mnRead), "");
    Press(form->mnRead, Qt::Key_R, Qt::ControlModifier);
    Press(form->mnWrite, Qt::Key_F5);
    Editor()->OkBtn->Click();
  });
  // OK both ends the modal run with mrOk and applies the rows to the menus.
  EXPECT_EQ(Editor()->ModalResult(), mrOk);
  EXPECT_FALSE(Editor()->Visible());
  // Keys are stored under the menu captions with their &, not under the text the grid shows, and
  // only rows that hold a key are written: exactly two entries here.
  const std::map<std::string, std::string> stored = {{"デバイスからの読み込み(&R)", "Ctrl+R"},
                                                     {"デバイスの書込み(&W)", "F5"}};
  EXPECT_EQ(Section("ShortCut"), stored);
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+R");
  EXPECT_EQ(Keys(form->mnWrite), "F5");

  // The operator presses Ctrl+R on the main window: the chip is read.
  ShowActive(form);
  form->DGrid->SetFocus();
  // The key goes to the data grid of the active main window; the menu shortcut then runs the read,
  // which fills the buffer with the chip's bytes.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(Buffer(), chip);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
}

TEST_F(ShortCutTest, SeparatorsDuplicateCaptionsAndSharedKeys) {
  StartWindows();
  // A second item under the caption of the device information.
  TMenuItem* twin = AddMenuItem(form, form->mnHelp, "Twin", form->mnDeviceInfo->Caption());
  ShowEditor();
  // Separator N4 is on the Tool page and shows as twenty dashes in the caption column.
  const auto [g, sep] = RowOf(form->N4);
  ASSERT_EQ(g, 3);
  EXPECT_EQ(U8(Grid(g)->Cells(0, sep)), std::string(20, '-'));
  // The key on the separator row must not be stored. Device info and its twin get different keys,
  // but only one survives under their shared caption. Verify and clear device get the same F7,
  // which is allowed.
  Press(form->N4, Qt::Key_K, Qt::ControlModifier);
  Press(form->mnDeviceInfo, Qt::Key_I, Qt::ControlModifier);
  Press(twin, Qt::Key_J, Qt::ControlModifier);
  Press(form->mnVerify, Qt::Key_F7);
  Press(form->mnClearDevice, Qt::Key_F7);
  Editor()->OkBtn->Click();

  const std::map<std::string, std::string> s = Section("ShortCut");
  EXPECT_EQ(s.count("-"), 0u) << "separators are never written";
  EXPECT_EQ(s.count(std::string(20, '-')), 0u);
  EXPECT_EQ(s.at("デバイス情報の表示(&I)"), "Ctrl+J") << "one key, the last row wins";
  EXPECT_EQ(Keys(form->mnDeviceInfo), "Ctrl+J");
  EXPECT_EQ(Keys(twin), "Ctrl+J");
  EXPECT_EQ(Keys(form->mnVerify), "F7");
  EXPECT_EQ(Keys(form->mnClearDevice), "F7");
  // The ShortCut section of a fresh start holds the design keys, so the untouched read row still
  // has Ctrl+R after OK.
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+R") << "rows left alone keep theirs";
}

TEST_F(ShortCutTest, TheGridsListWhatTheMenusShowAsTheyShowIt) {
  StartWindows();
  // "&&" in a caption is a literal ampersand; the grid must show it as a single "&" while "(&S)"
  // becomes "(S)".
  form->mnSave->SetCaption(A("保存 && 終了(&S)"));
  ShowEditor();
  struct Row {
    TMenuItem* TMainForm::*item;
    const char* caption;
  };
  // Captions as the grid shows them: a single & is dropped, && becomes one &, a trailing "..."
  // stays, and a caption without an accelerator is unchanged.
  const Row rows[] = {
      {&TMainForm::mnOpen, "ファイルを開く(O)"}, {&TMainForm::mnSave, "保存 & 終了(S)"},
      {&TMainForm::mnPrintSetting, "印刷設定(R)..."}, {&TMainForm::mnClear, "バッファクリア"},
      {&TMainForm::mHelp, "Kaltover20ヘルプ(H)"},
  };
  for (const Row& row : rows) {
    const auto [g, r] = RowOf(form->*row.item);
    ASSERT_GE(g, 0) << row.caption;
    EXPECT_EQ(U8(Grid(g)->Cells(0, r)), row.caption);
  }
  // Hidden commands have no row, and OK keeps what they hold.
  for (TMenuItem* hidden : {form->mnCopy, form->mnSelectAll, form->mnSecurityCtrl, form->mnCreateLangFile})
    EXPECT_EQ(RowOf(hidden).first, -1) << U8(hidden->Caption());
  // Copy and select-all are hidden, so the Edit grid keeps only search, its separator and clear.
  EXPECT_EQ(Grid(1)->RowCount(), 3) << "search, a line, clear";
  // Delete empties the search row, and OK then drops its key from the file, while the hidden copy
  // and select-all, having no rows, keep their keys both in the file and on the menu.
  Press(form->mnSearch, Qt::Key_Delete);
  Editor()->OkBtn->Click();
  EXPECT_EQ(Ini("ShortCut", A("コピー(&C)")), "Ctrl+C");
  EXPECT_EQ(Ini("ShortCut", A("全て選択(&A)")), "Ctrl+A");
  EXPECT_EQ(Ini("ShortCut", A("検索(&S)...")), "<none>");
  EXPECT_EQ(Keys(form->mnCopy), "Ctrl+C");
  Editor()->Hide();
  // Shown again, an item has its row again.
  form->mnSecurityCtrl->SetVisible(true);
  ShowEditor();
  EXPECT_GE(RowOf(form->mnSecurityCtrl).first, 0);
}

TEST_F(ShortCutTest, AKeyGivenToTwoCommandsRunsTheFirstInMenuOrder) {
  StartWindows();
  Select("SPI", "Microchip", "25LC256");
  const opstest::Bytes chip = Pattern(form->DataBufSize, 3);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, chip));
  // The buffer clear of the Edit menu and the chip erase of the Tool menu.
  RunEditor([this] {
    // Both commands get Ctrl+K; the Edit menu comes before the Tool menu, so the buffer clear is
    // the first in menu order.
    Press(form->mnClearDevice, Qt::Key_K, Qt::ControlModifier);
    Press(form->mnClear, Qt::Key_K, Qt::ControlModifier);
    Editor()->OkBtn->Click();
  });
  EXPECT_EQ(Keys(form->mnClear), "Ctrl+K");
  EXPECT_EQ(Keys(form->mnClearDevice), "Ctrl+K");
  // The main window is activated again before each press, so that the key reaches its shortcuts.
  auto press = [this] {
    ShowActive(form);
    form->DGrid->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
  };
  // A buffer pattern other than 0xFF makes the clear visible.
  SetBuffer(Pattern(form->DataBufSize, 5));
  press();
  // Exactly one recorded MemClear shows that one key ran one command, not both.
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"MemClear", "", false}}));
  EXPECT_TRUE(AllBytes(Buffer(), 0xFF)) << "the buffer is cleared";
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI), chip) << "the chip is not erased";
  // While the first cannot be chosen the key goes to the next.
  macros.clear();
  // With the buffer clear disabled, the same Ctrl+K goes to the next item that has it, the chip
  // erase, and the chip then reads all 0xFF.
  form->mnClear->SetEnabled(false);
  press();
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"ChipErase", "", false}}));
  EXPECT_TRUE(AllBytes(sim::ReadImage("a", sim::Bus::SPI), 0xFF)) << "the chip is erased";
}

TEST_F(ShortCutTest, RestoreDefaultsThenCancelChangesNothing) {
  StartWindows();
  {
    TIniFile ini(IniPath());
    ini.EraseSection("ShortCut");
    ini.WriteString("ShortCut", A("デバイスからの読み込み(&R)"), "F2");
  }
  // Read now has F2, and write has no key because it has no entry.
  form->LoadShortCuts();
  // A byte copy of the INI file, used to show that Cancel leaves the file exactly as it was.
  const std::string before = FileBytes(win32::AnsiToUtf8(IniPath()));
  RunEditor([this] {
    EXPECT_EQ(Cell(form->mnRead), "F2");
    EXPECT_EQ(Cell(form->mnWrite), "");
    // Restore fills the cells from DefaultShortCut: Ctrl+R and Ctrl+W, and an empty cell for open,
    // which has no default. The menus keep F2 until OK.
    Editor()->DefaultBtn->Click();
    EXPECT_EQ(Cell(form->mnRead), "Ctrl+R");
    EXPECT_EQ(Cell(form->mnWrite), "Ctrl+W");
    EXPECT_EQ(Cell(form->mnOpen), "");
    EXPECT_EQ(Keys(form->mnRead), "F2") << "only the grids change";
    Editor()->CancelBtn->Click();
  });
  EXPECT_EQ(Editor()->ModalResult(), mrCancel);
  EXPECT_EQ(FileBytes(win32::AnsiToUtf8(IniPath())), before);
  EXPECT_EQ(Keys(form->mnRead), "F2");
  EXPECT_EQ(Keys(form->mnWrite), "");
  // The next opening shows the menus again, not the restored cells.
  ShowEditor();
  EXPECT_EQ(Cell(form->mnRead), "F2");
}

TEST_F(ShortCutTest, WithoutDefaultsTheRestoreEmptiesEveryCell) {
  // With no DefaultShortCut section, the restore has nothing to copy; every cell becomes empty,
  // and OK then stores an empty ShortCut section and clears read's key.
  TIniFile(IniPath()).EraseSection("DefaultShortCut");
  StartWindows();
  ShowEditor();
  EXPECT_EQ(Cell(form->mnRead), "Ctrl+R");
  Editor()->DefaultBtn->Click();
  for (int g = 0; g < 5; ++g)
    for (int r = 0; r < Grid(g)->RowCount(); ++r) EXPECT_EQ(U8(Grid(g)->Cells(1, r)), "") << g << "," << r;
  Editor()->OkBtn->Click();
  EXPECT_TRUE(Section("ShortCut").empty());
  EXPECT_EQ(form->mnRead->ShortCut(), 0);
}

// Captions replaced as a language file replaces them.
void Translate(TMainForm* f) {
  // Only these three captions change; DefaultCaption still returns the built-in text.
  f->mnRead->SetCaption("Read from device(&R)");
  f->mnWrite->SetCaption("Write to device(&W)");
  f->mnDeviceInfo->SetCaption("Device information(&I)");
}
void Untranslate(TMainForm* f) {
  // Gives the three items their built-in captions back, as a switch to the built-in language does.
  for (TMenuItem* m : {f->mnRead, f->mnWrite, f->mnDeviceInfo}) m->SetCaption(m->DefaultCaption());
}

TEST_F(ShortCutTest, AShortcutSetUnderATranslationSurvivesARestartAndASwitchBack) {
  StartWindows();
  Translate(form);
  ShowEditor();
  const auto [g, r] = RowOf(form->mnRead);
  // The grid shows the translated caption, with the & removed.
  EXPECT_EQ(U8(Grid(g)->Cells(0, r)), "Read from device(R)") << "the caption as shown";
  Press(form->mnRead, Qt::Key_Q, Qt::ControlModifier);
  Press(form->mnWrite, Qt::Key_Delete);
  Editor()->OkBtn->Click();
  Editor()->Hide();
  // The key is written under DefaultCaption, not under the shown caption, and the emptied write
  // row removes its entry.
  EXPECT_EQ(Ini("ShortCut", A("デバイスからの読み込み(&R)")), "Ctrl+Q") << "stored under the built-in caption";
  EXPECT_EQ(Ini("ShortCut", "Read from device(&R)"), "<none>");
  EXPECT_EQ(Ini("ShortCut", A("デバイスの書込み(&W)")), "<none>");
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+Q");

  // Restart: the restore reads the shortcuts before the language file, and
  // the language file's pass reads them again.
  Application->DestroyComponents();
  for (const auto& f : apptest::kForms) f.clear();
  CreateForms();
  form = MainForm;
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+Q");
  Translate(form);
  form->LoadShortCuts();
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+Q");
  EXPECT_EQ(Keys(form->mnWrite), "");
  // The restore button finds the defaults under a translation too.
  ShowEditor();
  // The restore finds the defaults by built-in caption, so Ctrl+R comes back even while the menu
  // shows the English caption.
  Editor()->DefaultBtn->Click();
  EXPECT_EQ(Cell(form->mnRead), "Ctrl+R");
  Editor()->Hide();
  // Back to the built-in texts.
  Untranslate(form);
  form->LoadShortCuts();
  EXPECT_EQ(Keys(form->mnRead), "Ctrl+Q");
}

TEST_F(ShortCutTest, AFileWrittenUnderTranslatedCaptionsStaysReadable) {
  {
    TIniFile ini(IniPath());
    ini.EraseSection("ShortCut");
    // A file whose keys were written under translated captions; device information has an entry
    // under both its built-in and its English caption.
    ini.WriteString("ShortCut", "Read from device(&R)", "F3");
    ini.WriteString("ShortCut", A("デバイス情報の表示(&I)"), "F4");
    ini.WriteString("ShortCut", "Device information(&I)", "F6");
  }
  StartWindows();
  // Before the translation the shown caption is the built-in one, so the English key is not found.
  EXPECT_EQ(Keys(form->mnRead), "") << "no key under the built-in caption";
  Translate(form);
  form->LoadShortCuts();
  EXPECT_EQ(Keys(form->mnRead), "F3") << "found under the caption shown";
  // The built-in caption is tried before the shown one, so F4 beats F6.
  EXPECT_EQ(Keys(form->mnDeviceInfo), "F4") << "the built-in caption comes first";
}

TEST_F(ShortCutTest, TheShippedDefaultsNameMenuItemsAndAreInUseOnAFreshInstall) {
  StartWindows();
  // The shipped defaults must equal the design table exactly; a fresh install's ShortCut section
  // equals them.
  const std::map<std::string, std::string> defaults = Section("DefaultShortCut");
  std::map<std::string, std::string> design;
  for (const DesignKey& k : kDesignKeys) design[U8((form->*k.item)->DefaultCaption())] = k.keys;
  EXPECT_EQ(defaults, design);
  EXPECT_EQ(Section("ShortCut"), defaults);
  std::map<std::string, int> captions;
  // Built-in captions are counted over all menu entries: a count of 1 means the default names an
  // existing item and is not ambiguous; the key text must also parse to a shortcut other than 0.
  for (TMenuItem* m : MenuItems()) ++captions[U8(m->DefaultCaption())];
  for (const auto& [caption, keys] : defaults) {
    EXPECT_EQ(captions[caption], 1) << caption;
    EXPECT_NE(TextToShortCut(A(keys.c_str())), 0) << keys;
  }
  for (const DesignKey& k : kDesignKeys) EXPECT_EQ(Keys(form->*k.item), k.keys);
  EXPECT_EQ(Keys(form->mnOpen), "");
}

}  // namespace
