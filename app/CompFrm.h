// The compare window after a verify error: while it is open the grid marks
// the differences between the edit data and the device data and shows
// either of them; the main window's File menu, tool bars and editing are
// locked.
#pragma once

#include "vcl/Vcl.h"

class TCompForm : public TForm {
  VCL_CLASS(TCompForm)

 public:
  explicit TCompForm(TComponent* owner);
  // The global pointer forgets a window that is gone: the main window,
  // destroyed last, still releases its buffers.
  ~TCompForm() override;

  TRadioGroup* BufCntrl;
  TButton* OkBtn;

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void BufCntrlClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);
};

extern TCompForm* CompForm;
