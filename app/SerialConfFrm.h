// The serial number confirmation: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TSerialConfForm : public TForm {
  VCL_CLASS(TSerialConfForm)

 public:
  explicit TSerialConfForm(TComponent* owner);
};

extern TSerialConfForm* SerialConfForm;
