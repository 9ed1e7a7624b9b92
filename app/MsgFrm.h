// The large message window of the result reports.
#pragma once

#include "vcl/Vcl.h"

class TMsgForm : public TForm {
  VCL_CLASS(TMsgForm)

 public:
  explicit TMsgForm(TComponent* owner);
  // The global pointer forgets a window that is gone: the main window,
  // destroyed last, still releases its buffers.
  ~TMsgForm() override;

  TLabel* Label1;
  TButton* Button1;

  // Kind 0 the neutral colour, 1 green (success), any other red (error).
  void SetMessage(const AnsiString& text, int kind);
};

extern TMsgForm* MsgForm;
