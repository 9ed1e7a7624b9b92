// The firmware update window: created at start-up, opened by nothing, and
// without an update function. It keeps only its version-check box.
#pragma once

#include "vcl/Vcl.h"

class TFirmUpdateForm : public TForm {
  VCL_CLASS(TFirmUpdateForm)

 public:
  explicit TFirmUpdateForm(TComponent* owner);

  TPanel* Panel1;
  TLabel* MsgLbl;
  TButton* UpdateBtn;
  TProgressBar* Progress;
  TCheckBox* chVersionCheck;
  TButton* CancelBtn;
  TPanel* CurrentVerPnl;
  TPanel* NewVerPnl;
  TPanel* CurVersion;
  TPanel* NewVersion;

  // Setting VersionCheck of the program INI file into and from the box.
  void LoadVersionCheck();
  void SaveVersionCheck();

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void CancelBtnClick(TObject* Sender);
};

extern TFirmUpdateForm* FirmUpdateForm;
