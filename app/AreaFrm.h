// Range access: reads, writes or compares a part of the chip, given by a
// hex start address and an end address or a length, through the main
// window's device operations.
#pragma once

#include <cstdint>

#include "vcl/Vcl.h"

class TAreaForm : public TForm {
  VCL_CLASS(TAreaForm)

 public:
  explicit TAreaForm(TComponent* owner);

  TLabel* Label1;
  TEdit* StartAdr;
  TLabel* Label2;
  TEdit* EndAdr;
  TLabel* Label3;
  TEdit* AdrLength;
  TRadioGroup* AdrMode;
  TButton* ReadBtn;
  TButton* WriteBtn;
  TButton* CmpBtn;
  TButton* CloseBtn;
  TStatusBar* StatusBar;

  void FormShow(TObject* Sender);
  void AdrModeClick(TObject* Sender);
  void AdrKeyPress(TObject* Sender, char& Key);
  void EndAdrExit(TObject* Sender);
  void AdrLengthExit(TObject* Sender);
  void ReadBtnClick(TObject* Sender);
  void WriteBtnClick(TObject* Sender);
  void CmpBtnClick(TObject* Sender);
  void CloseBtnClick(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  // The fields for the chip size: 0, the last address and the size.
  void InitAreaFields();
  // Hex digits of the last address of the chip (at least 1).
  int AddressDigits() const;
  // A zero-padded upper-case hex format of AddressDigits digits.
  AnsiString AddressFormat() const;
  // True when the range lies in the chip (and is word-aligned in word
  // mode); otherwise the status bar says why.
  bool CheckArea(std::int64_t start, std::int64_t length);

 private:
  // Runs one range action: 0 read, 1 write, 2 compare.
  void RunArea(int action);
  AnsiString FieldText(std::int64_t value) const;
  // An action is running: its operation lets messages through meanwhile.
  bool running_ = false;
};

extern TAreaForm* AreaForm;
