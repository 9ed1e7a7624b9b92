// The print preview: the hex dump of the edit buffer in a read-only text
// control, which shows it, prints it or saves it as the ".txt" file.
#pragma once

#include "vcl/Vcl.h"

class TPreviewForm : public TForm {
  VCL_CLASS(TPreviewForm)

 public:
  explicit TPreviewForm(TComponent* owner);
  ~TPreviewForm() override;

  TPanel* Panel1;
  TBitBtn* PrintBtn;
  TBitBtn* CloseBtn;
  TStatusBar* StatusBar1;
  TRichEdit* RichEdit;
  TPrintDialog* PrintDialog;

  // The print dialog, then the text on the chosen printer; a printer that
  // fails shows PF_msg_Print.
  void PrintBtnClick(TObject* Sender);
  void CloseBtnClick(TObject* Sender);
};

extern TPreviewForm* PreviewForm;

// The dump of size bytes: firstLine, then one line per 16 units (bytes, or
// 16-bit words in memory order, first byte low), lines ended by CR LF. A
// partial last line is dumped too.
AnsiString DumpText(const unsigned char* data, int size, bool wordMode, const AnsiString& firstLine);

// The main window's buffer dump (its data mode, status panel 0 as the first
// line) into the form's text control, in one piece.
void BuildDumpText(TPreviewForm* form);
