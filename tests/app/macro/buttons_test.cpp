// The macro buttons: their restore from the program INI file, the settings
// window and what it leaves in the file, and running a button's script.
#include <QApplication>
#include <filesystem>
#include <fstream>

#include "app/MSettingFrm.h"
#include "tests/app/macro/macro_fixture.h"
#include "vcl/IniFiles.h"

namespace macrotest {
namespace {


// Each test starts the windows with an empty adapter list, then removes every macro key from the
// program INI file, so only what a test writes there is restored.
class ButtonsTest : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    StartWindows({});
    TIniFile ini(IniPath());
    // These three sections and two Setting keys are the ones the restore cases below write.
    for (const char* s : {"Macros", "MacroNames", "MacroFiles"}) ini.EraseSection(s);
    ini.DeleteKey("Setting", "MacroType");
    ini.DeleteKey("Setting", "ShowMacroLabel");
  }
  // Maps 0 to 7 onto MBtn1 to MBtn8. There is no range check, so i must stay within 0..7.
  TToolButton* Button(int i) const {
    TToolButton* const b[] = {form->MBtn1, form->MBtn2, form->MBtn3, form->MBtn4,
                              form->MBtn5, form->MBtn6, form->MBtn7, form->MBtn8};
    return b[i];
  }
  // caption|hint|enabled|visible of each button.
  std::vector<std::string> Looks() const {
    std::vector<std::string> out;
    for (int i = 0; i < 8; ++i) {
      TToolButton* b = Button(i);
      out.push_back(std::string(b->Caption()) + "|" + std::string(b->Hint()) + "|" + (b->Enabled() ? "on" : "off") +
                    "|" + (b->Visible() ? "shown" : "hidden"));
    }
    return out;
  }
  // A fresh TIniFile is opened, so the restore sees whatever the test wrote just before.
  void Restore() { form->RestoreMacroButtons(TIniFile(IniPath())); }
  // Creates any parent folders first, writes the script and returns the full path. By default the
  // script takes "ran".
  std::string MakeFile(const std::string& name, const std::string& text = "Take(\"ran\");") {
    const std::filesystem::path p = folder / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
  std::string Ini(const char* section, const char* key) const {
    return TIniFile(IniPath()).ReadString(section, key, "<none>");
  }
};

// The looks of unused buttons from index "from" through 7. For example, Unused(6, true) gives
// {"M7||off|hidden", "M8||off|hidden"}.
std::vector<std::string> Unused(int from, bool hidden) {
  std::vector<std::string> out;
  for (int i = from; i < 8; ++i) out.push_back("M" + std::to_string(i + 1) + "||off|" + (hidden ? "hidden" : "shown"));
  return out;
}

TEST_F(ButtonsTest, RestoreTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> setting, names, files, macros;
    std::vector<std::string> looks;
    bool hasMacros;
  };
  // Button 3 alone is in use: it keeps its M3 caption, takes the name as its hint and is enabled.
  std::vector<std::string> labelled = Unused(0, false);
  labelled[2] = "M3|Three|on|shown";
  // With ShowMacroLabel, the used button shows its name as its caption, and the unused ones are
  // hidden rather than only disabled.
  std::vector<std::string> labelShown = Unused(0, true);
  labelShown[2] = "Three|Three|on|shown";
  std::vector<std::string> legacy;
  // Eight legacy keys k0..k7, each both caption and hint. Next, the same buttons with M1..M8
  // captions and the key names as hints.
  for (int i = 0; i < 8; ++i) legacy.push_back("k" + std::to_string(i) + "|k" + std::to_string(i) + "|on|shown");
  std::vector<std::string> legacyLabels = legacy;
  for (int i = 0; i < 8; ++i) legacyLabels[i] = "M" + std::to_string(i + 1) + "|k" + std::to_string(i) + "|on|shown";
  std::vector<std::string> blank = Unused(0, false);
  blank[0] = "M1||on|shown";
  // Two legacy keys fill buttons 1 and 2 with their key names as hints. The remaining six are
  // unused.
  std::vector<std::string> twoLegacy = Unused(2, false);
  twoLegacy.insert(twoLegacy.begin(), {"M1|a|on|shown", "M2|b|on|shown"});
  std::vector<std::pair<std::string, std::string>> ten;
  // Ten legacy entries for eight buttons: only k0..k7 can be placed.
  for (int i = 0; i < 10; ++i) ten.push_back({"k" + std::to_string(i), "/f" + std::to_string(i) + ".scp"});

  // MacroType 2 reads MacroNames and MacroFiles and ignores Macros. Without it, even with
  // MacroType 0, Macros is used and the numbered sections are ignored. A name needs a file to
  // enable its button, but a blank name with a file is enough.
  const Case cases[] = {
      {"type 2, button 3", {{"MacroType", "2"}}, {{"3", "Three"}}, {{"3", "/m/three.scp"}}, {}, labelled, true},
      {"type 2, labels: unused hidden",
       {{"MacroType", "2"}, {"ShowMacroLabel", "1"}}, {{"3", "Three"}}, {{"3", "/m/three.scp"}}, {}, labelShown, true},
      {"type 2 ignores Macros", {{"MacroType", "2"}}, {}, {}, {{"a", "/a.scp"}}, Unused(0, false), false},
      {"ten legacy keys, first eight", {}, {}, {}, ten, legacyLabels, true},
      {"legacy with labels", {{"ShowMacroLabel", "1"}}, {}, {}, ten, legacy, true},
      {"legacy two keys", {{"MacroType", "0"}}, {{"1", "zz"}}, {{"1", "/zz.scp"}},
       {{"a", "/a.scp"}, {"b", "/b.scp"}}, twoLegacy, true},
      {"blank name with a file", {{"MacroType", "2"}}, {{"1", ""}}, {{"1", "/blank.scp"}}, {}, blank, true},
      {"name without a file", {{"MacroType", "2"}}, {{"1", "orphan"}}, {}, {}, Unused(0, false), false},
      {"nothing", {}, {}, {}, {}, Unused(0, false), false},
  };
  // Every case first erases what the previous one wrote, then writes its own keys. The inner block
  // ends the writer's scope before Restore opens its own.
  for (const Case& c : cases) {
    {
      TIniFile ini(IniPath());
      for (const char* s : {"Macros", "MacroNames", "MacroFiles"}) ini.EraseSection(s);
      ini.DeleteKey("Setting", "MacroType");
      ini.DeleteKey("Setting", "ShowMacroLabel");
      for (const auto& [k, v] : c.setting) ini.WriteString("Setting", k, v);
      for (const auto& [k, v] : c.names) ini.WriteString("MacroNames", k, v);
      for (const auto& [k, v] : c.files) ini.WriteString("MacroFiles", k, v);
      for (const auto& [k, v] : c.macros) ini.WriteString("Macros", k, v);
    }
    Restore();
    EXPECT_EQ(Looks(), c.looks) << c.what;
    // HasMacros must be true exactly when some button got a file.
    EXPECT_EQ(form->HasMacros, c.hasMacros) << c.what;
  }
  // The legacy keys' files went to the buttons in file order.
  EXPECT_EQ(form->MacroFiles[7], "");
}

TEST_F(ButtonsTest, LegacyFilesFollowTheKeyOrder) {
  {
    TIniFile ini(IniPath());
    // The keys are written k9 first down to k0, with files /f0 to /f9. Button 0 therefore gets k9
    // and /f0, and button 7 gets k2 and /f7, following the order in the file rather than the order
    // of the names.
    for (int i = 0; i < 10; ++i) ini.WriteString("Macros", "k" + std::to_string(9 - i), "/f" + std::to_string(i));
  }
  Restore();
  EXPECT_EQ(form->MacroNames[0], "k9");
  EXPECT_EQ(form->MacroFiles[0], "/f0");
  EXPECT_EQ(form->MacroNames[7], "k2");
  EXPECT_EQ(form->MacroFiles[7], "/f7");
}

TEST_F(ButtonsTest, ABlankNamedButtonShowsTheBarAfterRestoreButOkHidesIt) {
  const std::string file = MakeFile("blank.scp");
  {
    TIniFile ini(IniPath());
    ini.WriteInteger("Setting", "MacroType", 2);
    // A name of one blank with a real file.
    ini.WriteString("MacroNames", "1", " ");
    ini.WriteString("MacroFiles", "1", file);
  }
  Restore();
  // With the menu item checked, ApplyToolBars shows the bar because HasMacros is true after the
  // restore.
  form->mnMacroBtn->SetChecked(true);
  form->ApplyToolBars();
  EXPECT_TRUE(form->HasMacros);
  EXPECT_TRUE(form->MacroBtnBar->Visible());
  MSettingForm->FormShow(nullptr);
  // OK rebuilds the buttons from the settings window, and the blank-named one no longer counts, so
  // the bar hides.
  MSettingForm->OkBtnClick(nullptr);
  EXPECT_FALSE(form->HasMacros);
  EXPECT_FALSE(form->MacroBtnBar->Visible());
  EXPECT_TRUE(form->MBtn1->Enabled()) << "the button itself stays";
}

TEST_F(ButtonsTest, SettingsWindowShowsBrowsesClearsAndStores) {
  const std::string kept = MakeFile("keep.scp");
  const std::string readAll = MakeFile("sub.dir/Read All.scp");
  form->SetMacroButton(0, "Keep", kept, false);
  // Button 2 points to a file that does not exist.
  form->SetMacroButton(1, "Gone", (folder / "missing.scp").string(), false);
  form->ShowMacroLabel = true;
  {
    TIniFile ini(IniPath());
    // An older legacy entry, which OK must leave in place.
    ini.WriteString("Macros", "Old", "/old.scp");
  }
  TMSettingForm* f = MSettingForm;
  f->FormShow(nullptr);
  EXPECT_EQ(f->Edit1->Text(), "Keep");
  EXPECT_EQ(f->Panel1->Caption(), kept) << "an existing file shows";
  EXPECT_EQ(f->Edit2->Text(), "Gone");
  EXPECT_EQ(f->Panel2->Caption(), "") << "a missing file shows nothing";
  EXPECT_EQ(f->MacroFiles[1], (folder / "missing.scp").string());
  EXPECT_TRUE(f->ShowMacroLabel->Checked());
  EXPECT_EQ(f->Button1->Caption(), win32::Utf8ToAnsi("参照..."));
  EXPECT_EQ(f->Button9->Caption(), "CLR");
  EXPECT_EQ(f->OpenDlg->Filter(), win32::Utf8ToAnsi("マクロスクリプトファイル(*.scp)|*.scp"));

  // Browse: a cancelled dialog changes nothing; a chosen file fills an
  // empty name from the file's name, a given name stays.
  std::string preset;
  int reply = 0;
  std::string pick = readAll;
  // Only open-file dialogs are answered. The responder records the preset file name, returns reply
  // (0 acts as a cancel), and on a nonzero reply puts pick in as the chosen file. Any other dialog
  // gets 1.
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind != vcl::DialogRequest::OpenFile) return 1;
    auto* d = static_cast<TOpenDialog*>(r.dialog);
    preset = d->FileName();
    if (reply) d->SetFileName(pick);
    return reply;
  });
  // With reply still 0, this browse is cancelled.
  f->RefBtnClick(f->Button3);
  EXPECT_EQ(f->MacroFiles[2], "");
  EXPECT_EQ(f->Edit3->Text(), "");
  reply = 1;
  // Edit3 was empty, so it takes the chosen file's name without folder or extension. The dot in
  // "sub.dir" does not count.
  f->RefBtnClick(f->Button3);
  EXPECT_EQ(f->MacroFiles[2], readAll);
  EXPECT_EQ(f->Edit3->Text(), "Read All");
  EXPECT_EQ(f->Panel3->Caption(), readAll);
  pick = kept;
  // Button 1 already has a file and a name: the dialog starts there, and the name Keep stays.
  f->RefBtnClick(f->Button1);
  EXPECT_EQ(preset, kept) << "the dialog starts at the group's file";
  EXPECT_EQ(f->Edit1->Text(), "Keep");

  // CLR empties the name and the panel; the working path waits for OK.
  f->ClearClick(f->Button9);
  EXPECT_EQ(f->Edit1->Text(), "");
  EXPECT_EQ(f->Panel1->Caption(), "");
  // The main window still has the old file; CLR changes only the settings window until OK.
  EXPECT_EQ(form->MacroFiles[0], kept);

  f->ShowMacroLabel->SetChecked(false);
  // The menu item is unchecked before OK, so the checks after OK show that OK sets it again
  // because macros remain.
  form->mnMacroBtn->SetChecked(false);
  f->OkBtnClick(f->OkBtn);
  EXPECT_EQ(f->ModalResult(), mrOk);
  EXPECT_FALSE(form->ShowMacroLabel);
  EXPECT_EQ(form->MacroFiles[0], "") << "cleared";
  EXPECT_FALSE(form->MBtn1->Enabled());
  EXPECT_EQ(form->MacroFiles[1], "") << "the missing file is dropped";
  EXPECT_EQ(form->MacroNames[1], "");
  EXPECT_EQ(form->MacroFiles[2], readAll);
  EXPECT_EQ(form->MBtn3->Hint(), "Read All");
  EXPECT_EQ(form->MBtn3->Caption(), "M3");
  EXPECT_TRUE(form->HasMacros);
  EXPECT_TRUE(form->mnMacroBtn->Checked());
  EXPECT_TRUE(form->pmMacroBtn->Checked());
  EXPECT_TRUE(form->MacroBtnBar->Visible());

  // OK writes MacroType 2, keys 1 to 8 in MacroNames and MacroFiles, and each named button in
  // Macros under its name.
  EXPECT_EQ(Ini("Setting", "MacroType"), "2");
  EXPECT_EQ(Ini("Setting", "ShowMacroLabel"), "0");
  EXPECT_EQ(Ini("MacroNames", "1"), "");
  EXPECT_EQ(Ini("MacroFiles", "1"), "");
  EXPECT_EQ(Ini("MacroNames", "3"), "Read All");
  EXPECT_EQ(Ini("MacroFiles", "3"), readAll);
  EXPECT_EQ(Ini("MacroNames", "8"), "");
  EXPECT_EQ(Ini("Macros", "Read All"), readAll);
  EXPECT_EQ(Ini("Macros", "Old"), "/old.scp") << "older entries stay";
  EXPECT_EQ(Ini("Macros", "Keep"), "<none>");

  // What OK stored comes back on the next start.
  for (int i = 0; i < 8; ++i) form->SetMacroButton(i, "", "", false);
  Restore();
  EXPECT_EQ(form->MacroFiles[2], readAll);
  EXPECT_EQ(form->MacroNames[2], "Read All");
}

TEST_F(ButtonsTest, NamesThatAreNoKeysStayOutOfMacrosAndComeBackFromMacroNames) {
  // Each would read back as something else: a section, a comment, another key.
  const std::vector<std::string> names = {"[1] Erase all", ";old", "Write=Verify", "Plain"};
  for (size_t i = 0; i < names.size(); ++i)
    form->SetMacroButton(static_cast<int>(i), names[i], MakeFile("m" + std::to_string(i) + ".scp"), false);
  const std::filesystem::path ini = win32::AnsiToUtf8(IniPath());
  std::vector<std::uintmax_t> sizes;
  // Three OK rounds in a row. The file size after each shows whether a round left extra lines.
  for (int round = 0; round < 3; ++round) {
    MSettingForm->FormShow(nullptr);
    MSettingForm->OkBtnClick(MSettingForm->OkBtn);
    sizes.push_back(std::filesystem::file_size(ini));
  }
  EXPECT_EQ(sizes[1], sizes[0]) << "a second OK adds nothing";
  EXPECT_EQ(sizes[2], sizes[0]);

  TStringList keys, sections;
  TIniFile(IniPath()).ReadSection("Macros", &keys);
  // Only Plain may become a Macros key; the other three names live only in MacroNames.
  EXPECT_EQ(keys.Count(), 1);
  EXPECT_EQ(Ini("Macros", "Plain"), form->MacroFiles[3]);
  TIniFile(IniPath()).ReadSections(&sections);
  for (int i = 0; i < sections.Count(); ++i) EXPECT_NE(std::string(sections.Get(i)), "1") << "no stray section";

  for (int i = 0; i < 8; ++i) form->SetMacroButton(i, "", "", false);
  Restore();
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(form->MacroNames[i], names[i]);
    EXPECT_EQ(Button(static_cast<int>(i))->Hint(), names[i]);
  }
}

TEST_F(ButtonsTest, CancelThroughTheMenuStoresNothing) {
  const std::string kept = MakeFile("keep.scp");
  form->SetMacroButton(0, "Keep", kept, false);
  // The INI file's write time before the dialog. An unchanged time afterwards means cancel wrote
  // nothing.
  const auto before = std::filesystem::last_write_time(win32::AnsiToUtf8(IniPath()));
  // When runs the clear and the cancel once the settings window is visible, while
  // mnScrSettingClick is still inside it.
  When([] { return MSettingForm->Visible(); },
       [] {
         MSettingForm->ClearClick(MSettingForm->Button9);
         MSettingForm->CancelBtn->Click();
       });
  form->mnScrSettingClick(form->mnScrSetting);
  StopTimers();
  EXPECT_EQ(MSettingForm->ModalResult(), mrCancel);
  EXPECT_EQ(form->MacroFiles[0], kept);
  EXPECT_EQ(form->MacroNames[0], "Keep");
  EXPECT_TRUE(form->MBtn1->Enabled());
  EXPECT_EQ(std::filesystem::last_write_time(win32::AnsiToUtf8(IniPath())), before);
  EXPECT_EQ(Ini("MacroFiles", "1"), "<none>");
}

TEST_F(ButtonsTest, AButtonRunsItsFileWithTheBarDisabled) {
  const std::string file = MakeFile("dir/mac.scp", "Probe();Take(\"ran\");");
  // The last argument is true here, so the button shows its name as its caption.
  form->SetMacroButton(4, "Mac", file, true);
  EXPECT_EQ(form->MBtn5->Caption(), "Mac");
  std::string during;
  bool barEnabled = true;
  // The script's Probe() calls this, which records the status and the bar's state while the script
  // runs.
  probe.probe = [&] {
    during = Status();
    barEnabled = form->MacroBtnBar->Enabled();
  };
  form->MBtnClick(form->MBtn5);
  // The status shows the script's file name without its folder.
  EXPECT_EQ(during, "Running:mac.scp");
  EXPECT_FALSE(barEnabled);
  EXPECT_EQ(probe.texts, (std::vector<std::string>{"ran"}));
  EXPECT_EQ(Status(), "Script end.");
  EXPECT_TRUE(form->MacroBtnBar->Enabled());

  // A backslash path shows its name part too.
  form->SetMacroButton(5, "Win", "C:\\scripts\\w.scp", false);
  form->MBtnClick(form->MBtn6);
  EXPECT_EQ(Status(), "Invalid script file.");
  EXPECT_TRUE(form->MacroBtnBar->Enabled());

  // The engine's error is shown.
  form->SetMacroButton(6, "Bad", MakeFile("bad.scp", "Nowhere();"), false);
  form->MBtnClick(form->MBtn7);
  EXPECT_EQ(Status(), "Functon:Nowhere not found.");

  // The sender is the bar, not a button, so nothing runs and the last status stays.
  form->MBtnClick(form->MacroBtnBar);  // not a button: nothing
  EXPECT_EQ(Status(), "Functon:Nowhere not found.");
}

TEST_F(ButtonsTest, AButtonPressedWhileAScriptRunsIsRefused) {
  form->SetMacroButton(0, "Mac", MakeFile("mac.scp", "Take(\"button\");"), false);
  ScrForm->Scr->Clear();
  // The editor script calls Probe(), which presses a macro button while the play is still running.
  ScrForm->Scr->Lines()->Add("Probe();");
  std::string status;
  probe.probe = [&] {
    form->MBtnClick(form->MBtn1);
    status = Status();
  };
  form->mnPlayClick(form->mnPlay);
  // The status text is compared exactly as the program spells it.
  EXPECT_EQ(status, "Script aleady running!");
  EXPECT_TRUE(probe.texts.empty());
  EXPECT_TRUE(form->MacroBtnBar->Enabled());
  // The refused button must not have put its script into the editor.
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"Probe();"}));
}

// While a device operation runs, the macro commands start nothing.
TEST_F(MacroTest, MacroCommandsDuringAnOperationOnlyShowAStatusText) {
  sim::AdapterSpec spec;
  spec.id = "a";
  spec.spi = "25LC512";
  StartWindows({spec});
  Select("SPI", "Microchip", "25LC512");
  const std::filesystem::path file = folder / "mac.scp";
  std::ofstream(file) << "Take(\"button\");";
  form->SetMacroButton(0, "Mac", file.string(), false);
  ScrForm->Scr->Clear();
  ScrForm->Scr->Lines()->Add("Take(\"play\");");
  std::string afterButton, afterPlay;
  bool busy = false, barEnabled = false;
  // A disabled main window marks the running operation. The macro button and the play are both
  // tried at that point.
  When([this] { return !form->Enabled(); },
       [&] {
         busy = form->OperationBusy();
         form->MBtnClick(form->MBtn1);
         afterButton = Status();
         barEnabled = form->MacroBtnBar->Enabled();
         // The status is emptied between the two attempts, so afterPlay can only come from the
         // play command.
         SetStatus("");
         form->mnPlayClick(form->mnPlay);
         afterPlay = Status();
       });
  // This device operation is what disables the window and lets the When action run.
  form->mnClearDeviceClick(form->mnClearDevice);
  StopTimers();
  const std::string busyText = win32::Utf8ToAnsi("デバイス操作の実行中です。");
  EXPECT_TRUE(busy);
  EXPECT_EQ(afterButton, busyText);
  EXPECT_EQ(afterPlay, busyText);
  // The bar is not disabled by a refused button.
  EXPECT_TRUE(barEnabled);
  EXPECT_TRUE(probe.texts.empty());
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"Take(\"play\");"})) << "the editor kept its text";
}

}  // namespace
}  // namespace macrotest
