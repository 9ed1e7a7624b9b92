// The protect register: read, write and clear it, or lock the chip, through
// the plug-in's protect-register entry on the current adapter.
#pragma once

#include "vcl/Vcl.h"

class TSecureForm : public TForm {
  VCL_CLASS(TSecureForm)

 public:
  explicit TSecureForm(TComponent* owner);

  TButton* OkBtn;
  TGroupBox* GroupBox1;
  TPanel* pnlProtectReg;
  TEdit* AdrEdit;
  TButton* ReadBtn;
  TButton* WriteBtn;
  TGroupBox* GroupBox2;
  TLabel* Label1;
  TEdit* edStartBlock;
  TLabel* Label2;
  TEdit* edBlockCount;
  TButton* ClearBtn;
  TButton* ProtectBtn;
  TStatusBar* StatusBar;

  // 1 for a chip with a protect register, 0 otherwise; 2 protects a block
  // range instead of the whole chip. Set at every opening.
  int ProtectKind = 0;

  // Sets the controls for the bus, the plug-in and the kind (before showing).
  void Prepare(bool microwire, bool hasEntry, int kind);

  void AdrEditKeyPress(TObject* Sender, char& Key);
  void AdrEditExit(TObject* Sender);
  void ReadBtnClick(TObject* Sender);
  void WriteBtnClick(TObject* Sender);
  void ClearBtnClick(TObject* Sender);
  void ProtectBtnClick(TObject* Sender);

 private:
  // Powers the current adapter on; false (and the error text) when that
  // failed, or when no protect-register entry or another operation is there.
  bool PowerOn();
  void PowerOff();
  // Register write (2) or clear (1) on a powered adapter, then power off;
  // false (and the error text) when the register read back shows it did
  // not take.
  bool ChangeRegister(int type, int value, bool (*holds)(int now, int value));
  void SetStatus(const AnsiString& text);
};

extern TSecureForm* SecureForm;
