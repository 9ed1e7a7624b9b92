/*
 * Maps each button kind to a caption, modal result and standard Qt style icon, and shows a chosen
 * bitmap as the button's icon. SetKind indexes a table by the kind's enum value, so the table rows
 * must stay in TBitBtnKind order. Click gives the close kind its own path: it closes the parent
 * form and then runs the plain button-control click.
 */
#include "vcl/Buttons.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include "vcl/Forms.h"

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  struct KindInfo {
    const char* caption;
    TModalResult result;
    QStyle::StandardPixmap icon;
  };
  static const KindInfo kinds[] = {
      {"", mrNone, QStyle::SP_CustomBase},
      {"OK", mrOk, QStyle::SP_DialogOkButton},
      {"Cancel", mrCancel, QStyle::SP_DialogCancelButton},
      {"&Help", mrNone, QStyle::SP_DialogHelpButton},
      {"&Yes", mrYes, QStyle::SP_DialogYesButton},
      {"&No", mrNo, QStyle::SP_DialogNoButton},
      {"&Close", mrNone, QStyle::SP_DialogCloseButton},
      {"Abort", mrAbort, QStyle::SP_DialogAbortButton},
      {"&Retry", mrRetry, QStyle::SP_DialogRetryButton},
      {"&Ignore", mrIgnore, QStyle::SP_DialogIgnoreButton},
      {"&All", mrAll, QStyle::SP_DialogYesToAllButton},
  };
  const KindInfo& k = kinds[kind];
  // bkCustom still records the kind but keeps the caption, result and icon already set.
  if (kind == bkCustom) return;
  SetCaption(k.caption);
  SetModalResult(k.result);
  // OK and Yes become the default button, and Cancel and No become the cancel button; other kinds
  // change neither role.
  if (kind == bkOK || kind == bkYes) SetDefault(true);
  if (kind == bkCancel || kind == bkNo) SetCancel(true);
  static_cast<QPushButton*>(Widget())->setIcon(QApplication::style()->standardIcon(k.icon));
}

void TBitBtn::SetGlyph(const TBitmap& bitmap) {
  glyph_.SetSize(bitmap.Width(), bitmap.Height());
  glyph_.Image() = bitmap.Image();
  static_cast<QPushButton*>(Widget())->setIcon(QIcon(QPixmap::fromImage(bitmap.Image())));
}

void TBitBtn::Click() {
  if (kind_ == bkClose) {
    if (TCustomForm* form = ParentForm()) {
      form->Close();
      TButtonControl::Click();
      return;
    }
  }
  TButton::Click();
}
