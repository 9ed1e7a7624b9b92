// The byte and word access: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TbwAccessForm : public TForm {
  VCL_CLASS(TbwAccessForm)

 public:
  explicit TbwAccessForm(TComponent* owner);
};

extern TbwAccessForm* bwAccessForm;
