// The device information: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TDevInfoForm : public TForm {
  VCL_CLASS(TDevInfoForm)

 public:
  explicit TDevInfoForm(TComponent* owner);
  // Fills the window from the selected chip; the chip change runs it while
  // the window is visible.
  void FillDeviceInfo();
};

extern TDevInfoForm* DevInfoForm;
