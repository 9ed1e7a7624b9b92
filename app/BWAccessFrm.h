// Byte and word access: powers the current adapter and reads or writes
// single bytes or 16-bit words (low byte first) at hex byte addresses.
#pragma once

#include "vcl/Vcl.h"

class TbwAccessForm : public TForm {
  VCL_CLASS(TbwAccessForm)

 public:
  explicit TbwAccessForm(TComponent* owner);

  TLabel* Label3;
  TPanel* pnlDMode;
  TLabel* Label1;
  TEdit* StartAdr;
  TLabel* Label2;
  TEdit* edRWData;
  TRadioGroup* PowerCont;
  TButton* ReadBtn;
  TButton* WriteBtn;
  TButton* CloseBtn;

  // 0 byte access, anything else word access (the main window's data mode).
  int DataWidth = 0;

  void FormShow(TObject* Sender);
  void PowerContClick(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void StartAdrKeyPress(TObject* Sender, char& Key);
  void ReadBtnClick(TObject* Sender);
  void WriteBtnClick(TObject* Sender);
  void CloseBtnClick(TObject* Sender);

 private:
  // The address field, or -1 (and the range message) when it is empty or
  // not hex, or the access would leave the chip.
  long long CheckedAddress();
};

extern TbwAccessForm* bwAccessForm;
