/*
 * Creates the resizable, empty script graph window with its caption and size.
 */
#include "app/GraphFrm.h"

TGraphForm* GraphForm = nullptr;

TGraphForm::TGraphForm(TComponent* owner) : TForm(owner) {
  SetName("GraphForm");
  SetCaption(win32::Utf8ToAnsi("Graphic Window"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 333, 277);
}
