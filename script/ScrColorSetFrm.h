// The script editor colours: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TColorSettingForm : public TForm {
  VCL_CLASS(TColorSettingForm)

 public:
  explicit TColorSettingForm(TComponent* owner);
};

extern TColorSettingForm* ColorSettingForm;
