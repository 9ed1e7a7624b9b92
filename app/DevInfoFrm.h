// The device information: the record of the selected chip, one value panel
// beside each label.
#pragma once

#include "vcl/Vcl.h"

class TDevInfoForm : public TForm {
  VCL_CLASS(TDevInfoForm)

 public:
  explicit TDevInfoForm(TComponent* owner);

  // --- Components ----------------------------------------------------------------
  TButton* OkBtn;
  TPanel* ListNo;
  TPanel* MakerName;
  TPanel* DeviceName;
  TPanel* DeviceType;
  TPanel* DevMode;
  TPanel* RomSize;
  TPanel* PageSize;
  TPanel* ReadSize;
  TPanel* Vcc1;
  TPanel* Vcc2;
  TPanel* WriteTime;
  TPanel* MaxClock;
  TPanel* SecurityType;
  TLabel* Label1;  // the labels, in panel order
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;
  TLabel* Label5;
  TLabel* Label6;
  TLabel* Label7;
  TLabel* Label8;
  TLabel* Label9;
  TLabel* Label10;
  TLabel* Label11;
  TLabel* Label12;
  TLabel* Label13;

  // Fills the window from the selected chip; the chip change runs it while
  // the window is visible.
  void FillDeviceInfo();
  void FormShow(TObject* Sender);
  void OkBtnClick(TObject* Sender);
};

extern TDevInfoForm* DevInfoForm;
