#include "app/NickNameFrm.h"

TNickNameForm* NickNameForm = nullptr;

TNickNameForm::TNickNameForm(TComponent* owner) : TForm(owner) {
  SetName("NickNameForm");
  SetCaption(win32::Utf8ToAnsi("Qel-20 ニックネーム作成"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 330);
}
