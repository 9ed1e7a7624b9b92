// The mass-production window: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TMWriteForm : public TForm {
  VCL_CLASS(TMWriteForm)

 public:
  explicit TMWriteForm(TComponent* owner);
};

extern TMWriteForm* MWriteForm;
