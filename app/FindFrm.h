// The buffer search: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TFindForm : public TForm {
  VCL_CLASS(TFindForm)

 public:
  explicit TFindForm(TComponent* owner);
};

extern TFindForm* FindForm;
