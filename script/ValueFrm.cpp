/*
 * Shows a resizable, read-only window of the script variables, one "name<TAB>value" line each.
 * `ShowVariables` refills it from the engine's variable table. Closing the window turns off
 * `ScrForm`'s automatic showing of variables.
 */
#include "script/ValueFrm.h"

#include "script/ScrFrm.h"
#include "script/Scriptunit.h"

TValueForm* ValueForm = nullptr;

TValueForm::TValueForm(TComponent* owner) : TForm(owner) {
  SetName("ValueForm");
  SetCaption(win32::Utf8ToAnsi("変数一覧"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 295, 387);
  Memo = new TMemo(this);
  Memo->SetName("Memo");
  Memo->SetParent(this);
  Memo->SetAlign(alClient);
  Memo->SetReadOnly(true);
  Memo->SetScrollBars(ssVertical);
  Memo->SetWordWrap(false);
  OnClose = Bind(this, &TValueForm::FormClose);
}

void TValueForm::ShowVariables() {
  // The stored texts as they stand: evaluating a name would read a variable
  // called "true" as the constant.
  const VControl& vars = TheScrEng.Equation.Vars;
  AnsiString text;
  for (int i = 0; i < vars.Count(); ++i) {
    // Lines are joined by CR LF with none after the last.
    if (i) text += "\r\n";
    text += vars.Names().Ref(i);
    text += '\t';
    text += vars.Values().Ref(i);
  }
  Memo->SetText(text);
}

void TValueForm::FormClose(TObject*, TCloseAction&) {
  if (ScrForm) ScrForm->AutoShowVariables = false;
}
