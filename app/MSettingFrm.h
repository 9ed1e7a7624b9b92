// The macro button settings: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TMSettingForm : public TForm {
  VCL_CLASS(TMSettingForm)

 public:
  explicit TMSettingForm(TComponent* owner);
};

extern TMSettingForm* MSettingForm;
