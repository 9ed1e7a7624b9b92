// How a command of the main window tells the operator its end: the idle
// frame around every command, the result report (status text, message
// window, sound, the adapter's error light), the progress colour, the
// elapsed and estimated time, and the small handlers that open the
// program settings and the help.
#include <algorithm>
#include <climits>

#include "app/CancelFrm.h"
#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/MsgFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "app/SerialSetFrm.h"

using namespace win32;

namespace {

// The DlgModes entry of each operation kind (1 read .. 6 blank check).
constexpr int kDialogEntry[7] = {-1, 0, 1, 2, 3, 5, 4};

constexpr DWORD kBarError = 0x0000FF;   // red
constexpr DWORD kBarNormal = 0x808000;  // teal

void Beep(const TComboBox* sound) {
  static constexpr UINT kSounds[4] = {0x00, 0x10, 0x30, 0x40};
  const int index = sound ? sound->ItemIndex() : -1;
  MessageBeep(index >= 0 && index < 4 ? kSounds[index] : 0xFFFFFFFFu);
}

}  // namespace

void TMainForm::SetIdle(bool idle) {
  SetEnabled(idle);
  TCancelForm::CancelRequest = false;
  SetProgressColor(false);
  ProgBar->SetPosition(0);
  if (!CancelForm) return;
  if (!idle) {
    CancelForm->Show();
    return;
  }
  CancelForm->Close();
  if (!Visible()) return;
  SetFocus();
  // The disabled window lost its focus: the keys go to the grid again, not
  // nowhere or to the first selector.
  if (DGrid->CanFocus()) DGrid->SetFocus();
}

void TMainForm::ReportResult(int code, bool box, int kind) {
  const int mode = kind >= 1 && kind <= 6 ? DlgModes[kDialogEntry[kind]] : 0;
  // Mode 1 opens the window on errors only: a cancel is reported like a
  // success.
  const bool success = code == 0 || code == 9;
  const bool wanted = mode == 2 || (mode == 1 && !success);
  if (CancelForm) CancelForm->Close();
  AnsiString message;
  int colour;
  if (success) {
    StatusBar->Panels()->Items(2)->SetText(ErrorNameTable[code]);
    if (ProgSetForm && ProgSetForm->chCompSound->Checked()) BeepOK();
    message = ErrorNameTable[code];
    colour = code == 9 ? 0 : 1;
  } else {
    message = ResultReportText(code);
    ShowStatus(message, box);
    if (hDll && SetLED) SetLED(CurAdapter, 3);
    if (ProgSetForm && ProgSetForm->chErrorSound->Checked()) BeepNG();
    colour = -1;
  }
  if (wanted && MsgForm && !MsgForm->Visible()) {
    MsgForm->SetMessage(message, colour);
    MsgForm->ShowModal();
  }
}

void TMainForm::EnableMainUI(bool enable) {
  // The lock ends any edit first: the typed cell is stored, and no editor
  // covers a cell's difference mark.
  if (!enable) EndCellEdit();
  mnFile->SetEnabled(enable);
  CoolBar->SetEnabled(enable);
  DGrid->SetTag(enable ? 1 : 0);
}

void TMainForm::SetProgressColor(bool error) {
  ProgBar->Perform(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(error ? kBarError : kBarNormal));
}

void TMainForm::UpdateElapsedTime(int phase) {
  switch (phase) {
    case 0:
      StartTime = static_cast<int>(clock::CalendarSeconds());
      ElapsedSeconds = 0;
      ElapsedShownMark = 2;
      Timer1->SetEnabled(true);
      break;
    case 1: {
      // At most once a second, and only once there is progress to reckon by.
      if (static_cast<unsigned>(ElapsedSeconds) <= ElapsedShownMark || ProgBar->Position() == 0) break;
      const long double estimate =
          static_cast<long double>(ProgBar->Max()) * ElapsedSeconds / static_cast<long double>(ProgBar->Position());
      const int total = estimate >= INT_MAX ? INT_MAX : static_cast<int>(estimate);
      const int elapsed = ElapsedSeconds;
      lbElapsedTime->SetCaption(Format("%d:%02d:%02d/(%d:%02d:%02d)", elapsed / 3600, elapsed / 60 % 60, elapsed % 60,
                                       total / 3600, total / 60 % 60, total % 60));
      ElapsedShownMark = static_cast<unsigned>(ElapsedSeconds);
      lbElapsedTime->Show();
      break;
    }
    case 2:
      lbElapsedTime->Hide();
      StartTime = 0;
      ElapsedSeconds = 0;
      Timer1->SetEnabled(false);
      break;
    default: break;
  }
}

void TMainForm::Timer1Timer(TObject*) { ElapsedSeconds = static_cast<int>(clock::CalendarSeconds() - StartTime); }

void TMainForm::BeepOK() { Beep(ProgSetForm ? ProgSetForm->SelectCmpSound : nullptr); }

void TMainForm::BeepNG() { Beep(ProgSetForm ? ProgSetForm->SelectErrSound : nullptr); }

// --- Handlers ----------------------------------------------------------------------

void TMainForm::mnProgSettingClick(TObject*) {
  MacroRecord("ProgramSetting", "", false);
  if (!ProgSetForm) return;
  ProgSetForm->LoadSettings();
  if (ProgSetForm->ShowModal() == mrOk) {
    ProgSetForm->SaveSettings();
    UpdateFastModeIndicator(ProgSetForm->chFastWrite->Checked());
  } else {
    ProgSetForm->LoadSettings();
  }
  CheckFirmwareVersion();
  RefreshGrid();
}

void TMainForm::mnSerialSettingClick(TObject*) {
  MacroRecord("SerialSetting", "", false);
  if (!SerialSetForm) return;
  SerialSetForm->LoadSettings();
  if (SerialSetForm->ShowModal() == mrOk) SerialSetForm->SaveSettings();
}

void TMainForm::mnMWriteClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  MacroRecord("OpenGangProgram", "", false);
  if (MWriteForm) MWriteForm->Show();
  RefreshAdapters();
}

void TMainForm::mHelpClick(TObject*) {
  const AnsiString path = ProgramFolder() + "Kaltover20Help.chm";
  if (!HtmlHelpProc) {
    ShowMessage(MF_shm_HelpFienNotSrt);
    return;
  }
  // The viewer is a top-level window of its own (the desktop is its parent).
  if (HtmlHelpProc(nullptr, path.c_str(), HH_DISPLAY_TOPIC, 0) == nullptr) ShowMessage(MF_shm_HelpFileNotOpn);
}
