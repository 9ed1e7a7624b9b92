// The firmware update: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TFirmUpdateForm : public TForm {
  VCL_CLASS(TFirmUpdateForm)

 public:
  explicit TFirmUpdateForm(TComponent* owner);
};

extern TFirmUpdateForm* FirmUpdateForm;
