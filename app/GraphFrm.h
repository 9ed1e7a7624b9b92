// The script graph window: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TGraphForm : public TForm {
  VCL_CLASS(TGraphForm)

 public:
  explicit TGraphForm(TComponent* owner);
};

extern TGraphForm* GraphForm;
