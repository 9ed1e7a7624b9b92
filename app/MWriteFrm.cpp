#include "app/MWriteFrm.h"

TMWriteForm* MWriteForm = nullptr;

TMWriteForm::TMWriteForm(TComponent* owner) : TForm(owner) {
  SetName("MWriteForm");
  SetCaption(win32::Utf8ToAnsi("ギャングプログラマ"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 620, 460);
}

// The log comes with the mass-production operations.
void TMWriteForm::OpenLog(bool) {}
