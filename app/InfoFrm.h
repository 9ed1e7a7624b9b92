// The about box: program, plug-in and firmware versions and the display
// language.
#pragma once

#include "vcl/Vcl.h"

class TInfoForm : public TForm {
  VCL_CLASS(TInfoForm)

 public:
  explicit TInfoForm(TComponent* owner);

  TPanel* Panel1;
  TPanel* Panel2;
  TPanel* Panel3;
  TPanel* Panel4;
  TPanel* AppVersion;
  TPanel* DllVersion;
  TPanel* FrmVersion;
  TPanel* DisplayLanguage;
  TBitBtn* BitBtn1;
  TImage* Image1;
  TLabel* Label1;

  // The language-file creation of the main window (it has no visible menu
  // item: this is the operator's way to it).
  void DisplayLanguageDblClick(TObject* Sender);
};

extern TInfoForm* InfoForm;
