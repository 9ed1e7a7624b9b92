// The settings window of a plug-in library: the selected device's page size,
// read size, write time and clock, and per bus the status register, ID and
// chip erase (SPI) or the device address byte (I2C). It works on adapter 0;
// changes live only in the library's selected-device record.
#pragma once

#include <string>

#include "vcl/Vcl.h"

namespace plugin {

enum class SettingBus { Spi, I2c, Mcw };

class TSettingForm : public TForm {
  VCL_CLASS(TSettingForm)

 public:
  TSettingForm(TComponent* owner, SettingBus bus);

  TGroupBox* GrpParam;
  TLabel* Label1;
  TEdit* PageSize;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* ReadSize;
  TLabel* Label4;
  TLabel* Label5;
  TEdit* WriteTime;
  TLabel* Label6;
  TLabel* Label7;
  TEdit* edMaxClock;
  TLabel* Label8;
  TButton* OkBtn;
  TButton* CancelBtn;
  TButton* DefaultBtn;
  // SPI
  TGroupBox* GrpStatus = nullptr;
  TLabel* MsbLbl = nullptr;
  TLabel* LsbLbl = nullptr;
  TPanel* Bit[8] = {};      // Bit0 .. Bit7
  TPanel* BitName[8] = {};  // the names above them
  TButton* StReadBtn = nullptr;
  TButton* StWriteBtn = nullptr;
  TButton* ChipEraseBtn = nullptr;
  TButton* ReadIdBtn = nullptr;
  TStatusBar* StatusBar = nullptr;
  // I2C
  TGroupBox* GrpAddress = nullptr;
  TLabel* DevTypeLbl = nullptr;
  TComboBox* DevType = nullptr;
  TLabel* BankSelLbl = nullptr;
  TComboBox* BankSel = nullptr;

  // Status value (low 8 bits shown) and the bits that may be written.
  int StatusValue = 0xFFFF;
  int WritableMask = 0;

  void FormCreate(TObject* Sender);
  void FKeyPress(TObject* Sender, char& Key);
  void OkBtnClick(TObject* Sender);
  void CancelBtnClick(TObject* Sender);
  void DefaultBtnClick(TObject* Sender);
  void SetupStatusBits(const std::string& names, int mask);
  void StReadBtnClick(TObject* Sender);
  void BitClick(TObject* Sender);
  void ShowStatusBits();
  void StWriteBtnClick(TObject* Sender);
  void ReadIdBtnClick(TObject* Sender);
  void ChipEraseBtnClick(TObject* Sender);

 private:
  void FillEdits();
  SettingBus bus_;
};

// The Setting export: shows the window modally and returns its result
// (1 OK, 2 cancel; 2 also when there is no application to show it in).
int ShowSettingForm();

}  // namespace plugin
