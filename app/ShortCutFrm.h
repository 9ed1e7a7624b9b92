// The shortcut editor: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TShortCutForm : public TForm {
  VCL_CLASS(TShortCutForm)

 public:
  explicit TShortCutForm(TComponent* owner);
};

extern TShortCutForm* ShortCutForm;
