// The operator options as the operator meets them: the flags hide exactly
// their commands, the protect-register item follows both the option and the
// chip, and the password guards the options window without ever being kept
// in clear.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "tests/app/ops/ops_fixture.h"

namespace {

using vcltest::A;
using vcltest::U8;

// One queued answer for an input box: ok chooses whether the responder confirms the box (returns
// 1) or cancels it (returns 0), and text is handed back as the value typed.
struct Input {
  bool ok;
  std::string text;
};

// Drives the options window through the main form's own commands, answering each dialog from a
// queue and recording every dialog in the order it was asked.
class OptionsTest : public opstest::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    // Input boxes take the queued answers; message boxes answer boxAnswer.
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      // Every request is recorded before it is answered, so Messages and Prompts see message boxes
      // and input boxes in their true order.
      asked.push_back(r);
      if (r.kind != vcl::DialogRequest::InputQuery) return boxAnswer;
      // An input box with no queued answer fails the test and is answered as cancelled, so the
      // code under test moves on instead of waiting.
      if (inputs.empty()) {
        ADD_FAILURE() << "unexpected input box " << U8(r.caption);
        return 0;
      }
      const Input in = inputs.front();
      inputs.pop_front();
      // The queued text goes into r.value, which is where the code under test reads what was
      // typed.
      r.value = A(in.text.c_str());
      return in.ok ? 1 : 0;
    });
  }

  void Begin() { Start({{.id = "sim0", .i2c = "34C02", .mcw = "93CS46"}}); }
  // Every window destroyed (the settings written), then made again.
  void Restart() {
    // Global form pointers are cleared so CreateForms builds fresh windows, and form is read again
    // because the old main form no longer exists.
    Application->DestroyComponents();
    for (const auto& f : apptest::kForms) f.clear();
    CreateForms();
    form = MainForm;
  }

  // The options command; act runs inside the open window and must close it.
  // False when the window did not open.
  bool InOptions(const std::function<void()>& act) {
    // opened stays false when a refused password keeps the window from ever showing; act then
    // never runs, and StopTimers ends the pending check so it cannot fire in a later call.
    bool opened = false;
    When([] { return OptionForm && OptionForm->Visible(); },
         [&] {
           opened = true;
           act();
         });
    form->mnOptionClick(form->mnOption);
    StopTimers();
    return opened;
  }
  void Ok() { OptionForm->btnOK->Click(); }
  void Cancel() { OptionForm->btnCancel->Click(); }

  // Only message-box texts, in order, so tests can compare the exact sequence, for example the
  // four boxes of a refused and then confirmed clear.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : asked)
      if (r.kind == vcl::DialogRequest::MessageBox) out.push_back(U8(r.text));
    return out;
  }
  // One "caption|text" string per input box, for example "Enter new password|Password:".
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const auto& r : asked)
      if (r.kind == vcl::DialogRequest::InputQuery) out.push_back(U8(r.caption) + "|" + U8(r.text));
    return out;
  }
  // True when no input box was asked, so tests call it only after prompts have been answered.
  bool AllInputsMasked() const {
    for (const auto& r : asked)
      if (r.kind == vcl::DialogRequest::InputQuery && !r.masked) return false;
    return true;
  }
  std::string IniText() const {
    // Binary mode keeps the bytes as they are, so a test can search the whole file for a clear
    // password under any key.
    std::ifstream in(IniPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads the key straight from the file rather than from the form, and gives an empty string when
  // the key is absent.
  std::string StoredPassword() const { return U8(TIniFile(IniPath()).ReadString("Option", "Password", "")); }

  // Sets a password through the change dialog (the window already open).
  void SetPassword(const std::string& text) {
    // Two answers because the change dialog asks for the new password and then its repetition;
    // when a password already exists, the caller queues the current one first, as the later tests
    // do.
    inputs.push_back({true, text});
    inputs.push_back({true, text});
    OptionForm->PasswordBtn->Click();
  }

  // Consumed from the front by the responder; an answer left over means the code asked fewer boxes
  // than the test expected.
  std::deque<Input> inputs;
  std::vector<vcl::DialogRequest> asked;
  // The reply to every message box; tests switch it to IDYES or IDNO for the clear confirmation
  // and reset it to IDOK afterwards.
  int boxAnswer = win32::IDOK;
};

// The items of each flag, by name, in the order of the option window's boxes.
struct FlagRow {
  // A member pointer rather than a control pointer, so the same table reaches the boxes of
  // whichever OptionForm exists, even after Restart creates a new one.
  TCheckBox* TOptionForm::*box;
  std::vector<const char*> items;
};
const std::vector<FlagRow>& FlagRows() {
  static const std::vector<FlagRow> rows = {
      {&TOptionForm::chFileOpen, {"tbOpen", "mnOpen"}},
      {&TOptionForm::chFileSave, {"tbSave", "mnSave"}},
      {&TOptionForm::chRead, {"tbRead", "mnRead"}},
      {&TOptionForm::chWrite, {"tbWrite", "mnWrite"}},
      {&TOptionForm::chProgram, {"tbProgram", "mnProgram"}},
      {&TOptionForm::chCompare, {"tbComp", "mnVerify"}},
      {&TOptionForm::chErase, {"tbChipErase", "mnClearDevice"}},
      {&TOptionForm::chBlankCheck, {"BlankChkBtn", "mnBlankCheck"}},
      {&TOptionForm::chClear, {"tbClear", "mnClear"}},
      {&TOptionForm::chSetting, {"tbSetup", "mnSetting"}},
      {&TOptionForm::chMacroButton, {"pmMacroBtn", "mnMacroBtn"}},
      {&TOptionForm::chScript, {"pmMacroSet", "mnMacroSet", "mnMRec", "mnPlay", "mnScrEdit", "mnScrSetting"}},
      {&TOptionForm::chProgramSetting, {"mnProgSetting"}},
      {&TOptionForm::chAreaAccess, {"mnAreaAccess"}},
      {&TOptionForm::chSecurity, {"mnSecurityCtrl"}},
      {&TOptionForm::chSerialNumber, {"mnSerialSetting"}},
      {&TOptionForm::chNickName, {"mnNickName"}},
      {&TOptionForm::chGangProgram, {"mnMWrite"}},
      {&TOptionForm::chShortCut, {"mnShortCut"}},
  };
  // Built once as a static local; the names are looked up on the main form with FindComponent.
  return rows;
}

bool Shown(TComponent* c) {
  // Menu items answer through TMenuItem; any other name in the table is treated as a TControl.
  if (auto* item = dynamic_cast<TMenuItem*>(c)) return item->Visible();
  return static_cast<TControl*>(c)->Visible();
}

}  // namespace

TEST_F(OptionsTest, EachFlagOffHidesExactlyItsCommands) {
  // The chip is chosen first because the protect-register item, in the chSecurity row, only shows
  // for such a chip, even with its flag on.
  Begin();
  Select("MCW", "National", "NM93CS46");  // a chip with a protect register
  const auto& rows = FlagRows();
  for (std::size_t off = 0; off < rows.size(); ++off) {
    SCOPED_TRACE(U8((OptionForm->*rows[off].box)->Caption()));
    ASSERT_TRUE(InOptions([&] {
      // Exactly one flag is off per pass; for example, off at the chCompare row must hide tbComp
      // and mnVerify and leave every other listed command shown.
      for (std::size_t i = 0; i < rows.size(); ++i) (OptionForm->*rows[i].box)->SetChecked(i != off);
      Ok();
    }));
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (const char* name : rows[i].items) {
        TComponent* c = form->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(Shown(c), i != off) << name;
      }
  }
  // The window shows the flags as they stand.
  ASSERT_TRUE(InOptions([&] {
    // The last pass turned off the last row, chShortCut, so only that box stays unchecked.
    EXPECT_FALSE(OptionForm->chShortCut->Checked());
    EXPECT_TRUE(OptionForm->chFileOpen->Checked());
    Cancel();
  }));
}

TEST_F(OptionsTest, WithEveryFlagOffTheOptionsStayReachable) {
  {
    TIniFile ini(IniPath());
    ini.WriteBool("ProgramSetting", "DebugMode", true);
  }
  Begin();
  Select("MCW", "National", "NM93CS46");
  ASSERT_TRUE(InOptions([&] {
    for (const auto& row : FlagRows()) (OptionForm->*row.box)->SetChecked(false);
    Ok();
  }));
  for (int i = 0; i < form->StandardBar->ButtonCount(); ++i) {
    TToolButton* b = form->StandardBar->Buttons(i);
    // Separators carry no command, so they are left out of the check.
    if (b->Style() != tbsSeparator) {
      EXPECT_FALSE(b->Visible()) << b->Name();
    }
  }
  // These items belong to no flag and stay visible; mnOption among them keeps a way back to
  // turning the flags on.
  for (TMenuItem* kept : {form->mnPreview, form->mnPrintSetting, form->mnPrint, form->mnExit, form->mnByteAccess,
                          form->mnDisplayLang, form->mnOption})
    EXPECT_TRUE(kept->Visible()) << kept->Name();
  // Hidden although the chip has a protect register, because its flag is off.
  EXPECT_FALSE(form->mnSecurityCtrl->Visible());
  // And they are still there to turn everything back on.
  ASSERT_TRUE(InOptions([&] {
    for (const auto& row : FlagRows()) (OptionForm->*row.box)->SetChecked(true);
    Ok();
  }));
  EXPECT_TRUE(form->tbRead->Visible());
  EXPECT_TRUE(form->mnSecurityCtrl->Visible());
}

TEST_F(OptionsTest, MacroBarsStayHiddenAcrossARestartWhileTheirFlagsAreOff) {
  const std::string script = (folder / "m.scp").string();
  // A script file holding only a line break is enough to register macro "One", so HasMacros holds
  // and both bars start visible.
  std::ofstream(script) << "\r\n";
  {
    TIniFile ini(IniPath());
    ini.WriteInteger("Setting", "MacroType", 0);
    ini.WriteString("Macros", "One", A(script.c_str()));
    ini.WriteBool("ToolBars", "MacroButton", true);
    ini.WriteBool("ToolBars", "MacroSetting", true);
  }
  Begin();
  ASSERT_TRUE(form->HasMacros);
  ASSERT_TRUE(form->MacroBtnBar->Visible());
  ASSERT_TRUE(form->MacroSetBar->Visible());
  ASSERT_TRUE(InOptions([&] {
    OptionForm->chMacroButton->SetChecked(false);
    OptionForm->chScript->SetChecked(false);
    Ok();
  }));
  EXPECT_FALSE(form->MacroBtnBar->Visible());
  EXPECT_FALSE(form->MacroSetBar->Visible());
  Restart();
  // The option hides the bar without changing the View setting: the INI file still records it as
  // on, and the View item stays checked.
  EXPECT_EQ(TIniFile(IniPath()).ReadInteger("ToolBars", "MacroButton", 0), 1);
  EXPECT_TRUE(form->HasMacros);
  EXPECT_TRUE(form->mnMacroBtn->Checked());
  for (TComponent* c : std::initializer_list<TComponent*>{form->MacroBtnBar, form->mnMacroBtn, form->pmMacroBtn,
                                                          form->MacroSetBar, form->mnMRec, form->mnPlay,
                                                          form->mnScrEdit, form->mnScrSetting})
    EXPECT_FALSE(Shown(c)) << c->Name();
  // A View toggle does not bring the button bar back either.
  form->ViewMenuClick(form->mnMacroBtn);
  // Two toggles return the View setting to on; the bar stays hidden while its flag is off.
  form->ViewMenuClick(form->mnMacroBtn);
  EXPECT_FALSE(form->MacroBtnBar->Visible());
  // Script off, buttons on: the button bar is back and its button is live.
  ASSERT_TRUE(InOptions([&] {
    // chScript stays off from the earlier visit, which is why MacroSetBar remains hidden below.
    OptionForm->chMacroButton->SetChecked(true);
    Ok();
  }));
  EXPECT_TRUE(form->MacroBtnBar->Visible());
  EXPECT_TRUE(form->MBtn1->Visible());
  EXPECT_FALSE(form->MacroSetBar->Visible());
}

TEST_F(OptionsTest, TheProtectItemShowsOnlyForTheFlagAndAChipWithAProtectRegister) {
  struct Case {
    bool flag;
    const char* type;
    const char* maker;
    const char* chip;
    bool shown;
  };
  // The expectations rest on NM93CS46 and AT34C02 having a protect register and on 93LC66B and
  // AT24C02 having none.
  const Case cases[] = {
      {true, "MCW", "National", "NM93CS46", true},   {true, "I2C", "Atmel", "AT34C02", true},
      {true, "MCW", "Microchip", "93LC66B", false},  {true, "I2C", "Atmel", "AT24C02", false},
      {false, "MCW", "National", "NM93CS46", false}, {false, "I2C", "Atmel", "AT34C02", false},
  };
  Begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + (c.flag ? " flag on" : " flag off"));
    // The option first, then the chip change: the chip does not override it.
    ASSERT_TRUE(InOptions([&] {
      OptionForm->chSecurity->SetChecked(c.flag);
      Ok();
    }));
    Select(c.type, c.maker, c.chip);
    EXPECT_EQ(form->mnSecurityCtrl->Visible(), c.shown);
    // The chip first, then OK in the options: the option does not override it.
    ASSERT_TRUE(InOptions([&] { Ok(); }));
    EXPECT_EQ(form->mnSecurityCtrl->Visible(), c.shown);
  }
  // No chip at all.
  ASSERT_TRUE(InOptions([&] {
    OptionForm->chSecurity->SetChecked(true);
    Ok();
  }));
  // With no chip selected, the item stays hidden even though the flag is on.
  form->ClearChipSelection();
  EXPECT_FALSE(form->mnSecurityCtrl->Visible());
  ASSERT_TRUE(InOptions([&] { Ok(); }));
  EXPECT_FALSE(form->mnSecurityCtrl->Visible());
}

TEST_F(OptionsTest, APasswordSetGuardsTheWindowAndIsStoredOnlyAsADigest) {
  Begin();
  ASSERT_TRUE(InOptions([&] {
    // The clear button is enabled only while the window holds a password.
    EXPECT_FALSE(OptionForm->ClearPasswordBtn->Enabled());
    SetPassword("Sesame-17");
    EXPECT_TRUE(OptionForm->ClearPasswordBtn->Enabled());
    Ok();
  }));
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Enter new password|Password:", "Re-enter new password|Password:"}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Password changed"});
  // The form keeps an argon2id digest string, recognised by its prefix, and never the text.
  EXPECT_EQ(U8(form->Options.Password).rfind("$argon2id$", 0), 0u);

  // Wrong, cancelled, then right, and the case counts.
  struct Try {
    Input in;
    bool opens;
  };
  // Wrong case, cancelled, confirmed empty and finally the exact text; only the last opens the
  // window.
  for (const Try& t : {Try{{true, "sesame-17"}, false}, Try{{false, ""}, false}, Try{{true, ""}, false},
                       Try{{true, "Sesame-17"}, true}}) {
    SCOPED_TRACE(t.in.text);
    asked.clear();
    inputs.push_back(t.in);
    EXPECT_EQ(InOptions([&] { Cancel(); }), t.opens);
    EXPECT_EQ(Prompts(), std::vector<std::string>{"Enter password|Passwod:"});
    EXPECT_EQ(Messages(), t.opens ? std::vector<std::string>{} : std::vector<std::string>{"Passowrd is not correct."});
  }
  // Checks every input box asked in this test, both while setting the password and while opening
  // the window.
  EXPECT_TRUE(AllInputsMasked());

  Restart();
  const std::string stored = StoredPassword();
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  // Restart wrote the settings, and the clear text appears nowhere in the file.
  EXPECT_EQ(IniText().find("Sesame-17"), std::string::npos);
  inputs.push_back({true, "Sesame-17"});
  EXPECT_TRUE(InOptions([&] {
    EXPECT_TRUE(OptionForm->ClearPasswordBtn->Enabled());
    Cancel();
  }));
}

TEST_F(OptionsTest, TheChangeDialogRefusesWhatDoesNotMatchAndAbandonsEmptyAnswers) {
  Begin();
  ASSERT_TRUE(InOptions([&] {
    SetPassword("old-one");
    Ok();
  }));
  // The digest of "old-one"; no case below may change it.
  const AnsiString before = form->Options.Password;
  struct Case {
    const char* name;
    std::vector<Input> answers;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"wrong current", {{true, "old-One"}}, {"Password does not match."}},
      {"current cancelled", {{false, ""}}, {"Password does not match."}},
      {"empty new", {{true, "old-one"}, {true, ""}}, {}},
      {"new cancelled", {{true, "old-one"}, {false, "x"}}, {}},
      {"empty repetition", {{true, "old-one"}, {true, "new"}, {true, ""}}, {}},
      {"different repetition", {{true, "old-one"}, {true, "new"}, {true, "New"}}, {"Password does not match."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers the prompt that guards the window; the answers for each case are queued only inside
    // the window.
    inputs.push_back({true, "old-one"});  // the prompt in front of the window
    ASSERT_TRUE(InOptions([&] {
      asked.clear();
      for (const Input& in : c.answers) inputs.push_back(in);
      OptionForm->PasswordBtn->Click();
      // An empty queue shows that the dialog stopped after exactly the queued boxes: one for a
      // wrong current password, three for an empty repetition.
      EXPECT_TRUE(inputs.empty());
      EXPECT_EQ(Messages(), c.messages);
      // The window's working copy stays unchanged, and after OK so does the form's copy; empty or
      // cancelled answers end without a message.
      EXPECT_EQ(OptionForm->WorkPassword, before);
      Ok();
    }));
    EXPECT_EQ(form->Options.Password, before);
  }
  EXPECT_TRUE(AllInputsMasked());
}

TEST_F(OptionsTest, CancelDropsAPasswordSetOrClearedInThatVisit) {
  Begin();
  // Set, then Cancel: still none.
  ASSERT_TRUE(InOptions([&] {
    SetPassword("first");
    Cancel();
  }));
  EXPECT_TRUE(form->Options.Password.empty());
  ASSERT_TRUE(InOptions([&] {
    SetPassword("first");
    Ok();
  }));
  const AnsiString first = form->Options.Password;

  // Changed, then Cancel: the old one holds.
  inputs.push_back({true, "first"});
  ASSERT_TRUE(InOptions([&] {
    inputs.push_back({true, "first"});
    SetPassword("second");
    Cancel();
  }));
  EXPECT_EQ(form->Options.Password, first);

  // Clear answered No, then Yes and Cancel: the password stays.
  inputs.push_back({true, "first"});
  ASSERT_TRUE(InOptions([&] {
    asked.clear();
    // No keeps the password and the button enabled; Yes empties the working copy and disables the
    // button, and Cancel then restores the form's password.
    boxAnswer = win32::IDNO;
    OptionForm->ClearPasswordBtn->Click();
    EXPECT_TRUE(OptionForm->ClearPasswordBtn->Enabled());
    boxAnswer = win32::IDYES;
    OptionForm->ClearPasswordBtn->Click();
    EXPECT_FALSE(OptionForm->ClearPasswordBtn->Enabled());
    EXPECT_TRUE(OptionForm->WorkPassword.empty());
    boxAnswer = win32::IDOK;
    Cancel();
  }));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Clear password. Are you sure?", "Password clear canceled.",
                                                  "Clear password. Are you sure?", "Password cleared."}));
  EXPECT_EQ(form->Options.Password, first);

  // Cleared with OK: no prompt any more.
  inputs.push_back({true, "first"});
  // Set before opening because the confirmation box is asked inside the window; it is reset
  // afterwards for later boxes.
  boxAnswer = win32::IDYES;
  ASSERT_TRUE(InOptions([&] {
    OptionForm->ClearPasswordBtn->Click();
    Ok();
  }));
  boxAnswer = win32::IDOK;
  EXPECT_TRUE(form->Options.Password.empty());
  asked.clear();
  EXPECT_TRUE(InOptions([&] { Cancel(); }));
  // With no password, opening the options asks no input box at all.
  EXPECT_TRUE(Prompts().empty());
}

TEST_F(OptionsTest, AnOlderClearPasswordOpensTheWindowAndLeavesAsADigest) {
  TIniFile(IniPath()).WriteString("Option", "Password", "Legacy pw");
  Begin();
  // A value without the digest prefix is loaded unchanged and compared as clear text.
  ASSERT_EQ(U8(form->Options.Password), "Legacy pw");
  struct Try {
    const char* text;
    bool opens;
  };
  // Exact and case-sensitive; a prefix or a longer text is no match.
  for (const Try& t : {Try{"legacy pw", false}, Try{"Legacy p", false}, Try{"Legacy pw ", false},
                       Try{"Legacy pw", true}}) {
    SCOPED_TRACE(t.text);
    inputs.push_back({true, t.text});
    EXPECT_EQ(InOptions([&] { Cancel(); }), t.opens);
  }
  // Replaced at its first match, although no password was set and the
  // window was cancelled.
  EXPECT_EQ(U8(form->Options.Password).rfind("$argon2id$", 0), 0u);
  // The replacement digest, written at Restart, removes the clear text from the file.
  Restart();
  EXPECT_EQ(StoredPassword().rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(IniText().find("Legacy pw"), std::string::npos);
  inputs.push_back({true, "Legacy pw"});
  EXPECT_TRUE(InOptions([&] { Cancel(); }));
}

TEST_F(OptionsTest, AStoredValueThatIsNoDigestNeverMatches) {
  // Marked values that libsodium cannot read, and one too long for it.
  for (const std::string& stored : {std::string("$argon2id$"), std::string("$argon2id$v=19$m=65536,t=2,p=1$$"),
                                    std::string("$argon2id$") + std::string(300, 'A')}) {
    // Copied into an AnsiString because MatchPassword takes the stored value by reference and may
    // rewrite it, as it does for a clear one.
    AnsiString value = stored;
    EXPECT_FALSE(MatchPassword(value, "")) << stored;
    EXPECT_FALSE(MatchPassword(value, "$argon2id$")) << stored;
    EXPECT_EQ(value, stored) << "a marked value is never rewritten";
  }
  AnsiString none;
  // An empty stored value matches nothing, not even empty text.
  EXPECT_FALSE(MatchPassword(none, ""));
  // Two digests of one text differ (their salts) and both match.
  AnsiString a = MakePasswordDigest("same"), b = MakePasswordDigest("same");
  // Each digest carries its own salt, so two digests of one text differ, yet each matches it.
  EXPECT_NE(a, b);
  EXPECT_TRUE(MatchPassword(a, "same"));
  EXPECT_TRUE(MatchPassword(b, "same"));
}

TEST_F(OptionsTest, TheFirmwareWindowKeepsOnlyItsVersionCheck) {
  TIniFile(IniPath()).WriteBool("Setting", "VersionCheck", true);
  Begin();
  TFirmUpdateForm* f = FirmUpdateForm;
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->Visible());
  EXPECT_TRUE(f->chVersionCheck->Checked());
  // The update button stays disabled, and the bar's maximum of 100 reads as a percentage.
  EXPECT_FALSE(f->UpdateBtn->Enabled());
  EXPECT_EQ(f->Progress->Max(), 100);
  f->Show();
  f->chVersionCheck->SetChecked(false);
  // The main form is disabled beforehand so the test can show that Cancel enables it again.
  form->SetEnabled(false);
  f->CancelBtn->Click();
  EXPECT_FALSE(f->Visible());
  EXPECT_TRUE(form->Enabled());
  // The default of true shows that false was really written when the box was unchecked.
  EXPECT_FALSE(TIniFile(IniPath()).ReadBool("Setting", "VersionCheck", true));
  // A program INI file that cannot be written leaves the box as it is.
  std::filesystem::remove(IniPath());
  // A directory in the file's place makes writing the INI file fail.
  std::filesystem::create_directory(IniPath());
  f->Show();
  f->chVersionCheck->SetChecked(true);
  f->CancelBtn->Click();
  EXPECT_TRUE(f->chVersionCheck->Checked());
  // Reloading from the unreadable place leaves the box as it stands, too.
  f->LoadVersionCheck();
  EXPECT_TRUE(f->chVersionCheck->Checked());
  // The directory is removed so that later steps do not find it where the INI file belongs.
  std::filesystem::remove(IniPath());
}
