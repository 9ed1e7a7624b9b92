/*
 * Builds the message dialog in code: a centred bold caption above a default OK button that ends
 * the dialog with mrOk. SetMessage swaps the text and the background colour, and the destructor
 * clears the global MsgForm.
 */
#include "app/MsgFrm.h"

TMsgForm* MsgForm = nullptr;

TMsgForm::TMsgForm(TComponent* owner) : TForm(owner) {
  SetName("MsgForm");
  SetCaption(win32::Utf8ToAnsi("Message"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 360, 170);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetAutoSize(false);
  Label1->SetBounds(8, 16, 336, 40);
  Label1->SetAlignment(taCenter);
  Label1->SetTransparent(true);
  Label1->SetParentFont(false);
  Label1->Font()->SetHeight(-19);
  Label1->Font()->SetStyle(TFontStyles{fsBold});
  Label1->SetCaption("MESSAGE");
  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(110, 76, 132, 44);
  Button1->SetCaption("OK");
  Button1->SetParentFont(false);
  Button1->Font()->SetName("Arial");
  Button1->Font()->SetStyle(TFontStyles{fsBold});
  Button1->SetModalResult(mrOk);
  Button1->SetDefault(true);
}

void TMsgForm::SetMessage(const AnsiString& text, int kind) {
  Label1->SetCaption(text);
  SetColor(kind == 0 ? clBtnFace : kind == 1 ? static_cast<TColor>(0x04B86E) : static_cast<TColor>(0x315CFD));
}

TMsgForm::~TMsgForm() {
  // The global is cleared only while it still points at this window, so a window assigned to it
  // later is kept.
  if (MsgForm == this) MsgForm = nullptr;
}
