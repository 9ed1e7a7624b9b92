/*
 * Builds the graph window as named components and keeps the canvas of its image's bitmap, which
 * every drawing call writes to. The constructor only lays out the menu, status bar, scroll box,
 * image and save dialog. The canvas pointer, both colours and the first clear are set in
 * FormCreate, which is bound to OnCreate, so no drawing call may come before the window has been
 * created. Colour names resolve through one fixed table, and each figure call loads the stored pen
 * or brush colour into the canvas just before it draws.
 */
#include "script/GraphFrm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <utility>

// The single graph window, null until it is created; the graphics library tests it before each
// drawing function.
TGraphForm* GraphForm = nullptr;

namespace {

// Converts the UTF-8 menu captions written in this file to the ANSI text the components take.
AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// Sets a component's name and hands back the same pointer, so each component is created, named and
// stored in one statement.
template <class T>
T* Named(T* component, const char* name) {
  component->SetName(name);
  return component;
}

struct NamedColor {
  const char* name;
  TColor color;
};

// System colours first, then the others alphabetically; the first match wins.
constexpr NamedColor kColors[] = {
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clAqua", clAqua},
    {"clBlack", clBlack},
    {"clBlue", clBlue},
    {"clCream", 0xF0FBFF},
    {"clDkGray", 0x808080},
    {"clFuchsia", clFuchsia},
    {"clGray", clGray},
    {"clGreen", clGreen},
    {"clLime", clLime},
    {"clLtGray", 0xC0C0C0},
    {"clMaroon", clMaroon},
    {"clMedGray", 0xA4A0A0},
    {"clMoneyGreen", 0xC0DCC0},
    {"clNavy", clNavy},
    {"clOlive", clOlive},
    {"clPurple", clPurple},
    {"clRed", clRed},
    {"clSilver", clSilver},
    {"clSkyBlue", 0xF0CAA6},
    {"clTeal", clTeal},
    {"clWhite", clWhite},
    {"clYellow", clYellow},
};
// The colour table holds 44 entries, so adding or removing one must change this count too.
static_assert(sizeof kColors / sizeof kColors[0] == 44);

// ColorFromName returns this for an unknown name, and SetPenColor and SetBrushColor ignore it, so
// an unknown name leaves the colour as it was.
constexpr TColor kNoColor = -1;

}  // namespace

TGraphForm::TGraphForm(TComponent* owner) : TForm(owner) {
  SetName("GraphForm");
  SetCaption("Graphic Window");
  SetBorderStyle(bsSizeable);

  Menu = Named(new TMainMenu(this), "Menu");
  auto item = [this](TMenuItem* parent, const char* name, const char* caption, TNotifyEvent onClick,
                     const char* shortcut = nullptr) {
    // Every item is owned by this form and takes its caption through J; a null handler gives a
    // plain submenu such as the File or Edit menu.
    return AddMenuItem(this, parent, name, J(caption), std::move(onClick), shortcut);
  };
  mnFile = item(Menu->Items(), "mnFile", "ファイル(&F)", nullptr);
  mnSave = item(mnFile, "mnSave", "ファイルに保存(&S)", Bind(this, &TGraphForm::mnSaveClick));
  mnClose = item(mnFile, "mnClose", "ウィンドウを閉じる(&C)", Bind(this, &TGraphForm::mnCloseClick));
  mnEdit = item(Menu->Items(), "mnEdit", "編集(&E)", nullptr);
  mnCopy = item(mnEdit, "mnCopy", "クリップボードにコピー(&C)", Bind(this, &TGraphForm::mnCopyClick), "Ctrl+C");
  SetMenu(Menu);
  // The size includes the menu bar.
  SetBounds(0, 0, 333, 277);

  StatusBar1 = Named(new TStatusBar(this), "StatusBar1");
  StatusBar1->SetParent(this);

  ScrollBox1 = Named(new TScrollBox(this), "ScrollBox1");
  ScrollBox1->SetParent(this);
  ScrollBox1->SetAlign(alClient);

  Image = Named(new TImage(this), "Image");
  Image->SetParent(ScrollBox1);
  Image->SetBounds(0, 0, 320, 200);

  // The picture save dialog's own filter: the picture formats it knows.
  SaveImageDlg = Named(new TSaveDialog(this), "SaveImageDlg");
  SaveImageDlg->SetFilter(
      "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
      "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");

  OnCreate = Bind(this, &TGraphForm::FormCreate);
}

// Sizes the bitmap to the image (320 by 200 from the constructor) and clears it; canvas_ stays
// null until this runs.
void TGraphForm::FormCreate(TObject*) {
  PenColor = clBlack;
  BrushColor = clWhite;
  TBitmap* bmp = Bitmap();
  canvas_ = bmp->Canvas();
  bmp->SetSize(Image->Width(), Image->Height());
  Clear();
}

bool TGraphForm::SetImageSize(int width, int height) {
  // Example: 5000 by 100 fails the side check and returns false before the image or the bitmap is
  // touched.
  if (width < 1 || height < 1 || width > MaxImageSide || height > MaxImageSide) return false;
  Image->SetBounds(Image->Left(), Image->Top(), width, height);
  Bitmap()->SetSize(width, height);
  Clear();
  return true;
}

void TGraphForm::Clear() {
  TBitmap* bmp = Bitmap();
  // A solid white brush fills the whole bitmap, also after a hollow circle has left the brush
  // clear; the stored brush colour is put back at the end.
  canvas_->Brush()->SetStyle(bsSolid);
  canvas_->Brush()->SetColor(clWhite);
  canvas_->Pen()->SetColor(PenColor);
  canvas_->FillRect(TRect(0, 0, bmp->Width(), bmp->Height()));
  canvas_->Brush()->SetColor(BrushColor);
}

TColor TGraphForm::ColorFromName(const AnsiString& name) {
  // A linear search over the 44 names with case ignored, so CLRED gives clRed.
  for (const NamedColor& c : kColors)
    if (AnsiSameText(name, c.name)) return c.color;
  return kNoColor;
}

void TGraphForm::SetPenColor(TColor color) {
  if (color != kNoColor) PenColor = color;
}

void TGraphForm::SetBrushColor(TColor color) {
  if (color != kNoColor) BrushColor = color;
}

void TGraphForm::MoveTo(int x, int y) { canvas_->MoveTo(x, y); }

void TGraphForm::LineTo(int x, int y) {
  // SetPenColor only stores the colour, so it is loaded here on each call to apply a colour
  // changed since the last figure.
  canvas_->Pen()->SetColor(PenColor);
  canvas_->LineTo(x, y);
}

void TGraphForm::Circle(int x, int y, int r, bool fill) {
  if (fill) {
    canvas_->Brush()->SetStyle(bsSolid);
    canvas_->Brush()->SetColor(BrushColor);
  } else {
    canvas_->Brush()->SetStyle(bsClear);
  }
  canvas_->Pen()->SetColor(PenColor);
  // Widened first: with x = 2147483647 and r = 10, x + r would overflow int but is 2147483657
  // here.
  const std::int64_t cx = x, cy = y, cr = r;
  canvas_->Ellipse(cx - cr, cy - cr, cx + cr, cy + cr);
}

void TGraphForm::Box(int x, int y, int w, int h, bool fill) {
  // A box of negative size lies on the other side of its corner.
  std::int64_t l = x, t = y, r = l + w, b = t + h;
  // Example: x = 10 and w = -4 give l = 10 and r = 6, which are swapped to 6 .. 10.
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  if (fill) {
    // A filled box is drawn by FillRect with the brush colour alone, with no pen outline.
    canvas_->Brush()->SetColor(BrushColor);
    canvas_->FillRect(l, t, r, b);
  } else {
    canvas_->Pen()->SetColor(PenColor);
    canvas_->Rectangle(l, t, r, b);
  }
}

void TGraphForm::SetLineStyle(int style) {
  static constexpr TPenStyle kStyles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
  if (style >= 0 && style < static_cast<int>(sizeof kStyles / sizeof kStyles[0])) canvas_->Pen()->SetStyle(kStyles[style]);
}

void TGraphForm::SetLineWidth(int width) { canvas_->Pen()->SetWidth(width); }

void TGraphForm::TextOut(int x, int y, const AnsiString& text) { canvas_->TextOut(x, y, text); }

void TGraphForm::mnSaveClick(TObject*) {
  if (!SaveImageDlg->Execute()) return;
  Image->Picture()->SaveToFile(SaveImageDlg->FileName());
}

void TGraphForm::mnCopyClick(TObject*) {
  // The bitmap goes to the clipboard as an image; with no clipboard object nothing happens.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(Bitmap()->Image());
}

// Closing from the menu only hides the window, so the picture and colours stay for the next
// ShowGraph.
void TGraphForm::mnCloseClick(TObject*) { Hide(); }
