/*
 * Builds the empty preview window: its name, caption, resizable border and size.
 */
#include "app/PreviewFrm.h"

TPreviewForm* PreviewForm = nullptr;

TPreviewForm::TPreviewForm(TComponent* owner) : TForm(owner) {
  SetName("PreviewForm");
  SetCaption(win32::Utf8ToAnsi("印刷プレビュー"));
  SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 640, 560);
}
