// The large message window: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TMsgForm : public TForm {
  VCL_CLASS(TMsgForm)

 public:
  explicit TMsgForm(TComponent* owner);
};

extern TMsgForm* MsgForm;
