// The operator options: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TOptionForm : public TForm {
  VCL_CLASS(TOptionForm)

 public:
  explicit TOptionForm(TComponent* owner);
};

extern TOptionForm* OptionForm;
