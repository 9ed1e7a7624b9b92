#include "app/AreaFrm.h"

TAreaForm* AreaForm = nullptr;

TAreaForm::TAreaForm(TComponent* owner) : TForm(owner) {
  SetName("AreaForm");
  SetCaption(win32::Utf8ToAnsi("領域を指定したアクセス"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 330, 210);
}
