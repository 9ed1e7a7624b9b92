#include "app/MSettingFrm.h"

TMSettingForm* MSettingForm = nullptr;

TMSettingForm::TMSettingForm(TComponent* owner) : TForm(owner) {
  SetName("MSettingForm");
  SetCaption(win32::Utf8ToAnsi("マクロボタンの設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 480, 430);
}
