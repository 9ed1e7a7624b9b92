#include "script/ScrColorSetFrm.h"

TColorSettingForm* ColorSettingForm = nullptr;

TColorSettingForm::TColorSettingForm(TComponent* owner) : TForm(owner) {
  SetName("ColorSettingForm");
  SetCaption(win32::Utf8ToAnsi("Color Setting"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 300);
}
