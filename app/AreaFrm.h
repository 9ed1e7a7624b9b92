// The range access: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TAreaForm : public TForm {
  VCL_CLASS(TAreaForm)

 public:
  explicit TAreaForm(TComponent* owner);
};

extern TAreaForm* AreaForm;
