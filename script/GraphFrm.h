// The graph window: a bitmap that scripts draw on, with the current pen and
// brush colours. Created once at start-up; the picture and both colours last
// across script runs.
#pragma once

#include "vcl/Vcl.h"

class TGraphForm : public TForm {
  VCL_CLASS(TGraphForm)

 public:
  explicit TGraphForm(TComponent* owner);

  TScrollBox* ScrollBox1;
  TImage* Image;
  TStatusBar* StatusBar1;
  TSaveDialog* SaveImageDlg;
  TMainMenu* Menu;
  TMenuItem* mnFile;
  TMenuItem* mnSave;
  TMenuItem* mnClose;
  TMenuItem* mnEdit;
  TMenuItem* mnCopy;

  TColor PenColor = clBlack;
  TColor BrushColor = clWhite;

  // Largest picture side; SetImageSize refuses sizes outside 1 .. this.
  static constexpr int MaxImageSide = 4096;
  // Sizes the image and its bitmap and clears; false (nothing changed) for
  // a side outside 1 .. MaxImageSide.
  bool SetImageSize(int width, int height);
  // White picture; the brush keeps BrushColor afterwards.
  void Clear();
  // The colour of a colour name (case ignored), -1 for any other name.
  static TColor ColorFromName(const AnsiString& name);
  // Store the colour unless it is -1 (no colour).
  void SetPenColor(TColor color);
  void SetBrushColor(TColor color);

  // Drawing, in bitmap pixels from the top left. Figure sizes are added in
  // 64 bits, so any int arguments draw what of the figure is visible.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Circle(int x, int y, int r, bool fill);
  void Box(int x, int y, int w, int h, bool fill);
  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear,
  // 6 inside-frame; any other value keeps the style.
  void SetLineStyle(int style);
  void SetLineWidth(int width);
  void TextOut(int x, int y, const AnsiString& text);

  // The canvas of the image's bitmap, which all drawing goes to.
  TCanvas* ImageCanvas() const { return canvas_; }
  TBitmap* Bitmap() { return Image->Picture()->Bitmap(); }

  void FormCreate(TObject* Sender);
  void mnSaveClick(TObject* Sender);
  void mnCopyClick(TObject* Sender);
  void mnCloseClick(TObject* Sender);

 private:
  TCanvas* canvas_ = nullptr;
};

extern TGraphForm* GraphForm;
