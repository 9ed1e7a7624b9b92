// The print preview: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TPreviewForm : public TForm {
  VCL_CLASS(TPreviewForm)

 public:
  explicit TPreviewForm(TComponent* owner);
};

extern TPreviewForm* PreviewForm;
