// The mass-production window: ten slots, each bound to one adapter, the
// gang operations that drive them side by side, and their log.
#pragma once

#include <atomic>
#include <memory>

#include "vcl/Vcl.h"

class TMWriteForm : public TForm {
  VCL_CLASS(TMWriteForm)

 public:
  static constexpr int kSlots = 10;

  explicit TMWriteForm(TComponent* owner);
  ~TMWriteForm() override;

  // --- Components -------------------------------------------------------------
  TGroupBox* GroupBox[kSlots];  // GroupBox1 .. GroupBox10
  TCheckBox* CheckBox[kSlots];
  TButton* Button[kSlots];
  TPanel* Panel[kSlots];
  TProgressBar* ProgressBar[kSlots];
  TBitBtn* OkBtn;
  TStatusBar* StatusBar;
  TGroupBox* GroupBox11;
  TButton* EraseBtn;
  TButton* VerifyBtn;
  TButton* WriteBtn;
  TButton* ProgBtn;
  TGroupBox* gpSave;
  TButton* btnSave;
  TButton* btnLoad;
  TCheckBox* chLoad;
  TPopupMenu* PopupMenu;
  TMenuItem* pMenu[kSlots];

  // --- Members ----------------------------------------------------------------
  bool IsIdle = true;
  // The open log file (a descriptor), -1 when none.
  int LogStream = -1;
  AnsiString AdapterNames[kSlots];
  int MenuAdapters[kSlots] = {};
  int PopupSlot = -1;
  int slotAdapter[kSlots] = {};
  bool IsNickModel = false;
  AnsiString LastErrorText;

  // --- Slot displays ------------------------------------------------------------
  void ResetSlotDisplays();
  // kind 1 error (red, error LED), 2 cancelled (yellow), else done (green).
  void SetSlotResult(int slot, const AnsiString& text, int kind);
  void SetSlotCaption(int slot, const AnsiString& step);
  int GetSupplyVoltage();
  void AssignAdapter(int slot, int adapter);
  // The status text for two slots bound to one adapter; empty when none.
  AnsiString DuplicateBinding() const;
  // Every gang entry (buttons, script) starts here: two workers on one
  // adapter would garble both, so a duplicate binding is refused with its
  // text as LastErrorText before anything is touched. Clears it otherwise.
  bool RefuseDuplicateBinding();
  void LoadAutoLoad();
  void SaveAutoLoad();

  // --- Handlers -------------------------------------------------------------------
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void CheckBtnClick(TObject* Sender);
  void CheckBoxClick(TObject* Sender);
  void GroupBoxContextPopup(TObject* Sender, TPoint MousePos, bool& Handled);
  void pMenuClick(TObject* Sender);
  void btnSaveClick(TObject* Sender);
  void btnLoadClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);

  // --- Gang operations (MWriteFrmOps.cpp) --------------------------------------------
  // Erase, verify or write on the ticked slots, by the sending button.
  void ControlClick(TObject* Sender);
  // The program sequence on the ticked slots, each with its own buffer.
  void ProgBtnClick(TObject* Sender);
  void EnableControls(bool flag);
  int GetReadBlockSize();
  int GetPageSize();
  void GangCompare(int chunk);
  void GangEraseWrite(int chunk, bool erase);
  void GangChipErase();
  bool PlayErrorSound();
  void PlayCompleteSound();

  // --- Log (MWriteFrmLog.cpp) ----------------------------------------------------------
  // Opens (creates anew) or closes "LogFile.log" in the program folder.
  void OpenLog(bool open);
  void WriteLog(const AnsiString& text);

 private:
  // The main window's controls a gang operation locks, with the state each
  // had before, so the operator options are not undone by the unlock.
  bool savedEnabled_[32] = {};
  bool controlsLocked_ = false;
};

// Unit state shared by the window and its operations.
extern int slotState[TMWriteForm::kSlots];
extern int slotError[TMWriteForm::kSlots];
extern bool AnyFailed;

extern TMWriteForm* MWriteForm;
