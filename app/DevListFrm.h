// The supported-device list: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TDevListForm : public TForm {
  VCL_CLASS(TDevListForm)

 public:
  explicit TDevListForm(TComponent* owner);
};

extern TDevListForm* DevListForm;
