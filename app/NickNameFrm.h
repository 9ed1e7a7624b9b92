// The adapter nicknames: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TNickNameForm : public TForm {
  VCL_CLASS(TNickNameForm)

 public:
  explicit TNickNameForm(TComponent* owner);
};

extern TNickNameForm* NickNameForm;
