#include "app/ShortCutFrm.h"

TShortCutForm* ShortCutForm = nullptr;

TShortCutForm::TShortCutForm(TComponent* owner) : TForm(owner) {
  SetName("ShortCutForm");
  SetCaption(win32::Utf8ToAnsi("ショートカットキーの編集"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 380, 380);
}
