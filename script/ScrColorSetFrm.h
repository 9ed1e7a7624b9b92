// The script editor colours: the window, created once at start-up.
//
// While open it edits a working copy; the script window takes it over after
// ShowModal() answered mrOk:
//   WorkColors[4]   colour and style of plain text, comments, keywords and
//                   function calls (same layout as TokenColors)
//   WorkBackColor   the editor's background colour
//   WorkFont()      the editor font (the script editor's font on show, the
//                   font dialog's choice after "Change")
// so that, after OK:
//   for (int i = 0; i < 4; ++i) TokenColors[i] = ColorSettingForm->WorkColors[i];
//   Scr->SetColor(ColorSettingForm->WorkBackColor);
//   ApplyEditorFont(Scr, ColorSettingForm->WorkFont());
//   ColorizeText(Scr, TokenColors, true);
//   SaveColorSetting();
#pragma once

#include <memory>

#include "script/ScrFrm.h"
#include "vcl/Vcl.h"

// A token class's style mask (0x01 bold, 0x02 italic, 0x04 underline,
// 0x08 strike-out) as font styles and back.
inline TFontStyles TokenStyles(int mask) {
  TFontStyles s;
  if (mask & 0x01) s << fsBold;
  if (mask & 0x02) s << fsItalic;
  if (mask & 0x04) s << fsUnderline;
  if (mask & 0x08) s << fsStrikeOut;
  return s;
}
inline int TokenStyleMask(TFontStyles s) {
  return (s.Contains(fsBold) ? 0x01 : 0) | (s.Contains(fsItalic) ? 0x02 : 0) | (s.Contains(fsUnderline) ? 0x04 : 0) |
         (s.Contains(fsStrikeOut) ? 0x08 : 0);
}

class TColorDialog;
class TFontDialog;
class TRichEdit;

class TColorSettingForm : public TForm {
  VCL_CLASS(TColorSettingForm)

 public:
  explicit TColorSettingForm(TComponent* owner);
  ~TColorSettingForm() override;

  TPanel* FontName;
  TPanel* FontSize;
  TButton* ChgBtn;
  TButton* btnBackColor;
  TListBox* ItemList;
  TGroupBox* grAttrib;
  TCheckBox* chBold;
  TCheckBox* chItalic;
  TCheckBox* chUnderline;
  TCheckBox* chStrikeOut;
  // The colour swatches: black, maroon, green, olive, navy, purple, teal,
  // gray, silver, red, lime, yellow, blue, fuchsia, aqua, white.
  TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8;
  TPanel *Panel9, *Panel10, *Panel11, *Panel12, *Panel13, *Panel14, *Panel15, *Panel16;
  TRichEdit* SrcEdit;
  TButton* btnOK;
  TButton* btnCancel;
  TFontDialog* FontDlg;
  TColorDialog* ColorDlg;

  // The working copy (see the top of this file).
  TTokenColor WorkColors[4];
  TColor WorkBackColor = clWindow;
  TFont* WorkFont() { return &workFont_; }

  // The colours of the sixteen swatches, Panel1 first.
  static const TColor SwatchColors[16];

 protected:
  void DoShow() override;

 private:
  void ItemListClick(TObject* sender);
  void AttribClick(TObject* sender);
  void SwatchClick(TObject* sender);
  void ChgBtnClick(TObject* sender);
  void btnBackColorClick(TObject* sender);
  // The selected class (item 0 when none is selected).
  int Item() const;
  // Check boxes and "SEL" mark from the selected class.
  void ShowItem();
  void ShowFont();
  void Recolour();
  TPanel* swatches_[16];
  TFont workFont_;
  bool showing_ = false;
};

extern TColorSettingForm* ColorSettingForm;
