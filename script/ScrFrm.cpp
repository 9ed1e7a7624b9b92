#include "script/ScrFrm.h"

TScrForm* ScrForm = nullptr;

TScrForm::TScrForm(TComponent* owner) : TForm(owner) {
  SetName("ScrForm");
  SetCaption(win32::Utf8ToAnsi("スクリプト"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 640, 520);
}
