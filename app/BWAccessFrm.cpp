#include "app/BWAccessFrm.h"

TbwAccessForm* bwAccessForm = nullptr;

TbwAccessForm::TbwAccessForm(TComponent* owner) : TForm(owner) {
  SetName("bwAccessForm");
  SetCaption(win32::Utf8ToAnsi("Byte/Wordアクセス"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 330, 230);
}
