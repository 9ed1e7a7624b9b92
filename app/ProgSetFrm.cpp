/*
 * Builds the program-settings dialog in code and keeps its controls as the settings themselves.
 * LoadSettings fills them from the ProgramSetting section of the program INI file and passes the
 * fast-write state and byte-order flag to the main window; SaveSettings writes the same keys back.
 * FormCreate loads once. Every FormShow then pulls the dialog modes, edit flag and byte order from
 * the main window and enables the fast-write options by firmware version, and OK pushes those
 * three back. GetStepsText and SetStepsText exchange the step flags as comma-separated text that
 * passes through the INI file.
 */
#include "app/ProgSetFrm.h"

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

// Null until assigned; the destructor resets it when this window goes.
TProgSetForm* ProgSetForm = nullptr;

namespace {

constexpr const char* kSection = "ProgramSetting";

// Converts a UTF-8 literal to the ANSI code page that the captions and combo items take.
AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

}  // namespace

TProgSetForm::TProgSetForm(TComponent* owner) : TForm(owner) {
  SetName("ProgSetForm");
  SetCaption(J("プログラム設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 520, 440);

  // Checkbox helper: a fixed height of 17, with the caption converted from UTF-8.
  auto check = [this](TWinControl* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* c = MakeControl<TCheckBox>(this, parent, name, left, top, width, 17);
    c->SetCaption(J(caption));
    return c;
  };
  // The drop-down-list style allows no typed text, so the choice is read as ItemIndex; index
  // preselects an item.
  auto list = [this](TWinControl* parent, const char* name, int left, int top, int width,
                     std::initializer_list<const char*> items, int index) {
    auto* c = MakeControl<TComboBox>(this, parent, name, left, top, width, 21);
    c->SetStyle(csDropDownList);
    for (const char* item : items) c->Items()->Add(J(item));
    c->SetItemIndex(index);
    return c;
  };
  // Labels share a fixed 80 by 13 box.
  auto label = [this](TWinControl* parent, const char* name, const char* caption, int left, int top) {
    auto* l = MakeControl<TLabel>(this, parent, name, left, top, 80, 13);
    l->SetCaption(J(caption));
    return l;
  };

  // The program steps.
  StepGroup = MakeControl<TGroupBox>(this, this, "StepGroup", 8, 4, 236, 212);
  // Step boxes sit 22 pixels apart, in the same order as the flags of the steps text and as steps
  // 1 to 7 of IsStepEnabled.
  chSerialNo = check(StepGroup, "chSerialNo", "シリアル番号書き込み", 12, 18, 210);
  chErase = check(StepGroup, "chErase", "デバイス消去", 12, 40, 210);
  chBlankCheck = check(StepGroup, "chBlankCheck", "ブランクチェック", 12, 62, 210);
  chWrite = check(StepGroup, "chWrite", "デバイス書き込み", 12, 84, 210);
  chDataSkip = check(StepGroup, "chDataSkip", "ブランクスキップ書き込み", 12, 106, 210);
  chVerify = check(StepGroup, "chVerify", "ベリファイ", 12, 128, 210);
  chProtect = check(StepGroup, "chProtect", "プロテクト", 12, 150, 100);
  // The level index, 0 to 3, is stored as ProtectLevel in the INI file.
  cbProtect = list(StepGroup, "cbProtect", 116, 148, 100, {"Level 0", "Level 1", "Level 2", "Level 3"}, 0);
  // Only a hand-edited INI file sets the protect step.
  for (TControl* c : std::initializer_list<TControl*>{chProtect, cbProtect}) {
    c->SetVisible(false);
    c->SetEnabled(false);
  }
  lbInterval = label(StepGroup, "lbInterval", "実行間隔(秒)", 12, 182);
  // Read-only and one character long: the interval changes only through the up-down control, which
  // keeps it between 0 and 9.
  edInterval = MakeControl<TEdit>(this, StepGroup, "edInterval", 100, 178, 40, 21);
  edInterval->SetReadOnly(true);
  edInterval->SetMaxLength(1);
  Inteval = MakeControl<TUpDown>(this, StepGroup, "Inteval", 140, 178, 16, 21);
  Inteval->SetMin(0);
  Inteval->SetMax(9);
  // Associating the edit makes it show the up-down position as text.
  Inteval->SetAssociate(edInterval);
  // This is only a start value; the LoadSettings run from OnCreate replaces it with the stored
  // interval, or 1 when none is stored.
  Inteval->SetPosition(2);
  // Write and verify start checked, the same as LoadSettings' defaults for a file without those
  // keys.
  chWrite->SetChecked(true);
  chVerify->SetChecked(true);

  // This box is not stored in the INI file. It mirrors the main window's EditEnable, copied in by
  // FormShow and out by OkBtnClick.
  chEditEnable = check(this, "chEditEnable", "データ編集を有効にする", 16, 224, 228);

  FirmGroup = MakeControl<TGroupBox>(this, this, "FirmGroup", 8, 250, 236, 70);
  FirmGroup->SetCaption(J("ファームウェア Ver 3.00以上"));
  // Both options stay disabled unless FormShow finds firmware 0x300 or later; chFastWriteClick
  // also ties AAI to the fast-write box.
  chFastWrite = check(FirmGroup, "chFastWrite", "高速書き込みファームウェアを使用する", 12, 20, 216);
  chUseAAI = check(FirmGroup, "chUseAAI", "CP(AAI)モードを使用する", 12, 44, 216);

  ConfirmGroup = MakeControl<TGroupBox>(this, this, "ConfirmGroup", 248, 4, 264, 212);
  ConfirmGroup->SetCaption(J("確認設定"));
  chErrorSound = check(ConfirmGroup, "chErrorSound", "エラー発生時にサウンドを鳴らす", 12, 18, 248);
  // The preset indexes 1 and 3 differ from LoadSettings' default of 0, which applies when the INI
  // file has no sound key.
  SelectErrSound = list(ConfirmGroup, "SelectErrSound", 28, 38, 90, {"Beep1", "Beep2", "Beep3", "Beep4"}, 1);
  TestErrSndBtn = MakeControl<TButton>(this, ConfirmGroup, "TestErrSndBtn", 126, 38, 80, 21);
  TestErrSndBtn->SetCaption(J("音の確認"));
  chCompSound = check(ConfirmGroup, "chCompSound", "処理完了時にサウンドを鳴らす", 12, 68, 248);
  SelectCmpSound = list(ConfirmGroup, "SelectCmpSound", 28, 88, 90, {"Beep1", "Beep2", "Beep3", "Beep4"}, 3);
  TestCmpSndBtn = MakeControl<TButton>(this, ConfirmGroup, "TestCmpSndBtn", 126, 88, 80, 21);
  TestCmpSndBtn->SetCaption(J("音の確認"));
  chVerifyStop = check(ConfirmGroup, "chVerifyStop", "エラー発生時点でベリファイを終了する", 12, 120, 248);
  chBuffClear = check(ConfirmGroup, "chBuffClear", "バッファクリア時に確認メッセージを表示する", 12, 144, 248);
  chBufLEndian = check(ConfirmGroup, "chBufLEndian", "バッファをリトルエンディアンで配置", 12, 168, 248);

  DlgGroup = MakeControl<TGroupBox>(this, this, "DlgGroup", 248, 220, 264, 150);
  DlgGroup->SetCaption(J("ダイアログ表示"));
  // Each row pairs the addresses of a label member and a list member with their names, so one loop
  // creates and stores all six pairs.
  struct Row {
    TLabel** label;
    TComboBox** list;
    const char* labelName;
    const char* listName;
    const char* caption;
  };
  const Row rows[] = {{&lbReadDlg, &cbReadDlg, "lbReadDlg", "cbReadDlg", "読み込み"},
                      {&lbWriteDlg, &cbWriteDlg, "lbWriteDlg", "cbWriteDlg", "書き込み"},
                      {&lbProgDlg, &cbProgDlg, "lbProgDlg", "cbProgDlg", "ﾌﾟﾛｸﾞﾗﾑ"},
                      {&lbCompDlg, &cbCompDlg, "lbCompDlg", "cbCompDlg", "比較"},
                      {&lbEraseDlg, &cbEraseDlg, "lbEraseDlg", "cbEraseDlg", "ﾃﾞﾊﾞｲｽ消去"},
                      {&lbBlankDlg, &cbBlankDlg, "lbBlankDlg", "cbBlankDlg", "ﾌﾞﾗﾝｸﾁｪｯｸ"}};
  // Rows start at 18 and step by 21 pixels. The lists sit at 18, 39, 60, 81, 102 and 123, so the
  // last ends at 144, inside the 150-pixel group. Labels sit 4 pixels lower to line up with the
  // list text.
  int top = 18;
  for (const Row& row : rows) {
    *row.label = label(DlgGroup, row.labelName, row.caption, 10, top + 4);
    *row.list = list(DlgGroup, row.listName, 90, top, 156,
                     {"ステータス表示のみ", "エラー時にダイアログを表示", "常にダイアログを表示"}, 0);
    top += 21;
  }

  // OK carries no modal result of its own: OkBtnClick first copies values to the main window, then
  // sets mrOk to close.
  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 330, 380, 80, 25);
  OkBtn->SetCaption("OK");
  OkBtn->SetDefault(true);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 420, 380, 80, 25);
  CancelBtn->SetCaption(J("キャンセル"));
  // Cancel, or Escape, closes with mrCancel and copies nothing to the main window.
  CancelBtn->SetCancel(true);
  CancelBtn->SetModalResult(mrCancel);

  // The write and blank-skip handlers uncheck each other, so at most one of the two write steps
  // stays checked after a click.
  OkBtn->OnClick = Bind(this, &TProgSetForm::OkBtnClick);
  chWrite->OnClick = Bind(this, &TProgSetForm::chWriteClick);
  chDataSkip->OnClick = Bind(this, &TProgSetForm::chDataSkipClick);
  chErrorSound->OnClick = Bind(this, &TProgSetForm::chErrorSoundClick);
  chCompSound->OnClick = Bind(this, &TProgSetForm::chCompSoundClick);
  chFastWrite->OnClick = Bind(this, &TProgSetForm::chFastWriteClick);
  TestErrSndBtn->OnClick = Bind(this, &TProgSetForm::TestErrSndBtnClick);
  TestCmpSndBtn->OnClick = Bind(this, &TProgSetForm::TestCmpSndBtnClick);
  // OnCreate loads the stored settings once; OnShow refreshes the main-window parts at every
  // showing.
  OnCreate = Bind(this, &TProgSetForm::FormCreate);
  OnShow = Bind(this, &TProgSetForm::FormShow);
}

// Maps a DlgModes index to its list. This order puts blank check before erase, unlike the rows on
// screen: entry 4 gives cbBlankDlg. Any entry outside 0 to 5 gives null.
TComboBox* TProgSetForm::DialogModeList(int entry) const {
  TComboBox* const lists[6] = {cbReadDlg, cbWriteDlg, cbProgDlg, cbCompDlg, cbBlankDlg, cbEraseDlg};
  return entry >= 0 && entry < 6 ? lists[entry] : nullptr;
}

// Each key falls back to its default when the file lacks it. Everything in the dialog except the
// dialog modes and the edit flag comes from here.
void TProgSetForm::LoadSettings() {
  const TIniFile ini(TMainForm::ProgramIniPath());
  struct Flag {
    const char* key;
    TCheckBox* box;
    bool def;
  };
  // Write before DataSkip: when a file sets both, DataSkip wins.
  for (const Flag& f : {Flag{"SerialNo", chSerialNo, false}, Flag{"Erase", chErase, false},
                        Flag{"BlankCheck", chBlankCheck, false}, Flag{"Write", chWrite, true},
                        Flag{"DataSkip", chDataSkip, false}, Flag{"Verify", chVerify, true},
                        Flag{"Protect", chProtect, false}})
    f.box->SetChecked(ini.ReadBool(kSection, f.key, f.def));
  cbProtect->SetItemIndex(ini.ReadInteger(kSection, "ProtectLevel", 0));
  chErrorSound->SetChecked(ini.ReadBool(kSection, "ErrorSound", false));
  chCompSound->SetChecked(ini.ReadBool(kSection, "CompSound", false));
  SelectCmpSound->SetItemIndex(ini.ReadInteger(kSection, "SelectCmpSound", 0));
  SelectErrSound->SetItemIndex(ini.ReadInteger(kSection, "SelectErrSound", 0));
  chBuffClear->SetChecked(ini.ReadBool(kSection, "BuffClearMes", false));
  chVerifyStop->SetChecked(ini.ReadBool(kSection, "FastVerify", false));
  // An interval out of range, say 12, becomes 1 before it reaches the up-down control.
  int interval = ini.ReadInteger(kSection, "ProgramInterval", 1);
  if (interval < 0 || interval > 9) interval = 1;
  Inteval->SetPosition(interval);
  chFastWrite->SetChecked(ini.ReadBool(kSection, "FastWriteMode", false));
  chUseAAI->SetChecked(ini.ReadBool(kSection, "UseAAI", false));
  chBufLEndian->SetChecked(ini.ReadBool(kSection, "BufLEndian", false));

  // The dependent controls are enabled from the loaded values, just as the click handlers do after
  // a change by the user.
  SelectCmpSound->SetEnabled(chCompSound->Checked());
  SelectErrSound->SetEnabled(chErrorSound->Checked());
  chUseAAI->SetEnabled(chFastWrite->Checked());
  // Guarded because the main window may not be set yet. When it is, it receives the fast-write
  // state for its indicator and the byte-order flag.
  if (MainForm) {
    MainForm->UpdateFastModeIndicator(chFastWrite->Checked());
    MainForm->BufLEndian = chBufLEndian->Checked();
  }
}

// Writes back every key that LoadSettings reads, under the same names. The dialog modes and the
// edit flag are not part of the file.
void TProgSetForm::SaveSettings() {
  TIniFile ini(TMainForm::ProgramIniPath());
  ini.WriteBool(kSection, "SerialNo", chSerialNo->Checked());
  ini.WriteBool(kSection, "Erase", chErase->Checked());
  ini.WriteBool(kSection, "BlankCheck", chBlankCheck->Checked());
  ini.WriteBool(kSection, "Write", chWrite->Checked());
  ini.WriteBool(kSection, "DataSkip", chDataSkip->Checked());
  ini.WriteBool(kSection, "Verify", chVerify->Checked());
  ini.WriteBool(kSection, "Protect", chProtect->Checked());
  ini.WriteInteger(kSection, "ProtectLevel", cbProtect->ItemIndex());
  ini.WriteBool(kSection, "CompSound", chCompSound->Checked());
  ini.WriteBool(kSection, "ErrorSound", chErrorSound->Checked());
  ini.WriteInteger(kSection, "SelectCmpSound", SelectCmpSound->ItemIndex());
  ini.WriteInteger(kSection, "SelectErrSound", SelectErrSound->ItemIndex());
  ini.WriteBool(kSection, "BuffClearMes", chBuffClear->Checked());
  ini.WriteBool(kSection, "FastVerify", chVerifyStop->Checked());
  // The stored interval is the up-down position, 0 to 9.
  ini.WriteInteger(kSection, "ProgramInterval", Inteval->Position());
  ini.WriteBool(kSection, "FastWriteMode", chFastWrite->Checked());
  ini.WriteBool(kSection, "UseAAI", chUseAAI->Checked());
  ini.WriteBool(kSection, "BufLEndian", chBufLEndian->Checked());
}

// Reads the live checkboxes, so a change made in the dialog counts at once, whether saved or not.
// Step 0 and any number above 7 are always enabled.
bool TProgSetForm::IsStepEnabled(int step) const {
  switch (step) {
    case 0: return true;
    case 1: return chSerialNo->Checked();
    case 2: return chErase->Checked();
    case 3: return chBlankCheck->Checked();
    case 4: return chWrite->Checked();
    case 5: return chDataSkip->Checked();
    case 6: return chVerify->Checked();
    case 7: return chProtect->Checked();
    default: return true;
  }
}

// Reloading first makes the text show the file's values. With only write and verify set and level
// 0, the text is 0,0,0,1,0,1,0,0: seven flags, then the level.
AnsiString TProgSetForm::GetStepsText() {
  LoadSettings();
  AnsiString text;
  for (const TCheckBox* box : {chSerialNo, chErase, chBlankCheck, chWrite, chDataSkip, chVerify, chProtect})
    text += box->Checked() ? "1," : "0,";
  return text + IntToStr(cbProtect->ItemIndex());
}

// Each of the six fields must end in a comma. For example, 1,0,0,1,0,1,0,0 sets serial number,
// write and verify and ignores the rest, so protect and its level keep their values. A field that
// is not a number counts as 0.
void TProgSetForm::SetStepsText(const AnsiString& text) {
  AnsiString rest = text;
  for (TCheckBox* box : {chSerialNo, chErase, chBlankCheck, chWrite, chDataSkip, chVerify}) {
    const size_t comma = rest.find(',');
    // Boxes set before this point stay changed in the dialog but are not written to the file.
    if (comma == AnsiString::npos) return;
    box->SetChecked(StrToIntDef(Trim(rest.substr(0, comma)), 0) != 0);
    rest.erase(0, comma + 1);
  }
  // Saving, then reloading, lets LoadSettings reapply its rules and update the main window from
  // the stored values.
  SaveSettings();
  LoadSettings();
}

void TProgSetForm::FormCreate(TObject*) { LoadSettings(); }

// Runs at every showing, so the firmware check follows the plug-in that is bound at that moment.
void TProgSetForm::FormShow(TObject*) {
  // Without a plug-in the firmware is unknown, so no fast write either.
  const int firmware = MainForm && MainForm->hDll && GetFrmVersion ? GetFrmVersion() : -1;
  // Version 0x300 and above enables both options; 0x2FF, or -1 when there is no plug-in, disables
  // them. This overrides the AAI state that LoadSettings set.
  const bool fast = firmware >= 0x300;
  chFastWrite->SetEnabled(fast);
  chUseAAI->SetEnabled(fast);
  if (!MainForm) return;
  // These are reloaded from the main window at every showing, so edits to these three controls
  // left behind by Cancel are dropped the next time.
  for (int i = 0; i < 6; ++i) DialogModeList(i)->SetItemIndex(MainForm->DlgModes[i]);
  chEditEnable->SetChecked(MainForm->EditEnable);
  chBufLEndian->SetChecked(MainForm->BufLEndian);
}

// Copies the main-window settings back before closing; none of the controls is written to the INI
// file here.
void TProgSetForm::OkBtnClick(TObject*) {
  if (MainForm) {
    for (int i = 0; i < 6; ++i) MainForm->DlgModes[i] = DialogModeList(i)->ItemIndex();
    MainForm->EditEnable = chEditEnable->Checked();
    MainForm->BufLEndian = chBufLEndian->Checked();
  }
  SetModalResult(mrOk);
}

void TProgSetForm::chWriteClick(TObject*) {
  // Write and blank-skip write exclude each other: checking one unchecks the other, while
  // unchecking leaves the other as it is.
  if (chWrite->Checked()) chDataSkip->SetChecked(false);
}

void TProgSetForm::chDataSkipClick(TObject*) {
  if (chDataSkip->Checked()) chWrite->SetChecked(false);
}

// The sound choice is usable only while its sound is on.
void TProgSetForm::chErrorSoundClick(TObject*) { SelectErrSound->SetEnabled(chErrorSound->Checked()); }

void TProgSetForm::chCompSoundClick(TObject*) { SelectCmpSound->SetEnabled(chCompSound->Checked()); }

void TProgSetForm::chFastWriteClick(TObject*) { chUseAAI->SetEnabled(chFastWrite->Checked()); }

// Plays the main window's error sound; without a main window nothing happens.
void TProgSetForm::TestErrSndBtnClick(TObject*) {
  if (MainForm) MainForm->BeepNG();
}

void TProgSetForm::TestCmpSndBtnClick(TObject*) {
  if (MainForm) MainForm->BeepOK();
}

TProgSetForm::~TProgSetForm() {
  if (ProgSetForm == this) ProgSetForm = nullptr;
}
