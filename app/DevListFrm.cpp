#include "app/DevListFrm.h"

TDevListForm* DevListForm = nullptr;

TDevListForm::TDevListForm(TComponent* owner) : TForm(owner) {
  SetName("DevListForm");
  SetCaption(win32::Utf8ToAnsi("Device List"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 663, 719);
}
