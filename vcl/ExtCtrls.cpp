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

int TCustomPanel::Inset() const {
  int n = borderWidth_;
  if (bevelOuter_ != bvNone) n += bevelWidth_;
  if (bevelInner_ != bvNone) n += bevelWidth_;
  if (borderStyle_ == bsSingle) n += 1;
  return n;
}

TRect TCustomPanel::AlignRect() const {
  const int n = Inset();
  return TRect(n, n, std::max(n, Width() - n), std::max(n, Height() - n));
}

void TCustomPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  Invalidate();
  AlignControls();
}

void TCustomPanel::SetBevelWidth(int w) {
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
    p->drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  DrawEdge(p, r, panel->BevelOuter(), panel->BevelWidth());
  r.adjust(panel->BorderWidth(), panel->BorderWidth(), -panel->BorderWidth(), -panel->BorderWidth());
  DrawEdge(p, r, panel->BevelInner(), panel->BevelWidth());
  const QString text = ToQt(vcl::StripAccel(panel->Caption()));
  if (text.isEmpty()) return;
  p->setFont(panel->Font()->ToQFont());
  p->setPen(ToQColor(panel->Enabled() ? panel->Font()->Color() : clGrayText));
  int a = Qt::AlignVCenter | Qt::TextSingleLine;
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
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  if (!box) return;
  for (int i = 0; i < items_.Count(); ++i) {
    auto* b = new QRadioButton(ToQt(items_.Ref(i)), box);
    b->setFont(Font()->ToQFont());
    b->setEnabled(Enabled());
    AttachSubWidget(b);
    QObject::connect(b, &QRadioButton::toggled, [this, i](bool on) { ButtonToggled(i, on); });
    buttons_.push_back(b);
  }
  if (itemIndex_ >= items_.Count()) itemIndex_ = items_.Count() - 1;
  if (itemIndex_ >= 0) {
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
  const int perCol = (count + columns - 1) / columns;
  const int buttonWidth = std::max(1, (Width() - 10) / columns);
  const int fontHeight = QFontMetrics(Font()->ToQFont()).height();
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
  columns_ = std::clamp(columns, 1, 16);
  Arrange();
}

void TCustomRadioGroup::ButtonToggled(int index, bool on) {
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
    old->setAutoExclusive(false);
    old->setChecked(false);
    old->setAutoExclusive(true);
  }
  itemIndex_ = index;
  if (index >= 0) buttons_[static_cast<size_t>(index)]->setChecked(true);
  updating_ = false;
  if (index >= 0) Click();
}

// --- TTimer ---------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer()) {
  QObject::connect(timer_, &QTimer::timeout, [this] { Fire(); });
}

TTimer::~TTimer() { delete timer_; }

void TTimer::Fire() {
  if (Destroying() || !OnTimer) return;
  Guard([this] { OnTimer(this); });
}

void TTimer::Update() {
  timer_->stop();
  if (!enabled_ || interval_ == 0 || !OnTimer) return;
  // One clock millisecond takes scale real milliseconds.
  const double scale = win32::clock::Scale();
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
  if (stretch_) {
    p->drawImage(QRect(0, 0, Width(), Height()), img);
  } else if (center_) {
    p->drawImage((Width() - img.width()) / 2, (Height() - img.height()) / 2, img);
  } else {
    p->drawImage(0, 0, img);
  }
}
