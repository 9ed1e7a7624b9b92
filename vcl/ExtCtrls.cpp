/*
 * Implements panels that paint their own face, radio groups that build one Qt radio button per
 * item, a timer that runs on the process clock's scale, an image that draws a bitmap, and a
 * splitter that resizes a neighbouring aligned control. Each control attaches a Qt paint or
 * sub-widget and answers its property setters by invalidating and, where the layout changes,
 * realigning its children. A panel reports an inset so that children align inside its border and
 * bevels. The radio group rebuilds its buttons whenever its item list changes, and an updating
 * flag keeps checks made by code from being taken as the operator's clicks. The splitter records
 * its drag state on mouse down, then applies a clamped size on each move and on release.
 */
#include "vcl/ExtCtrls.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/win32/clock.h"
#include "vcl/QtText.h"

using vcl::Guard;
using vcl::ToQColor;
using vcl::ToQt;

namespace {

// A 3D edge as the platform draws it: top-left light, bottom-right dark
// for a raised edge, the reverse for a lowered one.
void DrawEdge(QPainter* p, QRect& r, TBevelCut cut, int width) {
  if (cut == bvNone) return;
  const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
  // Each pass draws one ring and shrinks the caller's rectangle by a pixel on every side, so r
  // comes back as the area inside the edge; bvSpace takes the same room without drawing.
  for (int i = 0; i < width; ++i) {
    if (cut != bvSpace) {
      const QColor tl = cut == bvRaised ? light : dark;
      const QColor br = cut == bvRaised ? dark : light;
      p->setPen(tl);
      p->drawLine(r.left(), r.top(), r.right(), r.top());
      p->drawLine(r.left(), r.top(), r.left(), r.bottom());
      p->setPen(br);
      p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
      p->drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    r.adjust(1, 1, -1, -1);
  }
}

}  // namespace

// --- TCustomPanel -------------------------------------------------------------

// Panels paint their own face: background, bevels and the caption.
class PanelPainter {
 public:
  static void Paint(TCustomPanel* panel, QPainter* p);
};


TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  auto* w = new vcl::PaintWidget();
  // The panel's face, bevels and caption are painted first, and PaintWith draws over them.
  w->paint = [this](QPainter* p) {
    if (Destroying()) return;
    PanelPainter::Paint(this, p);
    PaintWith(p);
  };
  AttachWidget(w);
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::Paint() {}

void TCustomPanel::FontChanged() {
  TCustomControl::FontChanged();
  Invalidate();
}

void TCustomPanel::ColorChanged() {
  TCustomControl::ColorChanged();
  Invalidate();
}

// Must match what PanelPainter::Paint uses up. Example: border width 2, both bevels set with width
// 1 and a single border give 2+1+1+1 = 5 pixels on each side.
int TCustomPanel::Inset() const {
  int n = borderWidth_;
  if (bevelOuter_ != bvNone) n += bevelWidth_;
  if (bevelInner_ != bvNone) n += bevelWidth_;
  if (borderStyle_ == bsSingle) n += 1;
  return n;
}

TRect TCustomPanel::AlignRect() const {
  const int n = Inset();
  // The max keeps the rectangle from turning inside out when the panel is smaller than twice the
  // inset.
  return TRect(n, n, std::max(n, Width() - n), std::max(n, Height() - n));
}

void TCustomPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Invalidate();
  // The bevel and border setters also realign, because they change Inset and with it the area
  // children are aligned in.
  AlignControls();
}

void TCustomPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetBevelWidth(int w) {
  // Bevel width never drops below 1, and border width never below 0.
  bevelWidth_ = std::max(1, w);
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetBorderWidth(int w) {
  borderWidth_ = std::max(0, w);
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetBorderStyle(TBorderStyle s) {
  // Only bsSingle is kept; any other style is stored as bsNone.
  borderStyle_ = s == bsSingle ? bsSingle : bsNone;
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

void PanelPainter::Paint(TCustomPanel* panel, QPainter* p) {
  QRect r(0, 0, panel->Width(), panel->Height());
  p->fillRect(r, ToQColor(panel->Color()));
  if (panel->BorderStyle() == bsSingle) {
    p->setPen(ToQColor(clWindowFrame));
    // drawRect covers one pixel more than the rectangle's width and height, hence the -1, which
    // keeps the frame inside the panel.
    p->drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  DrawEdge(p, r, panel->BevelOuter(), panel->BevelWidth());
  // The rings go outer bevel, border width as plain space, then inner bevel, the same sums Inset
  // adds.
  r.adjust(panel->BorderWidth(), panel->BorderWidth(), -panel->BorderWidth(), -panel->BorderWidth());
  DrawEdge(p, r, panel->BevelInner(), panel->BevelWidth());
  const QString text = ToQt(vcl::StripAccel(panel->Caption()));
  if (text.isEmpty()) return;
  p->setFont(panel->Font()->ToQFont());
  p->setPen(ToQColor(panel->Enabled() ? panel->Font()->Color() : clGrayText));
  int a = Qt::AlignVCenter | Qt::TextSingleLine;
  // taLeftJustify and any other value left-align the caption.
  a |= panel->Alignment() == taCenter ? Qt::AlignHCenter
                                      : (panel->Alignment() == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  p->drawText(r, static_cast<int>(a), text);
}

// --- TCustomRadioGroup -----------------------------------------------------------

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomGroupBox(owner), items_([this](TControlStrings::Change, int) { ItemsChanged(); }) {}

TCustomRadioGroup::~TCustomRadioGroup() = default;

QRadioButton* TCustomRadioGroup::Button(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void TCustomRadioGroup::ItemsChanged() {
  QWidget* box = Widget();
  // Every change to the items rebuilds all the buttons; deleting the old ones also ends their
  // toggled connections.
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  if (!box) return;
  for (int i = 0; i < items_.Count(); ++i) {
    auto* b = new QRadioButton(ToQt(items_.Ref(i)), box);
    b->setFont(Font()->ToQFont());
    b->setEnabled(Enabled());
    AttachSubWidget(b);
    // i is captured by value, so each button reports its own index.
    QObject::connect(b, &QRadioButton::toggled, [this, i](bool on) { ButtonToggled(i, on); });
    buttons_.push_back(b);
  }
  // An index past a shortened list moves to its last item, or to -1 when the list is now empty.
  if (itemIndex_ >= items_.Count()) itemIndex_ = items_.Count() - 1;
  if (itemIndex_ >= 0) {
    // updating_ keeps ButtonToggled from taking this check as a click.
    updating_ = true;
    buttons_[static_cast<size_t>(itemIndex_)]->setChecked(true);
    updating_ = false;
  }
  Arrange();
  for (QRadioButton* b : buttons_) b->show();
}

void TCustomRadioGroup::Arrange() {
  const int count = static_cast<int>(buttons_.size());
  if (count == 0) return;
  const int columns = std::max(1, columns_);
  // perCol is count divided by columns, rounded up, and buttons fill each column top to bottom
  // first; for example, 7 items in 3 columns give 3 rows.
  const int perCol = (count + columns - 1) / columns;
  const int buttonWidth = std::max(1, (Width() - 10) / columns);
  const int fontHeight = QFontMetrics(Font()->ToQFont()).height();
  // space is the height below the caption, at least a pixel per row. Example: height 105 and font
  // height 15 give space 85; 3 rows give buttonHeight 28, leftover 1, topMargin 15+1+0 = 16.
  const int space = std::max(perCol, Height() - fontHeight - 5);
  const int buttonHeight = std::max(1, space / perCol);
  const int topMargin = fontHeight + 1 + (space % perCol) / 2;
  for (int i = 0; i < count; ++i) {
    const int col = i / perCol, row = i % perCol;
    buttons_[static_cast<size_t>(i)]->setGeometry(col * buttonWidth + 8, row * buttonHeight + topMargin, buttonWidth - 8,
                                                  buttonHeight);
  }
}

void TCustomRadioGroup::BoundsChanged() {
  TCustomGroupBox::BoundsChanged();
  Arrange();
}

void TCustomRadioGroup::FontChanged() {
  TCustomGroupBox::FontChanged();
  for (QRadioButton* b : buttons_) b->setFont(Font()->ToQFont());
  Arrange();
}

void TCustomRadioGroup::EnabledChanged() {
  TCustomGroupBox::EnabledChanged();
  for (QRadioButton* b : buttons_) b->setEnabled(Enabled());
}

void TCustomRadioGroup::SetColumns(int columns) {
  // Columns are held between 1 and 16.
  columns_ = std::clamp(columns, 1, 16);
  Arrange();
}

void TCustomRadioGroup::ButtonToggled(int index, bool on) {
  // Qt also sends toggled for the button that turns off; only a newly checked button other than
  // the current item counts.
  if (!on || updating_ || Destroying() || index == itemIndex_) return;
  itemIndex_ = index;
  Guard([this] { Click(); });
}

void TCustomRadioGroup::SetItemIndex(int index) {
  index = std::clamp(index, -1, items_.Count() - 1);
  if (index == itemIndex_) return;
  updating_ = true;
  if (itemIndex_ >= 0) {
    QRadioButton* old = buttons_[static_cast<size_t>(itemIndex_)];
    // An auto-exclusive button cannot be unchecked directly, so exclusivity is lifted for the
    // uncheck; this is what lets index -1 leave every button unchecked.
    old->setAutoExclusive(false);
    old->setChecked(false);
    old->setAutoExclusive(true);
  }
  itemIndex_ = index;
  if (index >= 0) buttons_[static_cast<size_t>(index)]->setChecked(true);
  updating_ = false;
  // OnClick fires here for changes made by code as well, but not for -1.
  if (index >= 0) Click();
}

// --- TTimer ---------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer()) {
  QObject::connect(timer_, &QTimer::timeout, [this] { Fire(); });
}

// The QTimer has no Qt parent, so this delete is the only place it is freed.
TTimer::~TTimer() { delete timer_; }

void TTimer::Fire() {
  if (Destroying() || !OnTimer) return;
  Guard([this] { OnTimer(this); });
}

void TTimer::Update() {
  timer_->stop();
  // Every change stops the timer and starts it afresh, so the countdown restarts; it stays stopped
  // while disabled, with interval 0 or with no OnTimer.
  if (!enabled_ || interval_ == 0 || !OnTimer) return;
  // One clock millisecond takes scale real milliseconds.
  const double scale = win32::clock::Scale();
  // A scale of zero or less runs in real time. The result is capped near 2e9 ms so it fits an int
  // and is at least 1 ms; for example, 1000 ms at scale 0.5 starts a 500 ms timer.
  const double real = scale > 0 ? interval_ * scale : interval_;
  timer_->start(std::max(1, static_cast<int>(std::lround(std::min(real, 2e9)))));
}

void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  Update();
}

void TTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  Update();
}

// --- TImage ---------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  auto* w = new vcl::PaintWidget();
  w->paint = [this](QPainter* p) {
    if (!Destroying()) PaintWith(p);
  };
  AttachWidget(w);
  picture_.Bitmap()->OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 105, 105);
}

TCanvas* TImage::Canvas() {
  TBitmap* bmp = picture_.Bitmap();
  // Asking for the canvas of an empty picture first sizes its bitmap to the control, so there is a
  // surface to draw on.
  if (bmp->Empty()) bmp->SetSize(Width(), Height());
  return bmp->Canvas();
}

void TImage::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  center_ = v;
  Invalidate();
}

void TImage::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}

void TImage::PaintWith(QPainter* p) {
  const QImage& img = picture_.Bitmap()->Image();
  if (img.isNull()) return;
  // Stretch wins over Center; with neither, the image sits at the top-left corner.
  if (stretch_) {
    p->drawImage(QRect(0, 0, Width(), Height()), img);
  } else if (center_) {
    // An image larger than the control gets negative offsets and is clipped evenly on both sides.
    p->drawImage((Width() - img.width()) / 2, (Height() - img.height()) / 2, img);
  } else {
    p->drawImage(0, 0, img);
  }
}

// --- TSplitter ------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  auto* w = new vcl::PaintWidget();
  w->paint = [this](QPainter* p) {
    if (!Destroying()) p->fillRect(QRect(0, 0, Width(), Height()), ToQColor(Color()));
  };
  AttachWidget(w);
  // Three pixels thick whichever way it is aligned; the alignment gives the
  // length.
  SetBounds(0, 0, 3, 3);
  SetAlign(alLeft);
}

TControl* TSplitter::ResizeControl() const {
  const TWinControl* parent = Parent();
  if (!parent) return nullptr;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    // Only a visible control with the same alignment that exactly touches the splitter's inner
    // side qualifies; the first in Controls order wins.
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      default:
        // A splitter with any other alignment resizes nothing.
        return nullptr;
    }
  }
  return nullptr;
}

// Aligned to the other axis (a new splitter starts left-aligned and, once
// parented, as tall as its parent), it stays as thin as it was: the edge it
// is aligned to stays where the alignment put it.
void TSplitter::BoundsChanged() {
  if (QWidget* w = Widget()) w->setCursor(Horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor);
  // wasHorizontal_ is updated before SetBounds, so the nested BoundsChanged that SetBounds
  // triggers does not redo this. Example: a 3-wide left splitter 200 tall, now aligned alBottom,
  // becomes 3 high with its top moved down 197 pixels.
  if (Horizontal() != wasHorizontal_) {
    wasHorizontal_ = Horizontal();
    const int t = thickness_;
    switch (Align()) {
      case alTop:
        SetBounds(Left(), Top(), Width(), t);
        break;
      case alBottom:
        SetBounds(Left(), Top() + Height() - t, Width(), t);
        break;
      case alRight:
        SetBounds(Left() + Width() - t, Top(), t, Height());
        break;
      default:
        SetBounds(Left(), Top(), t, Height());
        break;
    }
  }
  // Recorded after any change of axis, so the next change of axis keeps this thickness.
  thickness_ = Horizontal() ? Height() : Width();
}

void TSplitter::DoMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::DoMouseDown(button, shift, x, y);
  if (button != mbLeft || !Parent()) return;
  dragging_ = ResizeControl();
  if (!dragging_) return;
  const TPoint at = ClientToScreen(TPoint(x, y));
  // Screen coordinates are used because the splitter moves as its neighbour resizes, which would
  // shift its own client coordinates during the drag.
  dragStart_ = Horizontal() ? at.y : at.x;
  startSize_ = Horizontal() ? dragging_->Height() : dragging_->Width();
  // What the others aligned along the same axis leave, less MinSize for the
  // rest of the client area.
  const TWinControl* parent = Parent();
  // Example: client height 400, MinSize 30, an alTop neighbour 100 high and the 3-high splitter
  // give 400-30-103, plus the neighbour's 100 added back, for 367.
  maxSize_ = (Horizontal() ? parent->ClientHeight() : parent->ClientWidth()) - minSize_;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    if (Horizontal() && (c->Align() == alTop || c->Align() == alBottom)) maxSize_ -= c->Height();
    if (!Horizontal() && (c->Align() == alLeft || c->Align() == alRight)) maxSize_ -= c->Width();
  }
  maxSize_ += startSize_;
  // moved_ records whether any DragTo actually changed a size, which decides OnMoved on release.
  moved_ = false;
}

void TSplitter::DoMouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::DoMouseMove(shift, x, y);
  if (!dragging_) return;
  const TPoint at = ClientToScreen(TPoint(x, y));
  DragTo(Horizontal() ? at.y : at.x);
}

void TSplitter::DoMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (dragging_ && button == mbLeft) {
    const TPoint at = ClientToScreen(TPoint(x, y));
    DragTo(Horizontal() ? at.y : at.x);
    // The drag ends on the left button's release only; OnMoved runs just when the neighbour's size
    // really changed.
    dragging_ = nullptr;
    if (moved_ && OnMoved) OnMoved(this);
  }
  TGraphicControl::DoMouseUp(button, shift, x, y);
}

void TSplitter::DragTo(int screenPos) {
  TControl* c = dragging_;
  const int delta = screenPos - dragStart_;
  const bool towardsEdge = Align() == alBottom || Align() == alRight;
  // For bottom and right splitters a move toward the edge shrinks the neighbour, hence the negated
  // delta; for example, alRight with start size 200 and the mouse 50 pixels further right gives
  // 150.
  int size = startSize_ + (towardsEdge ? -delta : delta);
  // When maxSize_ falls below minSize_, minSize_ wins because the max is applied last.
  size = std::max(minSize_, std::min(size, maxSize_));
  const int now = Horizontal() ? c->Height() : c->Width();
  if (size == now) return;
  switch (Align()) {
    case alTop:
      c->SetHeight(size);
      break;
    case alBottom:
      // Bottom and right neighbours keep their outer edge and grow or shrink toward the splitter.
      c->SetBounds(c->Left(), c->Top() + c->Height() - size, c->Width(), size);
      break;
    case alLeft:
      c->SetWidth(size);
      break;
    default:
      c->SetBounds(c->Left() + c->Width() - size, c->Top(), size, c->Height());
      break;
  }
  moved_ = true;
}
