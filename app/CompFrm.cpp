#include "app/CompFrm.h"

TCompForm* CompForm = nullptr;

TCompForm::TCompForm(TComponent* owner) : TForm(owner) {
  SetName("CompForm");
  SetCaption(win32::Utf8ToAnsi("エラーデータ表示"));
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 240, 130);
}
