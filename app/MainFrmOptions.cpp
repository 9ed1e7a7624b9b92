// The operator options on the main window: which commands show, the
// password prompt in front of the options window, and the protect-register
// item that both the options and the chip decide.
#include "app/MainFrm.h"
#include "app/OptionFrm.h"

void TMainForm::ApplyOptions() {
  const stOption& o = Options;
  const struct {
    bool on;
    std::initializer_list<TComponent*> items;
  } rows[] = {
      {o.FileOpenEnable, {tbOpen, mnOpen}},
      {o.FileSaveEnable, {tbSave, mnSave}},
      {o.ReadEnable, {tbRead, mnRead}},
      {o.WriteEnable, {tbWrite, mnWrite}},
      {o.ProgramEnable, {tbProgram, mnProgram}},
      {o.CompareEnable, {tbComp, mnVerify}},
      {o.DeviceEraseEnable, {tbChipErase, mnClearDevice}},
      {o.BlankCheckEnable, {BlankChkBtn, mnBlankCheck}},
      {o.BufferClearEnable, {tbClear, mnClear}},
      {o.SetupEnable, {tbSetup, mnSetting}},
      {o.MacroButtonEnable, {pmMacroBtn, mnMacroBtn}},
      {o.ScriptEnable, {pmMacroSet, mnMacroSet, mnMRec, mnPlay, mnScrEdit, mnScrSetting}},
      {o.ProgramSettingEnable, {mnProgSetting}},
      {o.AreaAccessEnable, {mnAreaAccess}},
      {o.SerialSettingEnable, {mnSerialSetting}},
      {o.NickNameEnable, {mnNickName}},
      {o.MWriteEnable, {mnMWrite}},
      {o.ShortCutEnable, {mnShortCut}},
  };
  for (const auto& row : rows) {
    for (TComponent* c : row.items) {
      if (auto* item = dynamic_cast<TMenuItem*>(c))
        item->SetVisible(row.on);
      else if (auto* control = dynamic_cast<TControl*>(c))
        control->SetVisible(row.on);
    }
  }
  UpdateSecurityMenu();
  // The two macro bars follow their flags there.
  ApplyToolBars();
}

void TMainForm::UpdateSecurityMenu() {
  mnSecurityCtrl->SetVisible(Options.SecurityCtrlEnable && mnSecurityCtrl->Tag() == 1);
}

void TMainForm::mnOptionClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (!Options.Password.empty()) {
    AnsiString entered = InputBox("Enter password", "Passwod:", "", true);
    const bool match = MatchPassword(Options.Password, entered);
    WipePassword(entered);
    if (!match) {
      ShowMessage("Passowrd is not correct.");
      return;
    }
  }
  if (OptionForm) OptionForm->ShowModal();
}
