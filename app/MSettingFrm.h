// The macro button settings: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TMSettingForm : public TForm {
  VCL_CLASS(TMSettingForm)

 public:
  explicit TMSettingForm(TComponent* owner);

  // --- Components: group n holds its name, browse, clear and file panel -----
  TGroupBox* Macro1;
  TGroupBox* Macro2;
  TGroupBox* Macro3;
  TGroupBox* Macro4;
  TGroupBox* Macro5;
  TGroupBox* Macro6;
  TGroupBox* Macro7;
  TGroupBox* Macro8;
  TEdit* Edit1;
  TEdit* Edit2;
  TEdit* Edit3;
  TEdit* Edit4;
  TEdit* Edit5;
  TEdit* Edit6;
  TEdit* Edit7;
  TEdit* Edit8;
  TButton* Button1;  // "参照..." of group 1 .. 8
  TButton* Button2;
  TButton* Button3;
  TButton* Button4;
  TButton* Button5;
  TButton* Button6;
  TButton* Button7;
  TButton* Button8;
  TButton* Button9;  // "CLR" of group 1 .. 8
  TButton* Button10;
  TButton* Button11;
  TButton* Button12;
  TButton* Button13;
  TButton* Button14;
  TButton* Button15;
  TButton* Button16;
  TPanel* Panel1;
  TPanel* Panel2;
  TPanel* Panel3;
  TPanel* Panel4;
  TPanel* Panel5;
  TPanel* Panel6;
  TPanel* Panel7;
  TPanel* Panel8;
  TCheckBox* ShowMacroLabel;
  TButton* OkBtn;
  TButton* CancelBtn;
  TOpenDialog* OpenDlg;

  // The eight paths while the window is open; OK hands them over.
  AnsiString MacroFiles[8];

  void FormShow(TObject* Sender);
  void RefBtnClick(TObject* Sender);
  void ClearClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);

 private:
  // The group index of a browse or clear button, -1 for any other.
  int GroupOf(TObject* sender, TButton* const (&buttons)[8]) const;
  TEdit* edits_[8];
  TButton* browse_[8];
  TButton* clear_[8];
  TPanel* panels_[8];
};

extern TMSettingForm* MSettingForm;
