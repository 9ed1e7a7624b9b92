// The serial number confirmation: the window, created once at start-up. No
// command opens it: a question before each number would stall the ten
// slots of a gang Program.
#pragma once

#include "vcl/Vcl.h"

class TSerialConfForm : public TForm {
  VCL_CLASS(TSerialConfForm)

 public:
  explicit TSerialConfForm(TComponent* owner);
  ~TSerialConfForm() override;

  TLabel* Label1;
  TCheckBox* chConfirm;
  TButton* YesBtn;
  TButton* noBtn;
};

extern TSerialConfForm* SerialConfForm;
