#include "script/ValueFrm.h"

TValueForm* ValueForm = nullptr;

TValueForm::TValueForm(TComponent* owner) : TForm(owner) {
  SetName("ValueForm");
  SetCaption(win32::Utf8ToAnsi("変数一覧"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 295, 387);
}
