// Bitmap buttons: buttons with a picture and a kind that gives caption and
// result.
#pragma once

#include "vcl/StdCtrls.h"

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
  VCL_CLASS(TBitBtn)

 public:
  explicit TBitBtn(TComponent* owner);
  TBitBtnKind Kind() const { return kind_; }
  // Sets the caption, picture, ModalResult and default/cancel role of the
  // kind.
  void SetKind(TBitBtnKind kind);
  TBitmap* Glyph() { return &glyph_; }
  void SetGlyph(const TBitmap& bitmap);
  void Click() override;

 private:
  TBitBtnKind kind_ = bkCustom;
  TBitmap glyph_;
};
