#include "app/CancelFrm.h"

#include "app/MWriteFrm.h"

TCancelForm* CancelForm = nullptr;
std::atomic<bool> TCancelForm::CancelRequest{false};

TCancelForm::TCancelForm(TComponent* owner) : TForm(owner) {
  SetName("CancelForm");
  SetCaption(win32::Utf8ToAnsi("キャンセル"));
  SetBorderStyle(bsToolWindow);
  SetBorderIcons(TBorderIcons{});
  SetFormStyle(fsStayOnTop);
  SetPosition(poOwnerFormCenter);
  SetBounds(0, 0, 180, 80);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alClient);
  Panel1->SetCaption("");
  CancelBtn = new TBitBtn(this);
  CancelBtn->SetName("CancelBtn");
  CancelBtn->SetParent(Panel1);
  CancelBtn->SetBounds(40, 12, 92, 28);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->OnClick = Bind(this, &TCancelForm::CancelBtnClick);
  OnShow = Bind(this, &TCancelForm::FormShow);
}

void TCancelForm::FormShow(TObject*) { CancelRequest = false; }

void TCancelForm::RequestCancel() {
  // A running gang operation's log ends with the cancel.
  if (MWriteForm) MWriteForm->OpenLog(false);
  CancelRequest = true;
}

void TCancelForm::CancelBtnClick(TObject*) {
  RequestCancel();
  Close();
}

void TCancelForm::Dispatch(TMessage& message) {
  if (message.Msg == win32::WM_CLOSE) {
    RequestCancel();
    message.Result = 0;
    return;
  }
  TForm::Dispatch(message);
}

TCancelForm::~TCancelForm() {
  if (CancelForm == this) CancelForm = nullptr;
}
