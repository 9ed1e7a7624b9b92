// The protect register: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TSecureForm : public TForm {
  VCL_CLASS(TSecureForm)

 public:
  explicit TSecureForm(TComponent* owner);
};

extern TSecureForm* SecureForm;
