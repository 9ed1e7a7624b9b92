// The cancel window of a running operation, with the program's one cancel
// request.
#pragma once

#include <atomic>

#include "vcl/Vcl.h"

class TCancelForm : public TForm {
  VCL_CLASS(TCancelForm)

 public:
  explicit TCancelForm(TComponent* owner);
  // The global pointer forgets a window that is gone: the main window,
  // destroyed last, still releases its buffers.
  ~TCancelForm() override;

  TPanel* Panel1;
  TBitBtn* CancelBtn;

  // The program's one cancel request: set by the Cancel button on the GUI
  // thread, read by the worker threads between chunks.
  static std::atomic<bool> CancelRequest;

  void FormShow(TObject* Sender);
  void CancelBtnClick(TObject* Sender);

 protected:
  // A close by the window system is a cancel: the window stays, as it is
  // the only way to stop the running operation.
  void Dispatch(TMessage& message) override;

 private:
  void RequestCancel();
};

extern TCancelForm* CancelForm;
