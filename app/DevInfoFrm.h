// The device information: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TDevInfoForm : public TForm {
  VCL_CLASS(TDevInfoForm)

 public:
  explicit TDevInfoForm(TComponent* owner);
};

extern TDevInfoForm* DevInfoForm;
