// The serial number settings: the window, created once at start-up. Its
// start-number edit is the live counter: the program sequences place the
// number into a buffer and count it up here, and every count-up is stored
// at once. Whether a Program places numbers is its step 1
// (TProgSetForm::IsStepEnabled(1)).
#pragma once

#include "app/SerialCode.h"
#include "vcl/Vcl.h"

class TSerialSetForm : public TForm {
  VCL_CLASS(TSerialSetForm)

 public:
  explicit TSerialSetForm(TComponent* owner);
  ~TSerialSetForm() override;

  TLabel* Label1;
  TEdit* StartNo;
  TLabel* Label2;
  TEdit* StartAdr;
  TRadioGroup* DataType;
  TRadioGroup* DataStyle;
  TRadioGroup* DataSize;
  TRadioGroup* WordMode;
  TRadioGroup* EndianMode;
  TRadioGroup* ShowDataItem;
  TGroupBox* SampleGroup;
  TLabel* Label3;
  TLabel* Label4;
  TLabel* Label5;
  TPanel* Panel1;
  TPanel* Panel2;
  TPanel* Panel3;
  TPanel* Panel4;
  TPanel* Panel5;
  TPanel* Panel6;
  TPanel* Panel7;
  TPanel* Panel8;
  TCheckBox* chConfirm;
  TButton* WriteBtn;
  TButton* OkBtn;
  TButton* CancelBtn;

  // Places the start number into buffer at the start address (doubled in
  // word mode) and redraws the grid. False when it does not fit in size
  // bytes: then nothing is written.
  bool ApplySerialNumber(unsigned char* buffer, int size);
  // The start number plus 1, stored in the program INI file before the
  // edit shows it. False when it could not be stored (or would pass the
  // largest int): the counter stays where it was.
  bool IncrementSerialNumber();
  // The window's encoding of number into out (8 bytes); returns how many
  // bytes are placed.
  int EncodeSerialNumber(int number, unsigned char* out) const;
  // The eight sample panels.
  void ShowSample();
  static int ToBcd(int number) { return SerialToBcd(number); }
  // Section SerialNumber of the program INI file.
  void LoadSettings();
  void SaveSettings();

  // The panel of a byte offset 0..7.
  TPanel* SamplePanel(int offset) const;

  void FormCreate(TObject* Sender);
  void WriteBtnClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);
  void CancelBtnClick(TObject* Sender);
  void DataTypeClick(TObject* Sender);
  void ShowDataItemClick(TObject* Sender);
  void StartNoKeyPress(TObject* Sender, char& Key);
  void StartAdrKeyPress(TObject* Sender, char& Key);

 private:
  SerialLayout Layout() const;
  // The start number edit as an integer (0 when it is none).
  int StartNumber() const;
};

extern TSerialSetForm* SerialSetForm;
