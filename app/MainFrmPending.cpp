// Commands and handlers of the main window whose work belongs to units that
// are still to come (device selection, operations, grid, macros, printing,
// language files, options, help). Each is bound to its component already;
// its unit replaces the body here.
#include <algorithm>

#include "app/MainFrm.h"

void TMainForm::cbVoltageChange(TObject*) {}

void TMainForm::cbVoltageDrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState) {
  // The chip's own supply in black, the others in red.
  auto* combo = static_cast<TComboBox*>(Control);
  TCanvas* canvas = combo->Canvas();
  canvas->Font()->SetColor(Index == VoltageIndex ? clBlack : clRed);
  canvas->FillRect(Rect);
  if (Index >= 0 && Index < combo->Items()->Count()) canvas->TextOut(Rect.Left, Rect.Top, combo->Items()->Get(Index));
}

void TMainForm::StatusBarDrawPanel(TStatusBar*, TStatusPanel* Panel, const TRect& Rect) {
  if (Panel->Index() != 3 || !Recording) return;
  TCanvas* canvas = StatusBar->Canvas();
  canvas->Brush()->SetColor(clMaroon);
  canvas->FillRect(Rect);
  canvas->Font()->SetColor(clWhite);
  canvas->TextRect(TRect(Rect.Left + 2, Rect.Top + 1, Rect.Right - 2, Rect.Bottom - 1), Rect.Left + 2, Rect.Top + 1,
                   "*REC*");
  canvas->Font()->SetColor(clBlack);
}
