/*
 * Holds the operator option window and the password helpers it relies on. Each time the window is
 * shown, it copies the main window's option flags into its check boxes through kFlagBoxes and
 * takes a working copy of the stored password. The password buttons change only that copy. Only OK
 * writes the flags and the password back and asks the main window to apply them; Cancel drops
 * them. Passwords are kept as libsodium digest strings. A clear value from an older file is
 * accepted once and then replaced by its digest. Every entered text is overwritten with zeros once
 * it has served.
 */
#include "app/OptionFrm.h"

#include <sodium.h>

#include "app/MainFrm.h"

TOptionForm* OptionForm = nullptr;

namespace {

// Initializes libsodium on first use. sodium_init returns 0 or 1 when the library is usable and -1
// when it is not, so >= 0 means ready. The answer is cached in the static, so a failed start is
// never retried and every later digest or match fails.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A prefix test: rfind from position 0 can only match at the start, so a value that merely
// contains the marker further in is not a digest.
bool IsDigest(const AnsiString& stored) { return stored.rfind(kPasswordMarker, 0) == 0; }

// Equal texts in time that depends on neither text: both are hashed to a
// fixed size first, so the length does not show either.
bool SameSecret(const AnsiString& a, const AnsiString& b) {
  unsigned char ha[crypto_generichash_BYTES];
  unsigned char hb[crypto_generichash_BYTES];
  crypto_generichash(ha, sizeof ha, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
  crypto_generichash(hb, sizeof hb, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
  const bool same = sodium_memcmp(ha, hb, sizeof ha) == 0;
  sodium_memzero(ha, sizeof ha);
  sodium_memzero(hb, sizeof hb);
  return same;
}

// Asks for a password in a masked field; cancelling gives "".
AnsiString AskPassword(const char* caption, const char* prompt) {
  return InputBox(caption, prompt, "", true);
}

// Ties one check box of the window to the option flag it shows, as pointers to members. One table
// then serves both loading in FormShow and saving in btnOKClick, so a new option needs only one
// row in kFlagBoxes.
struct FlagBox {
  TCheckBox* TOptionForm::*box;
  bool stOption::*flag;
};
constexpr FlagBox kFlagBoxes[] = {
    {&TOptionForm::chFileOpen, &stOption::FileOpenEnable},
    {&TOptionForm::chFileSave, &stOption::FileSaveEnable},
    {&TOptionForm::chRead, &stOption::ReadEnable},
    {&TOptionForm::chWrite, &stOption::WriteEnable},
    {&TOptionForm::chProgram, &stOption::ProgramEnable},
    {&TOptionForm::chCompare, &stOption::CompareEnable},
    {&TOptionForm::chErase, &stOption::DeviceEraseEnable},
    {&TOptionForm::chBlankCheck, &stOption::BlankCheckEnable},
    {&TOptionForm::chClear, &stOption::BufferClearEnable},
    {&TOptionForm::chSetting, &stOption::SetupEnable},
    {&TOptionForm::chMacroButton, &stOption::MacroButtonEnable},
    {&TOptionForm::chScript, &stOption::ScriptEnable},
    {&TOptionForm::chProgramSetting, &stOption::ProgramSettingEnable},
    {&TOptionForm::chAreaAccess, &stOption::AreaAccessEnable},
    {&TOptionForm::chSecurity, &stOption::SecurityCtrlEnable},
    {&TOptionForm::chSerialNumber, &stOption::SerialSettingEnable},
    {&TOptionForm::chNickName, &stOption::NickNameEnable},
    {&TOptionForm::chGangProgram, &stOption::MWriteEnable},
    {&TOptionForm::chShortCut, &stOption::ShortCutEnable},
};

}  // namespace

// Overwrites the characters in place before emptying, so the text's own buffer no longer holds
// them; an empty text has nothing to overwrite.
void WipePassword(AnsiString& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

// crypto_pwhash_str writes a NUL-ended string carrying the limits and a fresh random salt, so two
// digests of one password differ and MatchPassword needs nothing else. The interactive limits keep
// a check short enough for a dialog. The stack copy is zeroed after the string takes it. A result
// without kPasswordMarker is refused, so a digest returned here always passes IsDigest.
AnsiString MakePasswordDigest(const AnsiString& entered) {
  if (!SodiumReady()) return AnsiString();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, entered.data(), entered.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return AnsiString();
  AnsiString digest(out);
  sodium_memzero(out, sizeof out);
  return IsDigest(digest) ? digest : AnsiString();
}

// stored is taken by reference because a matching clear value is upgraded in place. An empty
// stored value never matches, so callers decide for themselves what having no password means.
bool MatchPassword(AnsiString& stored, const AnsiString& entered) {
  if (stored.empty() || !SodiumReady()) return false;
  if (IsDigest(stored)) {
    // crypto_pwhash_str_verify reads stored as a NUL-ended string that fits in
    // crypto_pwhash_STRBYTES, so a longer value from a file is refused before the check.
    if (stored.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored.c_str(), entered.data(), entered.size()) == 0;
  }
  // Not a digest: the value is an older clear password, compared through fixed-size hashes.
  if (!SameSecret(stored, entered)) return false;
  // The clear value of an older file goes at its first use.
  AnsiString digest = MakePasswordDigest(entered);
  // When no digest can be made, the clear value stays and the match still counts. The password is
  // not lost, and a later match tries the upgrade again.
  if (!digest.empty()) {
    WipePassword(stored);
    stored = digest;
  }
  return true;
}

TOptionForm::TOptionForm(TComponent* owner) : TForm(owner) {
  SetName("OptionForm");
  SetCaption(win32::Utf8ToAnsi("Option Setting"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 420, 400);

  // Each box sits 12 pixels into its group and is 170 wide. Callers step top by 23, so the tenth
  // button box lands at 20 + 9 × 23 = 227.
  auto check = [this](TWinControl* parent, TCheckBox*& box, const char* name, const char* caption, int top) {
    box = MakeControl<TCheckBox>(this, parent, name, 12, top, 170, 17);
    box->SetCaption(caption);
  };
  ButtonGroup = MakeControl<TGroupBox>(this, this, "ButtonGroup", 8, 4, 196, 258);
  ButtonGroup->SetCaption("Button Setting");
  check(ButtonGroup, chFileOpen, "chFileOpen", "File Open", 20);
  check(ButtonGroup, chFileSave, "chFileSave", "FileSave", 43);
  check(ButtonGroup, chRead, "chRead", "Read", 66);
  check(ButtonGroup, chWrite, "chWrite", "Write", 89);
  check(ButtonGroup, chProgram, "chProgram", "Program", 112);
  check(ButtonGroup, chCompare, "chCompare", "Compare", 135);
  check(ButtonGroup, chErase, "chErase", "Erase", 158);
  check(ButtonGroup, chBlankCheck, "chBlankCheck", "BlankCheck", 181);
  check(ButtonGroup, chClear, "chClear", "Clear", 204);
  check(ButtonGroup, chSetting, "chSetting", "Setting", 227);

  MacroGroup = MakeControl<TGroupBox>(this, this, "MacroGroup", 212, 4, 196, 68);
  MacroGroup->SetCaption("Macro Setting");
  check(MacroGroup, chMacroButton, "chMacroButton", "MacroButton", 20);
  check(MacroGroup, chScript, "chScript", "Script", 43);

  OtherGroup = MakeControl<TGroupBox>(this, this, "OtherGroup", 212, 76, 196, 186);
  OtherGroup->SetCaption("Others");
  check(OtherGroup, chProgramSetting, "chProgramSetting", "ProgramSetting", 20);
  check(OtherGroup, chAreaAccess, "chAreaAccess", "AreaAccess", 43);
  check(OtherGroup, chSecurity, "chSecurity", "Security Control", 66);
  check(OtherGroup, chSerialNumber, "chSerialNumber", "SerialNumber", 89);
  check(OtherGroup, chNickName, "chNickName", "NickName", 112);
  check(OtherGroup, chGangProgram, "chGangProgram", "GangProgram", 135);
  check(OtherGroup, chShortCut, "chShortCut", "ShortCut", 158);

  btnOK = MakeControl<TButton>(this, this, "btnOK", 244, 336, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnCancel = MakeControl<TButton>(this, this, "btnCancel", 330, 336, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);

  PassWordGroup = MakeControl<TGroupBox>(this, this, "PassWordGroup", 8, 268, 400, 58);
  PassWordGroup->SetCaption("Password");
  PasswordBtn = MakeControl<TButton>(this, PassWordGroup, "PasswordBtn", 12, 20, 200, 25);
  PasswordBtn->SetCaption("Change or Create Password");
  ClearPasswordBtn = MakeControl<TButton>(this, PassWordGroup, "ClearPasswordBtn", 224, 20, 164, 25);
  ClearPasswordBtn->SetCaption("ClearPassword");

  OnShow = Bind(this, &TOptionForm::FormShow);
  PasswordBtn->OnClick = Bind(this, &TOptionForm::PasswordBtnClick);
  ClearPasswordBtn->OnClick = Bind(this, &TOptionForm::ClearPasswordBtnClick);
  btnOK->OnClick = Bind(this, &TOptionForm::btnOKClick);
  btnCancel->OnClick = Bind(this, &TOptionForm::btnCancelClick);
}

void TOptionForm::FormShow(TObject*) {
  // Without the main window, the boxes and the working password keep whatever they already held.
  if (!MainForm) return;
  for (const FlagBox& f : kFlagBoxes) (this->*f.box)->SetChecked(MainForm->Options.*f.flag);
  WorkPassword = MainForm->Options.Password;
  // Clearing is offered only while a password exists.
  ClearPasswordBtn->SetEnabled(!WorkPassword.empty());
}

void TOptionForm::PasswordBtnClick(TObject*) {
  // Changing an existing password first needs the current one. MatchPassword may replace a clear
  // WorkPassword by its digest here; that change also reaches the options only on OK.
  if (!WorkPassword.empty()) {
    AnsiString current = AskPassword("Enter current password", "Password:");
    const bool match = MatchPassword(WorkPassword, current);
    WipePassword(current);
    if (!match) {
      ShowMessage("Password does not match.");
      return;
    }
  }
  // The new password is asked for twice. Cancelling or leaving either entry empty ends quietly,
  // and each entered text is wiped as soon as it is no longer needed.
  AnsiString first = AskPassword("Enter new password", "Password:");
  if (first.empty()) return;
  AnsiString second = AskPassword("Re-enter new password", "Password:");
  if (second.empty()) {
    WipePassword(first);
    return;
  }
  const bool same = first == second;
  WipePassword(second);
  if (!same) {
    WipePassword(first);
    ShowMessage("Password does not match.");
    return;
  }
  AnsiString digest = MakePasswordDigest(first);
  WipePassword(first);
  if (digest.empty()) {
    // Without its digest the password is not kept at all, never in clear.
    ShowMessage("Password could not be stored.");
    return;
  }
  WorkPassword = digest;
  ClearPasswordBtn->SetEnabled(true);
  ShowMessage("Password changed");
}

// Clears only the working copy. The options keep the old password until OK, and after Cancel they
// still hold it.
void TOptionForm::ClearPasswordBtnClick(TObject*) {
  if (MessageDlg("Clear password. Are you sure?", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0) == mrYes) {
    WorkPassword.clear();
    ClearPasswordBtn->SetEnabled(false);
    ShowMessage("Password cleared.");
  } else {
    ShowMessage("Password clear canceled.");
  }
}

void TOptionForm::btnOKClick(TObject*) {
  if (MainForm) {
    // The same table as in FormShow, read the other way, so each box writes back to the flag it
    // was loaded from.
    for (const FlagBox& f : kFlagBoxes) MainForm->Options.*f.flag = (this->*f.box)->Checked();
    MainForm->Options.Password = WorkPassword;
    MainForm->ApplyOptions();
  }
  // The window keeps no password between showings; FormShow takes a fresh copy each time.
  WorkPassword.clear();
  SetModalResult(mrOk);
}

void TOptionForm::btnCancelClick(TObject*) {
  // Nothing from this showing has reached the options, so the boxes and WorkPassword are simply
  // dropped.
  WorkPassword.clear();
  SetModalResult(mrCancel);
}
