// The script variable list: the window, created once at start-up. It keeps
// nothing of its own and reads the engine's variable store when refreshed.
#pragma once

#include "vcl/Vcl.h"

class TValueForm : public TForm {
  VCL_CLASS(TValueForm)

 public:
  explicit TValueForm(TComponent* owner);

  TMemo* Memo;

  // One line per variable in creation order: name, TAB, stored value text.
  void ShowVariables();
  void FormClose(TObject* Sender, TCloseAction& Action);
};

extern TValueForm* ValueForm;
