// The cancel window of a running operation: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TCancelForm : public TForm {
  VCL_CLASS(TCancelForm)

 public:
  explicit TCancelForm(TComponent* owner);
};

extern TCancelForm* CancelForm;
