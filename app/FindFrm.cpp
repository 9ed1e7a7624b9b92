#include "app/FindFrm.h"

TFindForm* FindForm = nullptr;

TFindForm::TFindForm(TComponent* owner) : TForm(owner) {
  SetName("FindForm");
  SetCaption(win32::Utf8ToAnsi("検索"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 170);
}
