#include "app/CancelFrm.h"

TCancelForm* CancelForm = nullptr;

TCancelForm::TCancelForm(TComponent* owner) : TForm(owner) {
  SetName("CancelForm");
  SetCaption(win32::Utf8ToAnsi("キャンセル"));
  SetBorderStyle(bsToolWindow);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 180, 80);
}
