// The script variable list: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TValueForm : public TForm {
  VCL_CLASS(TValueForm)

 public:
  explicit TValueForm(TComponent* owner);
};

extern TValueForm* ValueForm;
