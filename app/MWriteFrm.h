// The mass-production window: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TMWriteForm : public TForm {
  VCL_CLASS(TMWriteForm)

 public:
  explicit TMWriteForm(TComponent* owner);

  // Opens or closes the mass-production log "LogFile.log".
  void OpenLog(bool open);
};

extern TMWriteForm* MWriteForm;
