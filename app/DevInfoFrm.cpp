#include "app/DevInfoFrm.h"

TDevInfoForm* DevInfoForm = nullptr;

TDevInfoForm::TDevInfoForm(TComponent* owner) : TForm(owner) {
  SetName("DevInfoForm");
  SetCaption(win32::Utf8ToAnsi("デバイス情報"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 422, 238);
}

// The panels come with the window itself.
void TDevInfoForm::FillDeviceInfo() {}
