/*
 * Implements several common controls on Qt widgets: a painted status bar with panels, a progress
 * bar, tool buttons placed by their tool bar, a cool bar of bands, an up-down spinner tied to an
 * edit, a page control of tab sheets, and a rich edit. Containers recompute child geometry in
 * AlignControls whenever a child or setting changes, and most setters end in Invalidate or
 * AlignControls rather than drawing directly. The rich edit keeps character formats as per-line
 * layout spans beside the text, and while redraw is held it keeps layout work and selection
 * changes pending until FlushLayout and CommitSelection apply them. Its Print paginates the text
 * by rows in a font fitted to the page, and writes a file output through a scratch file that
 * replaces the target only once complete.
 */
#include "vcl/ComCtrls.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "platform/win32/replacing_file.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "vcl/QtText.h"

using namespace win32;
using vcl::Guard;
using vcl::ToQColor;
using vcl::ToQt;

// Returns -1 for a null or empty bitmap without adding anything; otherwise returns whatever
// AddIcon returns for the bitmap's image wrapped as an icon.
int TImageList::Add(TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty()) return -1;
  return AddIcon(QIcon(QPixmap::fromImage(bitmap->Image())));
}

namespace {

// How much smaller than the bar's font a panel text may be drawn to fit.
constexpr int kPanelShrinkPixels = 2;

// Draws a one-pixel frame: raised puts the highlight colour on the top and left edges and the
// shadow on the bottom and right; sunken swaps the two.
void Etch(QPainter* p, const QRect& r, bool raised) {
  const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
  p->setPen(raised ? light : dark);
  p->drawLine(r.topLeft(), r.topRight());
  p->drawLine(r.topLeft(), r.bottomLeft());
  p->setPen(raised ? dark : light);
  p->drawLine(r.bottomLeft(), r.bottomRight());
  p->drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

// --- TStatusBar ----------------------------------------------------------------

void TStatusPanel::SetText(const AnsiString& text) {
  // An unchanged text causes no repaint.
  if (text == text_) return;
  text_ = text;
  bar_->Invalidate();
}

void TStatusPanel::SetWidth(int width) {
  // Negative widths become zero, so the running sums in PanelRect never move backwards.
  width_ = std::max(0, width);
  bar_->Invalidate();
}

void TStatusPanel::SetStyle(TStatusPanelStyle style) {
  style_ = style;
  bar_->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  bar_->Invalidate();
}

void TStatusPanel::SetBevel(TStatusPanelBevel b) {
  bevel_ = b;
  bar_->Invalidate();
}

// Linear search of the owning bar's panel list; -1 when the panel is no longer in it.
int TStatusPanel::Index() const { return bar_->Panels()->IndexOf(this); }

TStatusPanel* TStatusPanels::Add() {
  // The list owns each panel; the returned pointer stays valid until Delete or Clear removes it.
  panels_.push_back(std::make_unique<TStatusPanel>(bar_));
  bar_->Invalidate();
  return panels_.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
  return panels_[static_cast<size_t>(index)].get();
}

void TStatusPanels::Delete(int index) {
  // Called only for its range check, so a bad index throws EListError before anything is erased.
  Items(index);
  panels_.erase(panels_.begin() + index);
  bar_->Invalidate();
}

void TStatusPanels::Clear() {
  panels_.clear();
  bar_->Invalidate();
}

// Matches by pointer identity; -1 when the panel is not in the list.
int TStatusPanels::IndexOf(const TStatusPanel* panel) const {
  for (size_t i = 0; i < panels_.size(); ++i)
    if (panels_[i].get() == panel) return static_cast<int>(i);
  return -1;
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(this) {
  auto* w = new vcl::PaintWidget();
  // Painting is skipped once destruction has begun, because PaintWith reads the panels and font.
  w->paint = [this](QPainter* p) {
    if (!Destroying()) PaintWith(p);
  };
  AttachWidget(w);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

void TStatusBar::SetSimplePanel(bool v) {
  simplePanel_ = v;
  Invalidate();
}

void TStatusBar::SetSimpleText(const AnsiString& text) {
  simpleText_ = text;
  Invalidate();
}

void TStatusBar::SetSizeGrip(bool v) {
  sizeGrip_ = v;
  Invalidate();
}

// A panel's left edge is the sum of the widths of the panels before it, and the last panel
// stretches to the bar's right edge whatever its own width. Example on a 200x19 bar with panels 50
// and 80 wide: panel 0 gives (1,3,47,18) and panel 1 gives (51,3,197,18). An index out of range
// gives an empty rect.
TRect TStatusBar::PanelRect(int index) const {
  const int n = panels_.Count();
  if (index < 0 || index >= n) return TRect();
  int left = 0;
  for (int i = 0; i < index; ++i) left += panels_.Items(i)->Width();
  int right = index == n - 1 ? Width() : left + panels_.Items(index)->Width();
  right = std::max(left, right);
  return TRect(left + 1, 3, std::max(left + 1, right - 3), std::max(3, Height() - 1));
}

void TStatusBar::PaintWith(QPainter* p) {
  p->fillRect(0, 0, Width(), Height(), ToQColor(Color()));
  p->setFont(Font()->ToQFont());
  // Draws one text clipped to its rect, with a 2-pixel inner margin on each side and horizontal
  // alignment taken from the panel.
  auto drawText = [&](const TRect& r, const AnsiString& text, TAlignment a) {
    p->setPen(ToQColor(Font()->Color()));
    int align = Qt::AlignVCenter | Qt::TextSingleLine;
    align |= a == taCenter ? Qt::AlignHCenter : (a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    p->save();
    p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
    const QRect area(r.Left + 2, r.Top, std::max(0, r.Width() - 4), r.Height());
    const QString shown = ToQt(text);
    // A text a little too wide for its panel is drawn a little smaller
    // rather than cut; a much longer one is cut.
    QFont font = p->font();
    // The font may lose at most kPanelShrinkPixels pixels. Example: a 12-pixel font and a text 105
    // wide in a 100-wide area tries sizes 11 and 10; if it still does not fit at 10, the original
    // font is restored and the clip cuts the text.
    const int smallest = font.pixelSize() - kPanelShrinkPixels;
    while (font.pixelSize() > smallest && QFontMetrics(font).horizontalAdvance(shown) > area.width())
      font.setPixelSize(font.pixelSize() - 1);
    if (QFontMetrics(font).horizontalAdvance(shown) > area.width()) font = p->font();
    p->setFont(font);
    p->drawText(area, static_cast<int>(align), shown);
    p->restore();
  };
  // Simple mode draws SimpleText across the whole bar and ignores the panels; with no panels and
  // simple mode off, only the background and grip are drawn.
  if (simplePanel_ || panels_.Count() == 0) {
    if (simplePanel_) drawText(TRect(1, 3, Width() - 1, Height() - 1), simpleText_, taLeftJustify);
  } else {
    for (int i = 0; i < panels_.Count(); ++i) {
      TStatusPanel* panel = panels_.Items(i);
      const TRect r = PanelRect(i);
      // The bevel is drawn one pixel outside the panel's rect.
      if (panel->Bevel() != pbNone)
        Etch(p, QRect(r.Left - 1, r.Top - 1, r.Width() + 1, r.Height() + 1), panel->Bevel() == pbRaised);
      if (panel->Style() == psOwnerDraw) {
        // An owner-drawn panel with no handler is left blank apart from its bevel.
        if (!OnDrawPanel) continue;
        // The canvas is bound to this painter only while the handler runs, and its font and brush
        // are first reset from the bar, so a handler always starts from the bar's look.
        canvas_.BindPainter(p);
        canvas_.Font()->Assign(*Font());
        canvas_.Brush()->SetColor(Color());
        canvas_.Brush()->SetStyle(bsSolid);
        p->save();
        p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
        // The handler runs through Guard and is clipped to its panel.
        Guard([&] { OnDrawPanel(this, panel, r); });
        p->restore();
        canvas_.BindPainter(nullptr);
      } else {
        drawText(r, panel->Text(), panel->Alignment());
      }
    }
  }
  if (sizeGrip_) {
    const QColor dark = ToQColor(clBtnShadow);
    p->setPen(dark);
    // Three diagonal strokes at 3, 7 and 11 pixels from the bottom-right corner form the size
    // grip.
    for (int k = 3; k <= 11; k += 4) p->drawLine(Width() - k, Height() - 1, Width() - 1, Height() - k);
  }
}

// --- TProgressBar --------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner), bar_(new QProgressBar()) {
  bar_->setTextVisible(false);
  AttachWidget(bar_);
  // Apply pushes the initial range and position to the Qt bar before the first SetBounds.
  Apply();
  SetBounds(0, 0, 150, 16);
}

void TProgressBar::Apply() {
  // When max is below min the range collapses to min..min. Example: min 0, max 100, position 150
  // stores 100; min 10, max 5 stores position 10. The clamped value replaces position_, so a
  // position lost to a narrowed range does not return when the range widens.
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  bar_->setRange(min_, std::max(min_, max_));
  bar_->setValue(position_);
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  Apply();
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  Apply();
}

void TProgressBar::SetPosition(int v) {
  position_ = v;
  Apply();
}

void TProgressBar::SetBarColor(DWORD color) {
  barColor_ = color;
  QPalette pal = bar_->palette();
  // CLR_DEFAULT falls back to the application palette's highlight colour; any other value is read
  // through its low 24 bits as a TColor.
  const QColor c = color == CLR_DEFAULT ? QApplication::palette().color(QPalette::Highlight)
                                        : ToQColor(static_cast<TColor>(color & 0xFFFFFF));
  pal.setColor(QPalette::Highlight, c);
  bar_->setPalette(pal);
  bar_->update();
}

void TProgressBar::Dispatch(TMessage& message) {
  // PBM_SETBARCOLOR returns the colour stored before the change as the message result; every other
  // message goes to the base class.
  if (message.Msg == PBM_SETBARCOLOR) {
    const DWORD previous = barColor_;
    SetBarColor(static_cast<DWORD>(message.LParam));
    message.Result = static_cast<LRESULT>(previous);
    return;
  }
  TWinControl::Dispatch(message);
}

// --- TToolButton / TToolBar ----------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner), button_(new QToolButton()) {
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setAutoRaise(true);
  AttachWidget(button_);
  // For a check-style button, down_ is synced from Qt's checked state before Click runs, so
  // OnClick reads the new state.
  QObject::connect(button_, &QToolButton::clicked, [this] {
    if (Destroying()) return;
    if (style_ == tbsCheck) down_ = button_->isChecked();
    Guard([this] { Click(); });
  });
  SetBounds(0, 0, 23, 22);
}

// Null when the button's parent is not a tool bar; UpdateLook then uses plain defaults.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::Click() {
  if (OnClick) OnClick(this);
}

void TToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  UpdateLook();
}

void TToolButton::SetStyle(TToolButtonStyle style) {
  style_ = style;
  button_->setCheckable(style == tbsCheck);
  // Separators and dividers are forced to 8 pixels wide; RequestAlign lets the parent bar place
  // them again.
  if (style == tbsSeparator || style == tbsDivider) SetWidth(8);
  UpdateLook();
  RequestAlign();
}

void TToolButton::SetDown(bool v) {
  down_ = v;
  // Button signals are blocked while the state is set, so a programmatic change reaches no
  // handler.
  QSignalBlocker block(button_);
  // A button of another style becomes checkable only while it is down, so it can show as pressed
  // and returns to plain once released.
  button_->setCheckable(style_ == tbsCheck || v);
  button_->setChecked(v);
}

void TToolButton::UpdateLook() {
  const bool separator = style_ == tbsSeparator || style_ == tbsDivider;
  TToolBar* bar = ToolBar();
  const bool captions = bar ? bar->ShowCaptions() : false;
  QIcon icon;
  if (bar && bar->Images()) icon = bar->Images()->Icon(imageIndex_);
  if (separator) {
    button_->setText(QString());
    button_->setIcon(QIcon());
    button_->setEnabled(false);
    button_->setAutoRaise(true);
    return;
  }
  button_->setEnabled(Enabled());
  button_->setText(ToQt(Caption()));
  button_->setIcon(icon);
  if (bar && bar->Images()) button_->setIconSize(QSize(bar->Images()->Width(), bar->Images()->Height()));
  // Captions with an icon put the text under the icon; captions without an icon, or no icon at
  // all, show text only; an icon with captions off shows the icon alone. Example: a bar with no
  // image list always shows the caption text.
  if (captions && !icon.isNull())
    button_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  else if (captions || icon.isNull())
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  else
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Buttons outside a tool bar stay auto-raised; inside one they follow the bar's Flat setting.
  button_->setAutoRaise(bar ? bar->Flat() : true);
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  AttachWidget(new QWidget());
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

void TToolBar::InsertControl(TControl* control) {
  TWinControl::InsertControl(control);
  // A newly inserted button takes the bar's images, captions and flat look before the layout runs.
  if (auto* b = dynamic_cast<TToolButton*>(control)) b->UpdateLook();
  AlignControls();
}

void TToolBar::ControlChanged(TControl* control) {
  TWinControl::ControlChanged(control);
  AlignControls();
}

void TToolBar::FontChanged() {
  TWinControl::FontChanged();
  AlignControls();
}

// Only tool buttons are counted; other child controls are skipped.
int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

// Returns the index-th tool button among the children, or null past the end.
TToolButton* TToolBar::Buttons(int index) const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i))) {
      if (n == index) return b;
      ++n;
    }
  return nullptr;
}

void TToolBar::SetButtonWidth(int w) {
  buttonWidth_ = w;
  AlignControls();
}

void TToolBar::SetButtonHeight(int h) {
  buttonHeight_ = h;
  AlignControls();
}

void TToolBar::SetShowCaptions(bool v) {
  showCaptions_ = v;
  // Each button's look depends on ShowCaptions, and the layout does too because captioned buttons
  // may widen.
  for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->UpdateLook();
  AlignControls();
}

void TToolBar::SetImages(TImageList* images) {
  images_ = images;
  for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->UpdateLook();
}

void TToolBar::SetFlat(bool v) {
  flat_ = v;
  for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->UpdateLook();
}

void TToolBar::SetWrapable(bool v) {
  wrapable_ = v;
  AlignControls();
}

void TToolBar::SetAutoSize(bool v) {
  autoSize_ = v;
  AlignControls();
}

void TToolBar::SetIndent(int v) {
  indent_ = v;
  AlignControls();
}

void TToolBar::AlignControls() {
  // Setting children's bounds leads back into AlignControls through ControlChanged; the counter
  // stops that re-entry. It is shared by every tool bar on the thread, so a layout started from
  // inside another bar's layout is also skipped.
  static thread_local int depth = 0;
  if (depth > 0 || Destroying()) return;
  ++depth;
  int x = indent_, y = 0;
  const int limit = ClientWidth();
  contentWidth_ = indent_;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    auto* b = dynamic_cast<TToolButton*>(c);
    const bool separator = b && (b->Style() == tbsSeparator || b->Style() == tbsDivider);
    // Buttons take the bar's button width; separators and non-button controls keep their own
    // width.
    int w = b && !separator ? buttonWidth_ : c->Width();
    // A caption is shown whole: its button grows past the bar's width.
    if (b && !separator && showCaptions_ && !b->Caption().empty())
      w = std::max(w, b->Button()->sizeHint().width());
    // A row wraps only once it holds something. Example: indent 0, button width 23, client width
    // 60: buttons go to x 0 and 23, and the third wraps to y equal to the button height because
    // 46+23 exceeds 60.
    if (wrapable_ && x > indent_ && x + w > limit) {
      x = indent_;
      y += buttonHeight_;
    }
    // Buttons fill the whole row height; any other control keeps its size and is centred
    // vertically in the row.
    if (b)
      c->SetBounds(x, y, w, buttonHeight_);
    else
      c->SetBounds(x, y + std::max(0, (buttonHeight_ - c->Height()) / 2), c->Width(), c->Height());
    x += w;
    // contentWidth_ records the right end of the widest row.
    contentWidth_ = std::max(contentWidth_, x);
  }
  // Auto-size fits the height to the rows used plus 2 pixels.
  if (autoSize_) SetHeight(y + buttonHeight_ + 2);
  --depth;
}

// --- TCoolBar -------------------------------------------------------------------------

namespace {
constexpr int kGripWidth = 11;
}

void TCoolBand::SetControl(TWinControl* control) {
  if (control == control_) return;
  control_ = control;
  // The control is moved onto the bar if it lives elsewhere; SetParent reaching
  // TCoolBar::InsertControl finds this band through BandOf and adds no second one.
  if (control && control->Parent() != bar_) control->SetParent(bar_);
  bar_->AlignControls();
}

void TCoolBand::SetBreak(bool v) {
  break_ = v;
  bar_->AlignControls();
}

void TCoolBand::SetWidth(int w) {
  width_ = w;
  bar_->AlignControls();
}

void TCoolBand::SetMinHeight(int h) {
  minHeight_ = h;
  bar_->AlignControls();
}

void TCoolBand::SetMinWidth(int w) {
  minWidth_ = w;
  bar_->AlignControls();
}

void TCoolBand::SetVisible(bool v) {
  visible_ = v;
  bar_->AlignControls();
}

void TCoolBand::SetText(const AnsiString& text) {
  text_ = text;
  bar_->AlignControls();
}

// A band with a hidden control counts as hidden even when the band itself is visible.
bool TCoolBand::Showing() const { return visible_ && (!control_ || control_->Visible()); }

int TCoolBand::Index() const {
  for (int i = 0; i < bar_->BandCount(); ++i)
    if (bar_->Bands(i) == this) return i;
  return -1;
}

TCoolBar::TCoolBar(TComponent* owner) : TWinControl(owner) {
  auto* w = new vcl::PaintWidget();
  w->paint = [this](QPainter* p) {
    if (!Destroying()) PaintWith(p);
  };
  AttachWidget(w);
  SetBounds(0, 0, 150, 75);
  SetAlign(alTop);
}

// Throws EListError for an index out of range.
TCoolBand* TCoolBar::Bands(int index) const {
  if (index < 0 || index >= BandCount()) throw EListError(Format(SListIndexError, index));
  return bands_[static_cast<size_t>(index)].get();
}

TCoolBand* TCoolBar::AddBand() {
  // The bar owns each band; no relayout happens here, so callers follow with AlignControls or a
  // setter that runs it.
  bands_.push_back(std::make_unique<TCoolBand>(this));
  return bands_.back().get();
}

TCoolBand* TCoolBar::BandOf(const TControl* control) const {
  for (auto& b : bands_)
    if (b->control_ == control) return b.get();
  return nullptr;
}

void TCoolBar::InsertControl(TControl* control) {
  TWinControl::InsertControl(control);
  // A window control put on the container gets a band of its own.
  if (auto* wc = dynamic_cast<TWinControl*>(control); wc && !BandOf(wc)) {
    TCoolBand* band = AddBand();
    // Set directly rather than through SetControl: the control is already parented here, and the
    // layout just below places it.
    band->control_ = wc;
  }
  AlignControls();
}

void TCoolBar::RemoveControl(TControl* control) {
  TWinControl::RemoveControl(control);
  // Only the first band holding the control is destroyed with it.
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i]->control_ == control) {
      bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  AlignControls();
}

void TCoolBar::ControlChanged(TControl* control) {
  TWinControl::ControlChanged(control);
  AlignControls();
}

void TCoolBar::SetAutoSize(bool v) {
  autoSize_ = v;
  AlignControls();
}

TRect TCoolBar::BandRect(int index) const {
  const TCoolBand* band = Bands(index);
  // A hidden band reports an empty rect, as AlignControls also left it.
  return band->Showing() ? band->rect_ : TRect();
}

void TCoolBar::AlignControls() {
  // layingOut_ stops the re-entry that children's SetBounds would cause through ControlChanged.
  if (layingOut_ || Destroying()) return;
  layingOut_ = true;
  std::vector<std::vector<TCoolBand*>> rows;
  for (auto& b : bands_) {
    b->rect_ = TRect();
    if (!b->Showing()) continue;
    // A new row starts at the first showing band and at every band with Break set; hidden bands
    // are skipped entirely and keep an empty rect.
    if (rows.empty() || b->break_) rows.emplace_back();
    rows.back().push_back(b.get());
  }
  const QFontMetrics m(Font()->ToQFont());
  int y = 0;
  for (auto& row : rows) {
    int h = 0;
    for (TCoolBand* b : row) h = std::max(h, std::max(b->minHeight_, b->control_ ? b->control_->Height() : 0));
    // A row is as tall as its tallest minimum height or control, plus 2 pixels above and below.
    h += 4;
    int x = 0;
    for (size_t j = 0; j < row.size(); ++j) {
      TCoolBand* b = row[j];
      const int textW = b->text_.empty() ? 0 : m.horizontalAdvance(ToQt(b->text_)) + 4;
      int w;
      // The last band in a row takes the rest of the client width, at least its minimum; others
      // use a set width, at least the minimum, or else grip plus caption plus control plus 4.
      // Example: client 300, band A with no caption and a control 100 wide then band B: A is
      // 11+0+100+4=115 and B is max(185, its minimum).
      if (j + 1 == row.size())
        w = std::max(ClientWidth() - x, b->minWidth_);
      else if (b->width_ > 0)
        w = std::max(b->width_, b->minWidth_);
      else
        w = kGripWidth + textW + (b->control_ ? b->control_->Width() : 0) + 4;
      b->rect_ = TRect(x, y, x + w, y + h);
      if (b->control_)
        b->control_->SetBounds(x + kGripWidth + textW, y + 2, std::max(0, w - kGripWidth - textW - 2), h - 4);
      x += w;
    }
    y += h;
  }
  // Auto-size fits the height to the sum of row heights; the repaint is requested either way.
  if (autoSize_ && Height() != y) SetHeight(y);
  Invalidate();
  layingOut_ = false;
}

void TCoolBar::PaintWith(QPainter* p) {
  p->fillRect(0, 0, Width(), Height(), ToQColor(Color()));
  const QFontMetrics m(Font()->ToQFont());
  p->setFont(Font()->ToQFont());
  for (auto& b : bands_) {
    if (!b->Showing()) continue;
    const TRect& r = b->rect_;
    // Bands are painted from the rects AlignControls stored.
    Etch(p, QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), true);
    // The grip: two raised lines down the band's left edge.
    for (int gx : {3, 6}) Etch(p, QRect(r.Left + gx, r.Top + 3, 1, r.Height() - 7), true);
    if (!b->text_.empty()) {
      p->setPen(ToQColor(Font()->Color()));
      // The caption is drawn just after the grip, in a box as wide as the caption measured in
      // AlignControls.
      p->drawText(QRect(r.Left + kGripWidth, r.Top, m.horizontalAdvance(ToQt(b->text_)) + 4, r.Height()),
                  Qt::AlignVCenter | Qt::AlignLeft, ToQt(b->text_));
    }
  }
}

// --- TUpDown -----------------------------------------------------------------------------

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) {
  auto* w = new QWidget();
  up_ = new QToolButton(w);
  down_ = new QToolButton(w);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setFocusPolicy(Qt::NoFocus);
  down_->setFocusPolicy(Qt::NoFocus);
  // Auto-repeat keeps clicking while an arrow is held, so each repeat steps the position once.
  up_->setAutoRepeat(true);
  down_->setAutoRepeat(true);
  AttachWidget(w);
  // The up arrow steps forward and the down arrow back; both run through Guard and are ignored
  // during destruction.
  QObject::connect(up_, &QToolButton::clicked, [this] {
    if (!Destroying()) Guard([this] { ClickButton(btNext); });
  });
  QObject::connect(down_, &QToolButton::clicked, [this] {
    if (!Destroying()) Guard([this] { ClickButton(btPrev); });
  });
  SetBounds(0, 0, 15, 21);
  DoResize();
}

void TUpDown::DoResize() {
  // The arrows fill the control whatever its size.
  const int h = Height() / 2;
  up_->setGeometry(0, 0, Width(), h);
  down_->setGeometry(0, h, Width(), Height() - h);
  TWinControl::DoResize();
}

void TUpDown::SetMin(int v) {
  min_ = v;
  SetPosition(position_);
}

void TUpDown::SetMax(int v) {
  max_ = v;
  SetPosition(position_);
}

void TUpDown::SetPosition(int v) {
  // Min and max may be set in either order. Example: min 10, max 0 clamps into 0..10.
  position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  UpdateAssociate();
}

// The up-down takes room from its associate: the associate narrows by the up-down's width and the
// up-down sits at its right edge with the same top and height, under the same parent. Example: an
// edit at left 10 and 100 wide with a 15-wide up-down becomes 85 wide, and the up-down goes to
// left 95.
void TUpDown::SetAssociate(TWinControl* control) {
  associate_ = control;
  if (control) {
    control->SetWidth(control->Width() - Width());
    SetBounds(control->Left() + control->Width(), control->Top(), Width(), control->Height());
    if (control->Parent() && Parent() != control->Parent()) SetParent(control->Parent());
  }
  UpdateAssociate();
}

void TUpDown::UpdateAssociate() {
  // The associate's text always shows the position in decimal.
  if (associate_) associate_->SetText(IntToStr(position_));
}

void TUpDown::ClickButton(TUDBtnType button) {
  // The text of the associated control is the position the arrows start from.
  if (associate_) {
    int shown;
    // Text that does not parse leaves the position as it was.
    if (TryStrToInt(associate_->Text(), shown)) position_ = std::clamp(shown, std::min(min_, max_), std::max(min_, max_));
  }
  int next = position_ + (button == btNext ? increment_ : -increment_);
  // Past max the position wraps to min or stops at max, and below min the reverse. Example:
  // increment 1, max 10, at 10 with wrap on: next is 11, which becomes min.
  if (next > max_) next = wrap_ ? min_ : max_;
  if (next < min_) next = wrap_ ? max_ : min_;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  // A veto keeps any position already read from the associate's text, but neither moves it further
  // nor calls OnClickButton.
  if (!allow) return;
  position_ = next;
  UpdateAssociate();
  if (OnClickButton) OnClickButton(this, button);
}

// --- TPageControl -------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  AttachWidget(new QWidget());
  // A sheet stays hidden until its page control makes it the active page.
  SetVisible(false);
}

// The sheet leaves its old control first, while pageControl_ still names it, then is reparented
// and joins the new one; a null control only detaches it.
void TTabSheet::SetPageControl(TPageControl* control) {
  if (control == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = control;
  SetParent(control);
  if (control) control->AddPage(this);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  for (int i = 0; i < pageControl_->PageCount(); ++i)
    if (pageControl_->Pages(i) == this) return i;
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  tabVisible_ = v;
  // Tab visibility changes rebuild the whole tab bar.
  if (pageControl_) pageControl_->UpdateTabs();
}

// A caption change rebuilds the tabs so the label follows.
void TTabSheet::TextChanged() {
  if (pageControl_) pageControl_->UpdateTabs();
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  auto* w = new QWidget();
  tabs_ = new QTabBar(w);
  client_ = new QWidget(w);
  AttachWidget(w);
  AttachSubWidget(tabs_);
  // syncing_ is set while UpdateTabs rebuilds the bar, whose removeTab, addTab and setCurrentIndex
  // also raise currentChanged; those are not user clicks.
  QObject::connect(tabs_, &QTabBar::currentChanged, [this](int tab) {
    if (!syncing_ && !Destroying()) Guard([this, tab] { TabClicked(tab); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) throw EListError(Format(SListIndexError, index));
  return pages_[static_cast<size_t>(index)];
}

// Null when no page is active, that is when active_ is -1.
TTabSheet* TPageControl::ActivePage() const { return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr; }

// A page that is not in this control is ignored.
void TPageControl::SetActivePage(TTabSheet* page) {
  for (int i = 0; i < PageCount(); ++i)
    if (pages_[static_cast<size_t>(i)] == page) {
      SetActivePageIndex(i);
      return;
    }
}

// -1 is accepted and means no active page; any other out-of-range index is ignored. OnChanging and
// OnChange are not raised here.
void TPageControl::SetActivePageIndex(int index) {
  if (index < -1 || index >= PageCount()) return;
  active_ = index;
  UpdateTabs();
  ShowActive();
}

void TPageControl::SetTabPosition(TTabPosition p) {
  tabPosition_ = p;
  tabs_->setShape(p == tpBottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
  AlignControls();
}

void TPageControl::AddPage(TTabSheet* page) {
  pages_.push_back(page);
  // The first page added becomes active.
  if (active_ < 0) active_ = 0;
  UpdateTabs();
  AlignControls();
  ShowActive();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  const int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  // Removing the active page activates the one that moves into its place, or the new last page.
  // Example with four pages and page 2 active: removing page 2 keeps index 2; removing page 3
  // while it is active gives 2; removing page 0 gives 1; removing the last page gives -1.
  if (active_ >= PageCount() || index == active_) active_ = PageCount() > 0 ? std::min(index, PageCount() - 1) : -1;
  else if (index < active_) --active_;
  UpdateTabs();
  ShowActive();
}

void TPageControl::RemoveControl(TControl* control) {
  // Clearing pageControl_ first marks the sheet detached, so PageIndex reports -1 and a later
  // SetPageControl does not try to remove it again.
  if (auto* sheet = dynamic_cast<TTabSheet*>(control); sheet && sheet->pageControl_ == this) {
    sheet->pageControl_ = nullptr;
    RemovePage(sheet);
  }
  TWinControl::RemoveControl(control);
}

void TPageControl::UpdateTabs() {
  syncing_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);
  int current = -1;
  for (int i = 0; i < PageCount(); ++i) {
    TTabSheet* p = pages_[static_cast<size_t>(i)];
    if (!p->tabVisible_) continue;
    const int tab = tabs_->addTab(ToQt(p->Caption()));
    // Tab data holds the page index, because hidden tabs make tab and page indices differ.
    // Example: pages 0 to 2 with page 1's tab hidden give tab 0 for page 0 and tab 1 for page 2.
    tabs_->setTabData(tab, i);
    if (i == active_) current = tab;
  }
  // When the active page's tab is hidden, the bar's current tab is left to Qt.
  if (current >= 0) tabs_->setCurrentIndex(current);
  syncing_ = false;
}

void TPageControl::ShowActive() {
  for (int i = 0; i < PageCount(); ++i)
    if (QWidget* w = pages_[static_cast<size_t>(i)]->Widget()) w->setVisible(i == active_);
}

void TPageControl::TabClicked(int tab) {
  if (tab < 0) return;
  // The clicked tab is mapped back to its page through the tab data set in UpdateTabs.
  const int page = tabs_->tabData(tab).toInt();
  if (page == active_) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  // On a veto the tabs are rebuilt, which reselects the tab of the page still active.
  if (!allow) {
    UpdateTabs();
    return;
  }
  active_ = page;
  ShowActive();
  if (OnChange) OnChange(this);
}

void TPageControl::AlignControls() {
  // Returns while the tab bar does not exist yet or the control is being destroyed.
  if (!tabs_ || Destroying()) return;
  // The tab bar gets its preferred height at the top or bottom, and the client area takes the
  // rest.
  const int th = tabs_->sizeHint().height();
  if (tabPosition_ == tpBottom) {
    client_->setGeometry(0, 0, Width(), std::max(0, Height() - th));
    tabs_->setGeometry(0, std::max(0, Height() - th), Width(), th);
  } else {
    tabs_->setGeometry(0, 0, Width(), th);
    client_->setGeometry(0, th, Width(), std::max(0, Height() - th));
  }
  // Every page is sized to the whole client area, visible or not.
  for (TTabSheet* p : pages_) p->SetBounds(0, 0, client_->width(), client_->height());
  ShowActive();
}

// --- Rich edit ---------------------------------------------------------------------------

namespace {

// What a span carries besides Qt's own properties, so that it reads back
// exactly as it was set (system colours, ANSI face names, points).
constexpr int kSpanColor = QTextFormat::UserProperty + 1;
// Each property id is distinct from Qt's own, so a span carries the name and size exactly as
// given.
constexpr int kSpanName = QTextFormat::UserProperty + 2;
constexpr int kSpanSize = QTextFormat::UserProperty + 3;

using FormatRange = QTextLayout::FormatRange;

// Orders spans by start only; it is the comparator used by the sorts below.
bool StartsBefore(const FormatRange& a, const FormatRange& b) { return a.start < b.start; }

void PutColor(QTextCharFormat& f, TColor c) {
  // The TColor is kept besides the resolved QColor, so a system colour reads back as itself rather
  // than as its current RGB.
  f.setProperty(kSpanColor, static_cast<int>(c));
  f.setForeground(ToQColor(c));
}

void PutStyle(QTextCharFormat& f, TFontStyles s) {
  // All four styles are always written, so styles missing from s are turned off in the span rather
  // than inherited.
  f.setFontWeight(s.Contains(fsBold) ? QFont::Bold : QFont::Normal);
  f.setFontItalic(s.Contains(fsItalic));
  f.setFontUnderline(s.Contains(fsUnderline));
  f.setFontStrikeOut(s.Contains(fsStrikeOut));
}

void PutName(QTextCharFormat& f, const AnsiString& name) {
  // The raw name bytes are kept, and the family is resolved through a TFont so spans map names
  // exactly as the edit's own font does.
  f.setProperty(kSpanName, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  TFont probe;
  probe.SetName(name);
  f.setFontFamilies(QStringList{probe.ToQFont().family()});
}

void PutSize(QTextCharFormat& f, int points) {
  TFont probe;
  probe.SetSize(points);
  f.setProperty(kSpanSize, points);
  // The pixel size is the probe's Height negated, floored at 1; the point size is kept separately
  // so Size reads back exactly.
  f.setProperty(QTextFormat::FontPixelSize, std::max(1, -probe.Height()));
}

// Sorts the spans of a line and joins neighbours of one format.
QList<FormatRange> Normalized(QList<FormatRange> spans) {
  // The stable sort keeps spans with equal starts in their given order. Empty spans and spans with
  // no properties are dropped, and only touching spans of equal format merge. Example: [0,3 A],
  // [3,2 A], [5,0 B] become [0,5 A].
  std::stable_sort(spans.begin(), spans.end(), StartsBefore);
  QList<FormatRange> out;
  for (const FormatRange& r : spans) {
    if (r.length <= 0 || r.format.propertyCount() == 0) continue;
    if (!out.isEmpty() && out.back().start + out.back().length == r.start && out.back().format == r.format)
      out.back().length += r.length;
    else
      out << r;
  }
  return out;
}

}  // namespace

TColor TTextAttributes::Color() const {
  // Default-text attributes read the edit's font; selection attributes read the span at the
  // selection or caret, falling back to the font colour when that span sets none.
  if (type_ == atDefaultText) return edit_->Font()->Color();
  const QTextCharFormat f = edit_->FormatAt(-1);
  return f.hasProperty(kSpanColor) ? static_cast<TColor>(f.intProperty(kSpanColor)) : edit_->Font()->Color();
}

TFontStyles TTextAttributes::Style() const {
  // Starts from the edit's font style and overrides only the styles the span actually sets.
  // Example: a bold font and a span with no weight property still read as bold.
  TFontStyles s = edit_->Font()->Style();
  if (type_ == atDefaultText) return s;
  const QTextCharFormat f = edit_->FormatAt(-1);
  auto take = [&](int property, TFontStyle style, bool on) {
    if (!f.hasProperty(property)) return;
    if (on)
      s << style;
    else
      s >> style;
  };
  take(QTextFormat::FontWeight, fsBold, f.fontWeight() >= QFont::Bold);
  take(QTextFormat::FontItalic, fsItalic, f.fontItalic());
  take(QTextFormat::TextUnderlineStyle, fsUnderline, f.fontUnderline());
  take(QTextFormat::FontStrikeOut, fsStrikeOut, f.fontStrikeOut());
  return s;
}

AnsiString TTextAttributes::Name() const {
  // Only selection attributes read a span; every other type reads the edit's font.
  if (type_ == atSelected) {
    const QTextCharFormat f = edit_->FormatAt(-1);
    if (f.hasProperty(kSpanName)) {
      const QByteArray b = f.property(kSpanName).toByteArray();
      return AnsiString(b.constData(), static_cast<size_t>(b.size()));
    }
  }
  return edit_->Font()->Name();
}

int TTextAttributes::Size() const {
  if (type_ == atSelected) {
    const QTextCharFormat f = edit_->FormatAt(-1);
    if (f.hasProperty(kSpanSize)) return f.intProperty(kSpanSize);
  }
  return edit_->Font()->Size();
}

void TTextAttributes::SetColor(TColor c) {
  // Default text changes the edit's font; otherwise the selection's spans change, and an empty
  // selection changes nothing because ApplyFormat ignores an empty range.
  if (type_ == atDefaultText) return edit_->Font()->SetColor(c);
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(),
                     [c](QTextCharFormat& f) { PutColor(f, c); });
}

void TTextAttributes::SetStyle(TFontStyles s) {
  if (type_ == atDefaultText) return edit_->Font()->SetStyle(s);
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(),
                     [s](QTextCharFormat& f) { PutStyle(f, s); });
}

void TTextAttributes::SetName(const AnsiString& name) {
  if (type_ == atDefaultText) return edit_->Font()->SetName(name);
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(),
                     [&name](QTextCharFormat& f) { PutName(f, name); });
}

void TTextAttributes::SetSize(int points) {
  if (type_ == atDefaultText) return edit_->Font()->SetSize(points);
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(),
                     [points](QTextCharFormat& f) { PutSize(f, points); });
}

void TTextAttributes::SetColorAndStyle(TColor c, TFontStyles s) {
  if (type_ == atDefaultText) {
    edit_->Font()->SetColor(c);
    edit_->Font()->SetStyle(s);
    return;
  }
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(), [c, s](QTextCharFormat& f) {
    PutColor(f, c);
    PutStyle(f, s);
  });
}

void TTextAttributes::Assign(const TFont* font) {
  // A null font is ignored.
  if (!font) return;
  if (type_ == atDefaultText) return edit_->Font()->Assign(*font);
  edit_->ApplyFormat(edit_->SelStart(), edit_->SelStart() + edit_->SelLength(), [font](QTextCharFormat& f) {
    PutName(f, font->Name());
    PutSize(f, font->Size());
    PutColor(f, font->Color());
    PutStyle(f, font->Style());
  });
}

// Spans live in the line layouts, beside the text rather than in it (as a
// syntax highlighter keeps them): setting one is neither a change of the
// text nor an undo step.
TCustomRichEdit::TCustomRichEdit(TComponent* owner)
    : TCustomMemo(owner),
      selAttributes_(this, TTextAttributes::atSelected),
      defAttributes_(this, TTextAttributes::atDefaultText) {
  // The connections are kept so the destructor can cut them, since each lambda captures this.
  QPlainTextEdit* m = Memo();
  // The view moves its scroll bar silently when it scrolls by itself (to
  // the caret, after an edit); every repaint request after a scroll tells.
  links_ = {
      QObject::connect(m->verticalScrollBar(), &QScrollBar::valueChanged, [this] { Scrolled(); }),
      QObject::connect(m, &QPlainTextEdit::updateRequest, [this] { Scrolled(); }),
      QObject::connect(m, &QPlainTextEdit::cursorPositionChanged, [this] { SelectionMoved(); }),
      QObject::connect(m, &QPlainTextEdit::selectionChanged, [this] { SelectionMoved(); }),
      QObject::connect(m->document(), &QTextDocument::contentsChange,
                       [this](int pos, int removed, int added) { TextEdited(pos, removed, added); }),
  };
  // The line count before any edit, against which TextEdited tells whether an edit added or
  // removed lines.
  blockCount_ = m->document()->blockCount();
}

TCustomRichEdit::~TCustomRichEdit() {
  for (const QMetaObject::Connection& link : links_) QObject::disconnect(link);
}

void TCustomRichEdit::Scrolled() {
  // muteScroll_ is set while CommitSelection restores the scroll position, and equal values are
  // dropped, so OnVScroll fires only on a real move.
  if (Destroying() || muteScroll_) return;
  const int now = Memo()->verticalScrollBar()->value();
  if (now == lastScroll_) return;
  lastScroll_ = now;
  if (OnVScroll) Guard([this] { OnVScroll(this); });
}

void TCustomRichEdit::SelectionMoved() {
  if (Destroying()) return;
  const QTextCursor c = Memo()->textCursor();
  // Cursor and selection signals both fire for one move; the handler runs once per actual change
  // of anchor or position.
  if (c.anchor() == lastAnchor_ && c.position() == lastPosition_) return;
  lastAnchor_ = c.anchor();
  lastPosition_ = c.position();
  if (OnSelectionChange) Guard([this] { OnSelectionChange(this); });
}

// An edit inside one line carries its spans along: text after the edit
// moves, and inserted text takes the format of the character before it.
// Edits across lines leave the spans to the owner's recolouring.
void TCustomRichEdit::TextEdited(int pos, int removed, int added) {
  if (Destroying()) return;
  QTextDocument* doc = Memo()->document();
  const int count = doc->blockCount();
  const bool sameLines = count == blockCount_;
  blockCount_ = count;
  // The baseline count is updated before returning, so the next edit compares against the current
  // line count.
  if (!sameLines) return;
  QTextBlock block = doc->findBlock(pos);
  // Only an edit lying wholly inside one line moves spans here.
  if (!block.isValid() || !block.contains(pos + added) || block.position() + block.length() <= pos + added) return;
  QTextLayout* layout = block.layout();
  const QList<FormatRange> old = layout->formats();
  if (old.isEmpty()) return;
  const int at = pos - block.position();
  const int delta = added - removed;
  // Only a line's first character passes its format on to text put before it.
  auto map = [&](int p, bool start) {
    if (p < at || (start && p == 0)) return p;
    if (p < at + removed) return at + added;
    return p + delta;
  };
  QList<FormatRange> spans;
  for (FormatRange r : old) {
    // Example on a line with spans [0,2) and [2,4), inserting two characters at 2: the first
    // span's end moves to 4, so the inserted text takes its format, and the second becomes [4,6).
    // Deleting two characters at 1 turns a span [2,5) into [1,3).
    const int s = map(r.start, true), e = map(r.start + r.length, false);
    r.start = s;
    r.length = e - s;
    spans << r;
  }
  // Setting the formats again through Normalized drops spans the edit emptied and joins neighbours
  // it made adjacent.
  layout->setFormats(Normalized(spans));
}

QTextCharFormat TCustomRichEdit::FormatAt(int pos) const {
  QTextBlock block;
  if (pos < 0) {
    // A selection reads its first character, a caret the one before it.
    pos = SelStart();
    block = Memo()->document()->findBlock(pos);
    if (SelLength() == 0 && block.isValid() && pos > block.position()) --pos;
  } else {
    block = Memo()->document()->findBlock(pos);
  }
  if (!block.isValid()) return QTextCharFormat();
  const int at = pos - block.position();
  for (const FormatRange& r : block.layout()->formats())
    if (at >= r.start && at < r.start + r.length) return r.format;
  // A position no span covers reads as an empty format, which every reader treats as the edit's
  // font.
  return QTextCharFormat();
}

// Within each line, parts of spans outside [start,end) are kept unchanged, parts inside are
// edited, and uncovered gaps inside get a fresh format that is edited too, so the whole range
// carries the change. Example: line "hello" with bold [1,3), colour applied to [0,4): the result
// is coloured [0,1), bold coloured [1,3) and coloured [3,4).
void TCustomRichEdit::ApplyFormat(int start, int end, const std::function<void(QTextCharFormat&)>& edit) {
  if (end <= start) return;
  QTextDocument* doc = Memo()->document();
  for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
    const int base = block.position();
    const int a = std::max(start, base) - base;
    // A line's length includes its separator, which is never formatted.
    const int b = std::min(end, base + block.length() - 1) - base;
    if (b <= a) continue;
    QTextLayout* layout = block.layout();
    QList<FormatRange> spans, inside;
    for (const FormatRange& r : layout->formats()) {
      const int rs = r.start, re = r.start + r.length;
      if (rs < a) spans << FormatRange{rs, std::min(re, a) - rs, r.format};
      // A span crossing both edges leaves a piece on each side.
      if (re > b) spans << FormatRange{std::max(rs, b), re - std::max(rs, b), r.format};
      const int is = std::max(rs, a), ie = std::min(re, b);
      if (ie > is) inside << FormatRange{is, ie - is, r.format};
    }
    std::sort(inside.begin(), inside.end(), StartsBefore);
    int next = a;
    auto add = [&](int s, int e, QTextCharFormat f) {
      edit(f);
      spans << FormatRange{s, e - s, f};
    };
    for (const FormatRange& r : inside) {
      if (r.start > next) add(next, r.start, QTextCharFormat());
      add(r.start, r.start + r.length, r.format);
      next = r.start + r.length;
    }
    if (next < b) add(next, b, QTextCharFormat());
    layout->setFormats(Normalized(spans));
    // The changed line must be laid out again to show its new formats.
    MarkDirty(base, base + block.length());
  }
}

void TCustomRichEdit::MarkDirty(int from, int to) {
  // Pending ranges widen to cover every change; they are flushed at once unless redraw is held.
  dirtyFrom_ = dirtyFrom_ < 0 ? from : std::min(dirtyFrom_, from);
  dirtyTo_ = std::max(dirtyTo_, to);
  if (redrawHeld_ == 0) FlushLayout();
}

// While painting is held the changed lines are laid out once, when it
// resumes or when a position is asked for.
void TCustomRichEdit::FlushLayout() const {
  // The dirty range is reset before markContentsDirty, and its end is clamped to the current
  // length because the text may have shrunk since it was recorded.
  if (dirtyFrom_ < 0) return;
  QTextDocument* doc = Memo()->document();
  const int from = dirtyFrom_;
  const int to = std::min(dirtyTo_, static_cast<int>(doc->characterCount()));
  dirtyFrom_ = dirtyTo_ = -1;
  if (to > from) doc->markContentsDirty(from, to - from);
}

// Redraw holds nest: only the outermost hold disables viewport updates, and only the matching
// release flushes layout and selection. Example: off, off, on leaves it held; the second on
// releases it.
void TCustomRichEdit::SetRedraw(bool on) {
  QWidget* view = Memo()->viewport();
  if (!on) {
    if (redrawHeld_++ == 0) view->setUpdatesEnabled(false);
    return;
  }
  if (redrawHeld_ > 0 && --redrawHeld_ > 0) return;
  FlushLayout();
  CommitSelection();
  if (!view->updatesEnabled())
    view->setUpdatesEnabled(true);  // repaints the whole view once
  else
    view->update();
}

int TCustomRichEdit::SelStart() const {
  // While a selection is pending, reads return it, so code running under a hold sees what it set.
  return pendingSel_ ? std::min(pendAnchor_, pendPos_) : TCustomMemo::SelStart();
}

int TCustomRichEdit::SelLength() const {
  return pendingSel_ ? std::abs(pendPos_ - pendAnchor_) : TCustomMemo::SelLength();
}

void TCustomRichEdit::SetSelStart(int pos) {
  if (redrawHeld_ == 0) return TCustomMemo::SetSelStart(pos);
  // The pending caret is clamped to 0 and characterCount minus 1; characterCount includes the
  // closing paragraph separator, so text "abc" clamps to 3, the end of the text.
  pendAnchor_ = pendPos_ = std::clamp(pos, 0, static_cast<int>(Memo()->document()->characterCount()) - 1);
  pendingSel_ = true;
}

void TCustomRichEdit::SetSelLength(int len) {
  if (redrawHeld_ == 0) return TCustomMemo::SetSelLength(len);
  // The length counts from the current start, pending or not; a negative length puts the position
  // before the anchor, and SelStart then reports the smaller end.
  const int start = SelStart();
  pendAnchor_ = start;
  pendPos_ = std::clamp(start + len, 0, static_cast<int>(Memo()->document()->characterCount()) - 1);
  pendingSel_ = true;
}

void TCustomRichEdit::CommitSelection() const {
  if (!pendingSel_) return;
  // The flag is cleared first, so SelStart and SelLength called during the commit read the widget
  // itself.
  pendingSel_ = false;
  QPlainTextEdit* m = Memo();
  QTextCursor c = m->textCursor();
  const int last = static_cast<int>(m->document()->characterCount()) - 1;
  // Both ends are clamped again, because the text may have shrunk since they were recorded.
  c.setPosition(std::min(pendAnchor_, last));
  c.setPosition(std::min(pendPos_, last), QTextCursor::KeepAnchor);
  // The view scrolls to a new cursor by itself; it is put back unnoticed.
  QScrollBar* v = m->verticalScrollBar();
  QScrollBar* h = m->horizontalScrollBar();
  const int top = v->value(), left = h->value();
  muteScroll_ = true;
  m->setTextCursor(c);
  h->setValue(left);
  v->setValue(top);
  muteScroll_ = false;
}

AnsiString TCustomRichEdit::SelText() const {
  CommitSelection();
  QString t = Memo()->textCursor().selectedText();
  // Qt reports line breaks in a selection as paragraph separators; they come back as CRLF.
  t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return vcl::FromQt(t);
}

void TCustomRichEdit::SetSelText(const AnsiString& s) {
  CommitSelection();
  QString t = ToQt(s);
  // CRLF is replaced before lone CR, otherwise a CRLF pair would become two line breaks. Example:
  // "a\r\nb" inserts "a\nb".
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace('\r', '\n');
  Memo()->textCursor().insertText(t);
}

void TCustomRichEdit::SelectAll() {
  if (redrawHeld_ == 0) return Memo()->selectAll();
  pendAnchor_ = 0;
  pendPos_ = static_cast<int>(Memo()->document()->characterCount()) - 1;
  pendingSel_ = true;
}

// Each clipboard action commits a pending selection first, so it acts on what the caller selected.
void TCustomRichEdit::CutToClipboard() {
  CommitSelection();
  Memo()->cut();
}

void TCustomRichEdit::CopyToClipboard() {
  CommitSelection();
  Memo()->copy();
}

void TCustomRichEdit::PasteFromClipboard() {
  CommitSelection();
  Memo()->paste();
}

TPoint TCustomRichEdit::CaretPos() const {
  // X is the column within the line and Y the line number, both counted from 0; a pending
  // selection's moving end counts as the caret.
  const int pos = pendingSel_ ? pendPos_ : Memo()->textCursor().position();
  const QTextBlock b = Memo()->document()->findBlock(pos);
  return TPoint(pos - b.position(), b.blockNumber());
}

int TCustomRichEdit::LineFromChar(int pos) const {
  const QTextDocument* doc = Memo()->document();
  // A negative position means the caret; any position past the end clamps to the last valid one.
  if (pos < 0) pos = pendingSel_ ? pendPos_ : Memo()->textCursor().position();
  pos = std::min(pos, static_cast<int>(doc->characterCount()) - 1);
  return doc->findBlock(pos).blockNumber();
}

int TCustomRichEdit::LineIndex(int line) const {
  // A negative line means the caret's line; a line past the end gives -1.
  if (line < 0) return LineIndex(LineFromChar(-1));
  const QTextBlock b = Memo()->document()->findBlockByNumber(line);
  return b.isValid() ? b.position() : -1;
}

int TCustomRichEdit::CharFromPos(int x, int y) const {
  // Pending span changes are laid out first, so the hit test sees the current text shapes.
  FlushLayout();
  return Memo()->cursorForPosition(QPoint(x, y)).position();
}

int TCustomRichEdit::FirstVisibleLine() const {
  const QPlainTextEdit* m = Memo();
  // The scroll bar counts visual rows, so the row number is mapped to the line that holds it.
  return m->document()->findBlockByLineNumber(m->verticalScrollBar()->value()).blockNumber();
}

namespace {

int LaidOutHeight(const QTextBlock& b) {
  // The height the document layout reports for the line's box, rounded to whole pixels.
  return qRound(b.document()->documentLayout()->blockBoundingRect(b).height());
}

// A line the view has not laid out (far from what it showed since the text
// or its spans changed) counts as the pitch, rather than being laid out only
// to be measured.
int BlockHeight(const QTextBlock& b, int pitch) {
  // Example: with a pitch of 16, a line the view reports as three rows counts as 48.
  if (b.layout()->lineCount() == 0) return pitch * std::max(1, b.lineCount());
  return LaidOutHeight(b);
}

}  // namespace

int TCustomRichEdit::LinePitch() const {
  FlushLayout();
  const QTextBlock first = Memo()->document()->firstBlock();
  // With more than one line, the first line's box is taken as the pitch.
  if (first.next().isValid()) return LaidOutHeight(first);
  // A single line's box holds the bottom margin as well.
  LaidOutHeight(first);
  const QTextLayout* layout = first.layout();
  // Without any laid-out row the font's line spacing stands in.
  return layout->lineCount() > 0 ? qRound(layout->lineAt(0).height()) : QFontMetrics(Memo()->font()).lineSpacing();
}

int TCustomRichEdit::LineTop(int line) const {
  // The result is in viewport pixels, measured from where the view itself put the first visible
  // line.
  const int pitch = LinePitch();
  const QPlainTextEdit* m = Memo();
  QTextBlock b = m->document()->findBlockByNumber(FirstVisibleLine());
  int y = m->cursorRect(QTextCursor(b)).top();
  // Walks from the first visible line, which the view itself placed.
  while (b.blockNumber() < line) {
    const QTextBlock next = b.next();
    if (!next.isValid()) return y + (line - b.blockNumber()) * pitch;
    y += BlockHeight(b, pitch);
    b = next;
  }
  while (b.blockNumber() > line && b.previous().isValid()) {
    b = b.previous();
    y -= BlockHeight(b, pitch);
  }
  if (line < 0) y += line * pitch;
  return y;
}

// Inverse of LineTop: walks from the first visible line up or down until the line containing y is
// found.
int TCustomRichEdit::LineAtY(int y) const {
  const int pitch = std::max(1, LinePitch());
  const QPlainTextEdit* m = Memo();
  QTextBlock b = m->document()->findBlockByNumber(FirstVisibleLine());
  int top = m->cursorRect(QTextCursor(b)).top();
  while (y < top && b.previous().isValid()) {
    b = b.previous();
    top -= BlockHeight(b, pitch);
  }
  if (y < top) return 0;
  for (;;) {
    const QTextBlock next = b.next();
    // Past the last line, lines continue at one pitch each. Example: the last line starts at 100
    // with pitch 16, so y 140 gives that line plus 2.
    if (!next.isValid()) return b.blockNumber() + (y - top) / pitch;
    const int h = BlockHeight(b, pitch);
    if (y < top + h) return b.blockNumber();
    top += h;
    b = next;
  }
}

int TCustomRichEdit::VertScrollPos() const {
  // The top of the first line scrolled away, against where it sits unscrolled.
  const int unscrolled = qRound(Memo()->document()->documentMargin());
  return std::max(0, unscrolled - LineTop(0));
}

void TCustomRichEdit::SetVertScrollPos(int pixels) {
  const int pitch = LinePitch();
  QPlainTextEdit* m = Memo();
  // The view scrolls by whole lines: take the line whose top is nearest.
  QTextBlock b = m->document()->firstBlock();
  int top = 0;
  while (b.next().isValid()) {
    const int h = BlockHeight(b, pitch);
    if (top + h / 2 > pixels) break;
    top += h;
    b = b.next();
  }
  // The scroll bar takes the line's first visual row, as the view scrolls by rows.
  m->verticalScrollBar()->setValue(b.firstLineNumber());
}

void TCustomRichEdit::ScrollCaret() {
  // A pending selection is committed first so the view scrolls to it.
  CommitSelection();
  Memo()->ensureCursorVisible();
}

// Tab stops are at least 1 pixel apart.
void TCustomRichEdit::SetTabStops(int pixels) { Memo()->setTabStopDistance(std::max(1, pixels)); }

// --- Rich edit: printing and saving ---------------------------------------------------

namespace {

// Where one page begins: a line of the text and the row of that line
// (a line wider than the page wraps into rows).
struct PageStart {
  // Number of the line where the page begins.
  int block;
  // Row within that line where the page begins; 0 unless a wrapped line crosses a page break.
  int row;
};

// The formats of a line's spans, without their sizes: the print font
// sets the size of every span.
QList<QTextLayout::FormatRange> PrintFormats(const QTextBlock& block) {
  QList<QTextLayout::FormatRange> formats = block.layout()->formats();
  for (QTextLayout::FormatRange& r : formats) {
    r.format.clearProperty(QTextFormat::FontPointSize);
    r.format.clearProperty(QTextFormat::FontPixelSize);
  }
  return formats;
}

// Line widths in one font on one device. Lines of plain ASCII (all a dump
// holds) add up their characters' advances, which is fast enough for a
// million lines; any other line is measured whole.
class LineMeter {
 public:
  explicit LineMeter(const QFontMetricsF& metrics) : metrics_(metrics) {
    // Caches the advance of each printable ASCII character, 0x20 through 0x7E.
    for (int c = 0x20; c < 0x7F; ++c) advance_[c - 0x20] = metrics.horizontalAdvance(QChar(c));
  }
  qreal Width(const QString& text) const {
    qreal width = 0;
    for (const QChar ch : text) {
      const ushort c = ch.unicode();
      // The first character outside that range, a tab included, sends the whole line to the font
      // metrics instead. Example: "AB" is the cached advance of A plus that of B.
      if (c < 0x20 || c >= 0x7F) return metrics_.horizontalAdvance(text);
      width += advance_[c - 0x20];
    }
    return width;
  }
  // The widest line of the document; progress as Print asks it, false
  // when it stopped.
  bool Widest(const QTextDocument* doc, qreal& widest, QString& text,
              const TCustomRichEdit::TPrintProgress& progress = {}) const {
    widest = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      if (progress && (b.blockNumber() & 4095) == 4095 && !progress(0, 0)) return false;
      const QString t = b.text();
      const qreal w = Width(t);
      // Ties keep the first widest line, whose text is returned for a later re-measure.
      if (w > widest) widest = w, text = t;
    }
    return true;
  }

 private:
  // Held by reference: the metrics given to the constructor must outlive the meter.
  const QFontMetricsF& metrics_;
  qreal advance_[0x7F - 0x20];
};

// A line laid out in rows of width; rows sit one pitch apart.
void LayOut(QTextLayout& layout, qreal width, qreal pitch) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (int row = 0;; ++row) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // Every row sits exactly one pitch below the last, whatever its own height, so drawing matches
    // the row counts used for pagination.
    line.setPosition(QPointF(0, row * pitch));
  }
  layout.endLayout();
}

}  // namespace

// Returns the control width that shows the widest line unwrapped: the line's width plus both
// document margins and the caret, rounded up, plus both frame edges and the vertical scroll bar
// unless it is always off.
int TCustomRichEdit::WidthForLines() const {
  const QPlainTextEdit* m = Memo();
  const QFontMetricsF metrics(m->font());
  qreal widest = 0;
  QString text;
  LineMeter(metrics).Widest(m->document(), widest, text);
  const QScrollBar* bar = m->verticalScrollBar();
  // The bar's width counts even when the bar is hidden only for lack of content.
  const int barWidth = m->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : bar->sizeHint().width();
  // The document's margin on either side, and room for the caret.
  const qreal margins = 2 * m->document()->documentMargin() + m->cursorWidth();
  return static_cast<int>(std::ceil(widest + margins)) + 2 * m->frameWidth() + barWidth;
}

namespace {

// A print to a file is made in a scratch file of the printer's own and
// replaces the chosen file only when complete, as every file of the library
// is written: a print that fails or is stopped leaves the old file whole,
// and what is not a plain file is refused before anything opens it.
class PrintFile {
 public:
  PrintFile() = default;
  PrintFile(const PrintFile&) = delete;
  PrintFile& operator=(const PrintFile&) = delete;
  // The printer gets its own file name back.
  ~PrintFile() {
    // The original name is restored whether or not the print was committed.
    if (printer_) printer_->setOutputFileName(name_);
  }

  // The printer is redirected only after both the target and the scratch file open, so a failed
  // Open leaves the printer untouched and the destructor does nothing.
  bool Open(QPrinter* printer) {
    name_ = printer->outputFileName();
    scratch_.setFileTemplate(QDir::tempPath() + "/klt-print-XXXXXX.pdf");
    if (!file_.Open(name_.toStdString()) || !scratch_.open()) return false;
    printer_ = printer;
    printer_->setOutputFileName(scratch_.fileName());
    return true;
  }
  // True also when there is no file to print to.
  bool Commit() {
    // Copies the scratch file to the target in 1 MiB pieces, then commits the target; a read or
    // write failure returns false before that commit.
    if (!printer_) return true;
    if (!scratch_.seek(0)) return false;
    std::vector<char> piece(1 << 20);
    for (;;) {
      const qint64 n = scratch_.read(piece.data(), static_cast<qint64>(piece.size()));
      if (n < 0) return false;
      if (n == 0) break;
      if (!file_.Write(piece.data(), static_cast<std::size_t>(n))) return false;
    }
    return file_.Commit();
  }

 private:
  QPrinter* printer_ = nullptr;
  QString name_;
  QTemporaryFile scratch_;
  win32::ReplacingFile file_;
};

}  // namespace

// Returns false when progress stopped the job, true when it finished or the range held no pages,
// and throws EPrinter when the printer is unusable or the output fails.
bool TCustomRichEdit::Print(const AnsiString& caption, const TPrintProgress& progress) {
  QPrinter* printer = SharedPrinter();
  if (!printer->isValid()) throw EPrinter("Printer selected is not valid");
  // The painter prints silently into nothing when the device does not
  // open, so a file output is proved replaceable first.
  PrintFile toFile;
  // Only PDF output goes to a file; an empty file name is refused before anything opens.
  if (printer->outputFormat() == QPrinter::PdfFormat) {
    if (printer->outputFileName().isEmpty()) throw EPrinter("Printer selected is not valid");
    if (!toFile.Open(printer)) throw EPrinter("Printing in progress failed");
  }
  printer->setDocName(ToQt(caption));
  FlushLayout();

  const qreal dpiX = printer->logicalDpiX(), dpiY = printer->logicalDpiY();
  // Margins of 2 cm on every side, converted through the printer's dots per inch. Example: at 600
  // dpi each margin is about 472 device pixels.
  const QRectF body(2 / 2.54 * dpiX, 2 / 2.54 * dpiY, printer->width() - 2 * (2 / 2.54 * dpiX),
                    printer->height() - 2 * (2 / 2.54 * dpiY));
  if (body.width() <= 0) throw EPrinter("Printer selected is not valid");
  QTextDocument* doc = Memo()->document();

  // The font's size is in screen pixels: on the printer it is the same size
  // in points, whatever the printer's resolution. A face wider than the one
  // the text was made for (a translation's) would wrap every long line, so
  // the widest line sets a smaller size; only lines beyond half the size
  // still wrap. Counting takes a while on a long text: progress sees page
  // 0 of 0 now and then, and may stop the job before it starts.
  QFont font = Font()->ToQFont();
  // Screen pixels converted to points, so the printed size matches the size shown on screen.
  const qreal size = font.pixelSize() * 72.0 / kScreenPixelsPerInch;
  font.setPointSizeF(size);
  qreal widest = 0;
  QString widestText;
  {
    const QFontMetricsF base(font, printer);
    if (!LineMeter(base).Widest(doc, widest, widestText, progress)) return false;
  }
  if (widest > body.width()) {
    // The size scales by the page width over the widest line, but never below half. Example: 10
    // points, widest 1200 and body 1000 gives 8.33 points; widest 3000 would give 3.33, so 5 is
    // used and long lines wrap.
    qreal fitted = std::max(size / 2, size * body.width() / widest);
    font.setPointSizeF(fitted);
    // Advances do not scale exactly with the size; the line is measured again.
    while (fitted > size / 2 && LineMeter(QFontMetricsF(font, printer)).Width(widestText) > body.width()) {
      // Each step shrinks the size by 1% until the widest line fits or half the size is reached.
      fitted = std::max(size / 2, fitted * 0.99);
      font.setPointSizeF(fitted);
    }
  }
  const QFontMetricsF metrics(font, printer);
  const LineMeter meter(metrics);
  const auto fits = [&](const QString& text) { return meter.Width(text) <= body.width(); };
  const qreal pitch = metrics.lineSpacing();
  if (pitch <= 0) throw EPrinter("Printer selected is not valid");
  // At least one row per page. Example: a body 9000 high with a pitch of 100 holds 90 rows.
  const int rowsPerPage = std::max(1, static_cast<int>(body.height() / pitch));

  // Pages by rows; a line that fits the width is one row.
  std::vector<PageStart> starts{{0, 0}};
  int rowsOnPage = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (progress && (b.blockNumber() & 4095) == 4095 && !progress(0, 0)) return false;
    int rows = 1;
    // Only lines too wide for the body are laid out to count their rows; every other line is one
    // row.
    if (!fits(b.text())) {
      QTextLayout layout(b.text(), font, printer);
      LayOut(layout, body.width(), pitch);
      rows = std::max(1, layout.lineCount());
    }
    for (int row = 0; row < rows; ++row) {
      if (rowsOnPage == rowsPerPage) {
        // A page starts wherever the previous page filled up, which can be partway through a
        // wrapped line.
        starts.push_back({b.blockNumber(), row});
        rowsOnPage = 0;
      }
      ++rowsOnPage;
    }
  }
  const int pageCount = static_cast<int>(starts.size());

  int from = 1, to = pageCount;
  // Page numbers count from 1; the range is clamped to the pages there are, and a to-page of 0
  // means to the end.
  if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
    from = std::max(1, printer->fromPage());
    to = std::min(pageCount, printer->toPage() > 0 ? printer->toPage() : pageCount);
  }
  if (from > to) return true;  // a range past the text prints nothing
  std::vector<int> order;
  for (int page = from; page <= to; ++page) order.push_back(page);
  if (printer->pageOrder() == QPrinter::LastPageFirst) std::reverse(order.begin(), order.end());
  // A printer that cannot make copies itself is sent each copy.
  const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
  std::vector<int> job;
  // Collated copies repeat the whole run (1,2,3,1,2,3); uncollated copies repeat each page in
  // place (1,1,2,2,3,3).
  if (printer->collateCopies()) {
    for (int c = 0; c < copies; ++c) job.insert(job.end(), order.begin(), order.end());
  } else {
    for (int page : order) job.insert(job.end(), copies, page);
  }

  QPainter painter;
  // The device must open before any page is drawn; a file output was already proved writable
  // above.
  if (!painter.begin(printer)) throw EPrinter("Printing in progress failed");
  bool stopped = false;
  const int total = static_cast<int>(job.size());
  for (int k = 0; k < total; ++k) {
    // Progress sees each page before it is drawn as 1-based k of total; a false answer aborts the
    // printer, and the scratch file is never committed.
    if (progress && !progress(k + 1, total)) {
      stopped = true;
      printer->abort();
      break;
    }
    if (k > 0) printer->newPage();
    const int page = job[k];
    // The text may change while progress runs: each page finds its lines
    // anew and prints what is there.
    int row = starts[page - 1].row;
    // If the text has shrunk, the line may no longer exist, and the page prints blank apart from
    // its number.
    QTextBlock b = doc->findBlockByNumber(starts[page - 1].block);
    painter.save();
    // Whole rows only: a row cut at the bottom is the next page's first.
    painter.setClipRect(QRectF(body.left(), body.top(), body.width(), rowsPerPage * pitch));
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int drawn = 0; drawn < rowsPerPage && b.isValid(); b = b.next(), row = 0) {
      const QString text = b.text();
      const QPointF top(body.left(), body.top() + drawn * pitch);
      const QList<QTextLayout::FormatRange> formats = PrintFormats(b);
      // A whole line with no spans that fits is drawn in one call at its baseline, without
      // building a layout.
      if (row == 0 && formats.isEmpty() && fits(text)) {
        painter.drawText(QPointF(top.x(), top.y() + metrics.ascent()), text);
        ++drawn;
        continue;
      }
      QTextLayout layout(text, font, printer);
      layout.setFormats(formats);
      LayOut(layout, body.width(), pitch);
      const int rows = std::max(1, layout.lineCount());
      // The layout is drawn shifted up by the rows already printed on the previous page; the clip
      // hides them.
      layout.draw(&painter, QPointF(top.x(), top.y() - row * pitch));
      // A wrapped line can run past the page's last row; the clip hides the overflow, which the
      // next page starts with.
      drawn += rows - row;
    }
    painter.restore();
    painter.setFont(font);
    const QString number = QString::number(page);
    // The page number is right-aligned one row below the body, inside the bottom margin.
    painter.drawText(QPointF(body.right() - metrics.horizontalAdvance(number), body.bottom() + pitch + metrics.ascent()),
                     number);
  }
  painter.end();
  if (stopped) return false;
  // A stopped job returns false above without committing the file; a printer error or a failed
  // commit throws.
  if (printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted || !toFile.Commit())
    throw EPrinter("Printing in progress failed");
  return true;
}

void TCustomRichEdit::SaveToFile(const AnsiString& fileName) {
  const AnsiString text = Text();
  // Plain-text mode saves the text unchanged; otherwise it is wrapped as RTF in the edit's font
  // name and size.
  const AnsiString doc = PlainText() ? text : RtfDocument(text, Font()->Name(), Font()->Size());
  SaveFileWhole(fileName, doc);
}

// Wraps plain text as a single-font RTF document: backslash and braces are escaped with a
// backslash, and bytes below 0x20 or from 0x7F up as \' plus two hex digits. Example: byte 0xE9
// becomes \'e9.
AnsiString RtfDocument(const AnsiString& text, const AnsiString& fontName, int points) {
  static const char kHex[] = "0123456789abcdef";
  AnsiString out;
  out.reserve(text.size() + text.size() / 8 + 256);
  auto escaped = [&](unsigned char b) {
    if (b == '\\' || b == '{' || b == '}') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b >= 0x7F) {  // DEL too: some readers drop it bare
      out += "\\'";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  };
  out += "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset128 ";
  for (unsigned char b : fontName)
    if (b != ';') escaped(b);  // a semicolon would end the font entry
  out += ";}}\r\n\\uc1\\pard\\plain\\f0\\fs";
  // RTF's \fs counts half-points, so the clamped size is doubled. Example: 10 points writes \fs20.
  out += std::to_string(std::clamp(points, 1, 1638) * 2);
  out += ' ';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\r' || b == '\n') {
      // A CRLF pair, a lone CR and a lone LF each end one paragraph. Example: "a\r\nb\nc" gives a,
      // \par, b, \par, c.
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\par\r\n";
    } else {
      escaped(b);
    }
  }
  out += "}\r\n";
  return out;
}
