// The program sequence settings: which steps Program runs and the pause
// between them, the sounds, the message-window mode per operation, the
// fast-write options, the buffer's byte order and the clear confirmation.
// The controls are the live settings: the operations read them directly.
#pragma once

#include "vcl/Vcl.h"

class TProgSetForm : public TForm {
  VCL_CLASS(TProgSetForm)

 public:
  explicit TProgSetForm(TComponent* owner);
  // The global pointer forgets a window that is gone: the main window,
  // destroyed last, still releases its buffers.
  ~TProgSetForm() override;

  TGroupBox* StepGroup;
  TCheckBox* chSerialNo;
  TCheckBox* chErase;
  TCheckBox* chBlankCheck;
  TCheckBox* chWrite;
  TCheckBox* chDataSkip;
  TCheckBox* chVerify;
  TCheckBox* chProtect;
  TComboBox* cbProtect;
  TLabel* lbInterval;
  TEdit* edInterval;
  TUpDown* Inteval;
  TCheckBox* chEditEnable;
  TGroupBox* FirmGroup;
  TCheckBox* chFastWrite;
  TCheckBox* chUseAAI;
  TGroupBox* ConfirmGroup;
  TCheckBox* chErrorSound;
  TComboBox* SelectErrSound;
  TButton* TestErrSndBtn;
  TCheckBox* chCompSound;
  TComboBox* SelectCmpSound;
  TButton* TestCmpSndBtn;
  TCheckBox* chVerifyStop;
  TCheckBox* chBuffClear;
  TCheckBox* chBufLEndian;
  TGroupBox* DlgGroup;
  TLabel* lbReadDlg;
  TComboBox* cbReadDlg;
  TLabel* lbWriteDlg;
  TComboBox* cbWriteDlg;
  TLabel* lbProgDlg;
  TComboBox* cbProgDlg;
  TLabel* lbCompDlg;
  TComboBox* cbCompDlg;
  TLabel* lbEraseDlg;
  TComboBox* cbEraseDlg;
  TLabel* lbBlankDlg;
  TComboBox* cbBlankDlg;
  TButton* OkBtn;
  TButton* CancelBtn;

  // Section ProgramSetting of the program INI file.
  void LoadSettings();
  void SaveSettings();
  // Step 0 power on, 1 serial number, 2 erase, 3 blank check, 4 write,
  // 5 blank-skip write, 6 verify, 7 protect; any other step is enabled.
  bool IsStepEnabled(int step) const;
  // "serial,erase,blank,write,skip,verify,protect,level" of the stored
  // settings (unsaved edits are dropped first).
  AnsiString GetStepsText();
  // Applies the first six flags of a steps text, then saves and reloads;
  // stops without saving at the first missing comma.
  void SetStepsText(const AnsiString& text);

  // The dialog-mode lists in the order of the main window's DlgModes:
  // read, write, program, compare, blank check, erase.
  TComboBox* DialogModeList(int entry) const;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void OkBtnClick(TObject* Sender);
  void chWriteClick(TObject* Sender);
  void chDataSkipClick(TObject* Sender);
  void chErrorSoundClick(TObject* Sender);
  void chCompSoundClick(TObject* Sender);
  void chFastWriteClick(TObject* Sender);
  void TestErrSndBtnClick(TObject* Sender);
  void TestCmpSndBtnClick(TObject* Sender);
};

extern TProgSetForm* ProgSetForm;
