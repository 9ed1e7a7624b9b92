#include "app/OptionFrm.h"

TOptionForm* OptionForm = nullptr;

TOptionForm::TOptionForm(TComponent* owner) : TForm(owner) {
  SetName("OptionForm");
  SetCaption(win32::Utf8ToAnsi("Option Setting"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 420, 400);
}
