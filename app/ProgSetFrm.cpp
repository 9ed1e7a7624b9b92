#include "app/ProgSetFrm.h"

TProgSetForm* ProgSetForm = nullptr;

TProgSetForm::TProgSetForm(TComponent* owner) : TForm(owner) {
  SetName("ProgSetForm");
  SetCaption(win32::Utf8ToAnsi("プログラム設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 520, 440);
}
