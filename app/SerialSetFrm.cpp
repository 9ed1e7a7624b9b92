#include "app/SerialSetFrm.h"

TSerialSetForm* SerialSetForm = nullptr;

TSerialSetForm::TSerialSetForm(TComponent* owner) : TForm(owner) {
  SetName("SerialSetForm");
  SetCaption(win32::Utf8ToAnsi("シリアル番号設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 460, 400);
}
