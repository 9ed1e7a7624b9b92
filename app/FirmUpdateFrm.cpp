#include "app/FirmUpdateFrm.h"

TFirmUpdateForm* FirmUpdateForm = nullptr;

TFirmUpdateForm::TFirmUpdateForm(TComponent* owner) : TForm(owner) {
  SetName("FirmUpdateForm");
  SetCaption(win32::Utf8ToAnsi("ファームウェア・アップデート"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 160);
}
