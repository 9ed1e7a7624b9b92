#include "app/SerialConfFrm.h"

TSerialConfForm* SerialConfForm = nullptr;

TSerialConfForm::TSerialConfForm(TComponent* owner) : TForm(owner) {
  SetName("SerialConfForm");
  SetCaption(win32::Utf8ToAnsi("シリアル番号の書き込み"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 150);
}
