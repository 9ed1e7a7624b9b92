#include "app/SecureFrm.h"

TSecureForm* SecureForm = nullptr;

TSecureForm::TSecureForm(TComponent* owner) : TForm(owner) {
  SetName("SecureForm");
  SetCaption(win32::Utf8ToAnsi("プロテクトレジスタの編集"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 330, 230);
}
