// The serial number settings: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TSerialSetForm : public TForm {
  VCL_CLASS(TSerialSetForm)

 public:
  explicit TSerialSetForm(TComponent* owner);
};

extern TSerialSetForm* SerialSetForm;
