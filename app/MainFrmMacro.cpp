// The main window's side of the script window: showing it from the Tool menu.
#include "app/MainFrm.h"
#include "script/ScrFrm.h"

void TMainForm::mnScrEditClick(TObject*) {
  if (!ScrForm) return;
  if (!mnScrEdit->Checked()) {
    mnScrEdit->SetChecked(true);
    ScrForm->Show();
  } else {
    mnScrEdit->SetChecked(false);
    ScrForm->Hide();
  }
}
