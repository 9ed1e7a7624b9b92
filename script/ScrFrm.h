// The script editor and debugger: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TScrForm : public TForm {
  VCL_CLASS(TScrForm)

 public:
  explicit TScrForm(TComponent* owner);
};

extern TScrForm* ScrForm;
