/*
 * The colour-setting dialog keeps a working copy of the four token classes' colour and style, the
 * editor background and the editor font, and re-colours a fixed sample script after each change.
 * DoShow fills the copy from TokenColors and the script window. The item list picks which class
 * the check boxes and swatches edit. ShowItem writes that class into the controls, and the click
 * handlers write back into WorkColors and call Recolour. This file only reads TokenColors and
 * never writes it.
 */
#include "script/ScrColorSetFrm.h"

#include <cstdio>

TColorSettingForm* ColorSettingForm = nullptr;

const TColor TColorSettingForm::SwatchColors[16] = {clBlack, clMaroon,  clGreen,  clOlive, clNavy, clPurple,
                                                    clTeal,  clGray,    clSilver, clRed,   clLime, clYellow,
                                                    clBlue,  clFuchsia, clAqua,   clWhite};

namespace {

// What the preview shows: every token class at least once.
const char* const kSampleScript =
    "// sample\r\n"
    "/* block\r\n"
    "   comment */\r\n"
    "i = 0;\r\n"
    "while (i < 10) {\r\n"
    "\tif (i == 5) {\r\n"
    "\t\tPrintf(\"i = %d\\n\", i);\r\n"
    "\t} else {\r\n"
    "\t\tcall sub1;\r\n"
    "\t}\r\n"
    "\ti = i + 1;\r\n"
    "}\r\n";

const char* const kItems[4] = {"Text Color", "Comment Color", "Keyword Color", "Function Color"};

// A caption that stays readable on the swatch.
TColor MarkColor(TColor swatch) {
  // Weights 3, 6 and 1 sum to 10, so luma runs 0..2550 and 1280 is about half. For example, clRed
  // (255,0,0) gives 765 and a white caption, while clYellow (255,255,0) gives 2295 and a black
  // one.
  int luma = GetRValue(swatch) * 3 + GetGValue(swatch) * 6 + GetBValue(swatch);
  return luma < 1280 ? clWhite : clBlack;
}

}  // namespace

TColorSettingForm::TColorSettingForm(TComponent* owner) : TForm(owner) {
  SetName("ColorSettingForm");
  SetCaption(win32::Utf8ToAnsi("Color Setting"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 470, 420);
  // DoShow copies TokenColors again on every show, so edits cancelled earlier never carry over.
  for (int i = 0; i < 4; ++i) WorkColors[i] = TokenColors[i];

  auto panel = [this](const char* name, int x, int y, int w, int h) {
    auto* p = new TPanel(this);
    p->SetName(name);
    p->SetParent(this);
    p->SetBounds(x, y, w, h);
    p->SetBevelOuter(bvLowered);
    p->SetCaption("");
    return p;
  };
  auto button = [this](const char* name, const char* caption, int x, int y, int w) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetBounds(x, y, w, 25);
    b->SetCaption(caption);
    return b;
  };

  FontName = panel("FontName", 8, 8, 190, 25);
  FontSize = panel("FontSize", 202, 8, 50, 25);
  ChgBtn = button("ChgBtn", "Change", 258, 8, 75);
  ChgBtn->OnClick = [this](TObject* s) { ChgBtnClick(s); };
  btnBackColor = button("btnBackColor", "Back Color", 346, 8, 100);
  btnBackColor->OnClick = [this](TObject* s) { btnBackColorClick(s); };

  ItemList = new TListBox(this);
  ItemList->SetName("ItemList");
  ItemList->SetParent(this);
  ItemList->SetBounds(8, 42, 150, 100);
  for (const char* item : kItems) ItemList->Items()->Add(item);
  ItemList->OnClick = [this](TObject* s) { ItemListClick(s); };

  grAttrib = new TGroupBox(this);
  grAttrib->SetName("grAttrib");
  grAttrib->SetParent(this);
  grAttrib->SetBounds(166, 38, 150, 104);
  grAttrib->SetCaption("Text Attribute");
  auto check = [this](const char* name, const char* caption, int y) {
    auto* c = new TCheckBox(this);
    c->SetName(name);
    c->SetParent(grAttrib);
    c->SetBounds(10, y, 130, 19);
    c->SetCaption(caption);
    c->OnClick = [this](TObject* s) { AttribClick(s); };
    return c;
  };
  chBold = check("chBold", "Bold", 18);
  chItalic = check("chItalic", "Italic", 38);
  chUnderline = check("chUnderline", "Underline", 58);
  chStrikeOut = check("chStrikeOut", "StrikeOut", 78);

  // The published Panel fields and swatches_ end up pointing to the same sixteen panels.
  // SwatchClick finds a swatch's colour by its index in swatches_.
  TPanel** named[16] = {&Panel1, &Panel2,  &Panel3,  &Panel4,  &Panel5,  &Panel6,  &Panel7,  &Panel8,
                        &Panel9, &Panel10, &Panel11, &Panel12, &Panel13, &Panel14, &Panel15, &Panel16};
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Panel%d", i + 1);
    // The swatches form four columns 30 px apart and rows 25 px apart. For example, i = 5 lands at
    // x 356, y 67.
    TPanel* p = panel(name, 326 + (i % 4) * 30, 42 + (i / 4) * 25, 28, 23);
    p->SetBevelOuter(bvRaised);
    p->SetColor(SwatchColors[i]);
    p->SetParentFont(false);
    p->Font()->SetColor(MarkColor(SwatchColors[i]));
    p->Font()->SetHeight(-10);
    p->OnClick = [this](TObject* s) { SwatchClick(s); };
    *named[i] = p;
    swatches_[i] = p;
  }

  SrcEdit = new TRichEdit(this);
  SrcEdit->SetName("SrcEdit");
  SrcEdit->SetParent(this);
  SrcEdit->SetBounds(8, 150, 438, 190);
  SrcEdit->SetScrollBars(ssBoth);
  SrcEdit->SetWordWrap(false);
  SrcEdit->SetWantTabs(true);
  SrcEdit->SetText(kSampleScript);
  SrcEdit->SetReadOnly(true);

  btnOK = button("btnOK", "OK", 282, 350, 75);
  btnOK->SetModalResult(mrOk);
  btnOK->SetDefault(true);
  btnCancel = button("btnCancel", "Cancel", 371, 350, 75);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);

  FontDlg = new TFontDialog(this);
  FontDlg->SetName("FontDlg");
  ColorDlg = new TColorDialog(this);
  ColorDlg->SetName("ColorDlg");
}

TColorSettingForm::~TColorSettingForm() {
  if (ColorSettingForm == this) ColorSettingForm = nullptr;
}

void TColorSettingForm::DoShow() {
  // Start from what the script editor shows now.
  for (int i = 0; i < 4; ++i) WorkColors[i] = TokenColors[i];
  // Without a script window or its editor, WorkBackColor and workFont_ keep what they held from
  // the last show or their defaults.
  if (ScrForm && ScrForm->Scr) {
    SrcEdit->SetTabStops(ScrForm->EditorTabStop());
    WorkBackColor = ScrForm->Scr->Color();
    workFont_.Assign(*ScrForm->Scr->Font());
  }
  SrcEdit->SetColor(WorkBackColor);
  if (ScrForm) ScrForm->ApplyEditorFont(SrcEdit, &workFont_);
  ShowFont();
  ItemList->SetItemIndex(0);
  ShowItem();
  Recolour();
  TForm::DoShow();
}

int TColorSettingForm::Item() const {
  int i = ItemList->ItemIndex();
  // When nothing is selected, ItemIndex is -1, which maps to the plain-text class so WorkColors is
  // always indexed in range.
  return i >= 0 && i < 4 ? i : 0;
}

void TColorSettingForm::ShowItem() {
  const TTokenColor& c = WorkColors[Item()];
  // Showing the class's style is no operator's click.
  showing_ = true;
  chBold->SetChecked(c.Style & 0x01);
  chItalic->SetChecked(c.Style & 0x02);
  chUnderline->SetChecked(c.Style & 0x04);
  chStrikeOut->SetChecked(c.Style & 0x08);
  showing_ = false;
  // Only a swatch whose colour equals the class colour exactly is marked. A colour taken from the
  // font dialog that is not one of the sixteen marks none.
  for (int i = 0; i < 16; ++i) swatches_[i]->SetCaption(SwatchColors[i] == c.Color ? "SEL" : "");
}

void TColorSettingForm::ShowFont() {
  FontName->SetCaption(workFont_.Name());
  FontSize->SetCaption(std::to_string(workFont_.Size()));
}

void TColorSettingForm::Recolour() {
  if (ScrForm) ScrForm->ColorizeText(SrcEdit, WorkColors, true);
}

void TColorSettingForm::ItemListClick(TObject*) { ShowItem(); }

void TColorSettingForm::AttribClick(TObject*) {
  if (showing_) return;
  TFontStyles s;
  if (chBold->Checked()) s << fsBold;
  if (chItalic->Checked()) s << fsItalic;
  if (chUnderline->Checked()) s << fsUnderline;
  if (chStrikeOut->Checked()) s << fsStrikeOut;
  WorkColors[Item()].Style = TokenStyleMask(s);
  Recolour();
}

void TColorSettingForm::SwatchClick(TObject* sender) {
  for (int i = 0; i < 16; ++i) {
    if (swatches_[i] != sender) continue;
    // ShowItem follows so the "SEL" mark moves to the clicked swatch before the preview is
    // re-coloured.
    WorkColors[Item()].Color = SwatchColors[i];
    ShowItem();
    Recolour();
    return;
  }
}

void TColorSettingForm::ChgBtnClick(TObject*) {
  FontDlg->Font()->Assign(workFont_);
  // The font dialog edits the plain-text class: it opens with item 0's colour and style, and its
  // choice is written back into WorkColors[0] along with the font.
  FontDlg->Font()->SetColor(WorkColors[0].Color);
  FontDlg->Font()->SetStyle(TokenStyles(WorkColors[0].Style));
  // A cancelled font dialog leaves the font, the colours and the preview untouched.
  if (!FontDlg->Execute()) return;
  workFont_.Assign(*FontDlg->Font());
  if (ScrForm) ScrForm->ApplyEditorFont(SrcEdit, &workFont_);
  ShowFont();
  WorkColors[0].Color = workFont_.Color();
  WorkColors[0].Style = TokenStyleMask(workFont_.Style());
  ShowItem();
  Recolour();
}

void TColorSettingForm::btnBackColorClick(TObject*) {
  ColorDlg->SetColor(WorkBackColor);
  if (!ColorDlg->Execute()) return;
  WorkBackColor = ColorDlg->Color();
  // Only the preview's background changes here. Token colours stay as they were, so no Recolour
  // call is made.
  SrcEdit->SetColor(WorkBackColor);
}
