#include "app/MsgFrm.h"

TMsgForm* MsgForm = nullptr;

TMsgForm::TMsgForm(TComponent* owner) : TForm(owner) {
  SetName("MsgForm");
  SetCaption(win32::Utf8ToAnsi("Message"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 170);
}
