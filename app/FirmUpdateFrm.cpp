/*
 * Builds the firmware update dialog in code: a message panel, the current and latest version
 * panels, a progress bar, a check box and two buttons. The update button starts disabled and gets
 * no handler. The only working state is the check box, loaded from Setting/VersionCheck of the
 * program INI file when the form is created and written back on every close. Closing also enables
 * MainForm again.
 */
#include "app/FirmUpdateFrm.h"

#include <unistd.h>

#include <filesystem>

#include "app/MainFrm.h"

TFirmUpdateForm* FirmUpdateForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

}  // namespace

TFirmUpdateForm::TFirmUpdateForm(TComponent* owner) : TForm(owner) {
  SetName("FirmUpdateForm");
  SetCaption(J("ファームウェア・アップデート"));
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 200);

  Panel1 = MakeControl<TPanel>(this, this, "Panel1", 8, 8, 336, 40);
  Panel1->SetBevelOuter(bvLowered);
  Panel1->SetCaption("");
  MsgLbl = MakeControl<TLabel>(this, Panel1, "MsgLbl", 8, 12, 320, 13);
  MsgLbl->SetCaption("");
  CurrentVerPnl = MakeControl<TPanel>(this, this, "CurrentVerPnl", 8, 56, 110, 21);
  CurrentVerPnl->SetCaption(J("現在のバージョン"));
  CurVersion = MakeControl<TPanel>(this, this, "CurVersion", 120, 56, 60, 21);
  CurVersion->SetCaption("");
  NewVerPnl = MakeControl<TPanel>(this, this, "NewVerPnl", 184, 56, 100, 21);
  NewVerPnl->SetCaption(J("最新のバージョン"));
  NewVersion = MakeControl<TPanel>(this, this, "NewVersion", 286, 56, 58, 21);
  NewVersion->SetCaption("");
  Progress = MakeControl<TProgressBar>(this, this, "Progress", 8, 86, 336, 16);
  Progress->SetMin(0);
  Progress->SetMax(100);
  chVersionCheck = MakeControl<TCheckBox>(this, this, "chVersionCheck", 8, 110, 336, 17);
  chVersionCheck->SetCaption(J("起動時にファームウェア・バージョン・チェックを行わない"));
  UpdateBtn = MakeControl<TButton>(this, this, "UpdateBtn", 176, 138, 80, 25);
  UpdateBtn->SetCaption(J("アップデート"));
  UpdateBtn->SetEnabled(false);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 264, 138, 80, 25);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->SetDefault(true);

  OnCreate = Bind(this, &TFirmUpdateForm::FormCreate);
  OnClose = Bind(this, &TFirmUpdateForm::FormClose);
  CancelBtn->OnClick = Bind(this, &TFirmUpdateForm::CancelBtnClick);
}

void TFirmUpdateForm::LoadVersionCheck() {
  // A file that is there but cannot be read leaves the box as it is; a
  // missing file or key is the default.
  const std::string path = win32::AnsiToUtf8(TMainForm::ProgramIniPath());
  // The error_code overloads report failure instead of throwing, and a failed check counts as
  // false.
  std::error_code error;
  if (std::filesystem::exists(path, error) &&
      (!std::filesystem::is_regular_file(path, error) || ::access(path.c_str(), R_OK) != 0))
    return;
  try {
    // A missing file or key reads as false, which leaves the box unchecked; any exception from the
    // INI class is swallowed.
    chVersionCheck->SetChecked(TIniFile(TMainForm::ProgramIniPath()).ReadBool("Setting", "VersionCheck", false));
  } catch (...) {
  }
}

void TFirmUpdateForm::SaveVersionCheck() {
  try {
    // Failures are ignored, so closing the window never stops on a write error.
    TIniFile(TMainForm::ProgramIniPath()).WriteBool("Setting", "VersionCheck", chVersionCheck->Checked());
  } catch (...) {
  }
}

void TFirmUpdateForm::FormCreate(TObject*) { LoadVersionCheck(); }

void TFirmUpdateForm::FormClose(TObject*, TCloseAction&) {
  SaveVersionCheck();
  if (MainForm) MainForm->SetEnabled(true);
}

void TFirmUpdateForm::CancelBtnClick(TObject*) { Close(); }
