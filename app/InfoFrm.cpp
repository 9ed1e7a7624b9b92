/*
 * Builds the about box in code: four raised caption panels on the left, each with a lowered value
 * panel beside it, an OK button, a drawn 48-pixel logo and a wrapped label under the logo. The
 * value panels start empty, and nothing in this file fills them. Double-clicking the language
 * value panel calls the main window's language-file creation.
 */
#include "app/InfoFrm.h"

#include <QPainter>

#include "app/MainFrm.h"

TInfoForm* InfoForm = nullptr;

namespace {

// The logo: a chip with its pins and the program's initial.
void DrawLogo(TBitmap* bmp) {
  // The painter draws into the bitmap's image, so the size has to be set before the QPainter is
  // created.
  bmp->SetSize(48, 48);
  QPainter p(&bmp->Image());
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(0, 0, 48, 48, QColor(0xF0, 0xF0, 0xF0));
  p.setPen(QColor(0x50, 0x50, 0x50));
  p.setBrush(QColor(0xB0, 0xB0, 0xB0));
  // Four pins on each side start at y=10 and are spaced 8 pixels apart (10, 18, 26, 34), just
  // outside the body that spans x 10 to 38.
  for (int i = 0; i < 4; ++i) {
    p.drawRect(4, 10 + i * 8, 6, 3);
    p.drawRect(38, 10 + i * 8, 6, 3);
  }
  p.setBrush(QColor(0x20, 0x30, 0x60));
  p.drawRoundedRect(10, 6, 28, 36, 3, 3);
  p.setPen(Qt::white);
  QFont f("DejaVu Sans");
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  // The initial is centred in the same rectangle as the rounded body.
  p.drawText(QRect(10, 6, 28, 36), Qt::AlignCenter, "K");
}

}  // namespace

TInfoForm::TInfoForm(TComponent* owner) : TForm(owner) {
  SetName("InfoForm");
  SetCaption("Information");
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{});
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 386, 130);

  // Every panel is 21 pixels high. Rows step down by 24 from top 4; captions sit at left 64 with
  // width 150, values at left 216 with width 90.
  auto panel = [this](const char* name, const char* caption, int left, int top, int width, TBevelCut bevel) {
    auto* p = new TPanel(this);
    p->SetName(name);
    p->SetParent(this);
    p->SetBounds(left, top, width, 21);
    p->SetCaption(caption);
    p->SetBevelOuter(bevel);
    return p;
  };
  Panel1 = panel("Panel1", "Kaltover20  Version", 64, 4, 150, bvRaised);
  Panel2 = panel("Panel2", "Current DLL Version", 64, 28, 150, bvRaised);
  Panel3 = panel("Panel3", "Current Firmware Version", 64, 52, 150, bvRaised);
  Panel4 = panel("Panel4", "Display Language", 64, 76, 150, bvRaised);
  AppVersion = panel("AppVersion", "", 216, 4, 90, bvLowered);
  DllVersion = panel("DllVersion", "", 216, 28, 90, bvLowered);
  FrmVersion = panel("FrmVersion", "", 216, 52, 90, bvLowered);
  DisplayLanguage = panel("DisplayLanguage", "", 216, 76, 90, bvLowered);
  DisplayLanguage->OnDblClick = Bind(this, &TInfoForm::DisplayLanguageDblClick);

  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetBounds(312, 72, 62, 25);

  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetBounds(8, 8, 48, 48);
  DrawLogo(Image1->Picture()->Bitmap());

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetCaption("Kaltover Devices");
  Label1->SetBounds(4, 64, 58, 13);
  Label1->SetWordWrap(true);
  // The bounds are set again after word wrap is turned on, ending at a height of 30 so the wrapped
  // caption has room for more lines.
  Label1->SetBounds(4, 64, 58, 30);
}

void TInfoForm::DisplayLanguageDblClick(TObject*) {
  // Does nothing when there is no main window; the handler is passed a null sender.
  if (MainForm) MainForm->mnCreateLangFileClick(nullptr);
}
