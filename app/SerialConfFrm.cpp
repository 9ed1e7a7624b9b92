/*
 * Builds a yes-or-no confirmation dialog with one checkbox. The Yes button, or Enter, closes it
 * modally with mrYes; the No button, or Escape, closes it with mrNo.
 */
#include "app/SerialConfFrm.h"

TSerialConfForm* SerialConfForm = nullptr;

TSerialConfForm::TSerialConfForm(TComponent* owner) : TForm(owner) {
  SetName("SerialConfForm");
  SetCaption(win32::Utf8ToAnsi("シリアル番号の書き込み"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 420, 150);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(16, 16, 390, 13);
  Label1->SetCaption(win32::Utf8ToAnsi("シリアル番号を書き込みます。データは変更されますが、よろしいですか？"));

  chConfirm = new TCheckBox(this);
  chConfirm->SetName("chConfirm");
  chConfirm->SetParent(this);
  chConfirm->SetBounds(16, 44, 300, 17);
  chConfirm->SetCaption(win32::Utf8ToAnsi("次回からこのメッセージを表示しない"));
  // The checkbox starts checked each time the window is created; the dialog itself never reads it.
  chConfirm->SetChecked(true);

  YesBtn = new TButton(this);
  YesBtn->SetName("YesBtn");
  YesBtn->SetParent(this);
  YesBtn->SetBounds(228, 80, 80, 25);
  YesBtn->SetCaption(win32::Utf8ToAnsi("はい"));
  YesBtn->SetModalResult(mrYes);
  YesBtn->SetDefault(true);

  noBtn = new TButton(this);
  noBtn->SetName("noBtn");
  noBtn->SetParent(this);
  noBtn->SetBounds(316, 80, 80, 25);
  noBtn->SetCaption(win32::Utf8ToAnsi("いいえ"));
  noBtn->SetModalResult(mrNo);
  noBtn->SetCancel(true);
}

// Clears the global pointer only when it still names this window, so another registered instance
// is left alone.
TSerialConfForm::~TSerialConfForm() {
  if (SerialConfForm == this) SerialConfForm = nullptr;
}
