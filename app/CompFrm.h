// The compare window after a verify error: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TCompForm : public TForm {
  VCL_CLASS(TCompForm)

 public:
  explicit TCompForm(TComponent* owner);
};

extern TCompForm* CompForm;
