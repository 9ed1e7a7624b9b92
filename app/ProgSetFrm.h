// The program sequence settings: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TProgSetForm : public TForm {
  VCL_CLASS(TProgSetForm)

 public:
  explicit TProgSetForm(TComponent* owner);
};

extern TProgSetForm* ProgSetForm;
