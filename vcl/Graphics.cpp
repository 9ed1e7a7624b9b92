#include "vcl/Graphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/QtText.h"
#include "vcl/SysUtils.h"

using vcl::ToQColor;
using vcl::ToQt;

// --- TFont -----------------------------------------------------------------

const AnsiString& TFont::DefaultName() {
  static const AnsiString name = win32::Utf8ToAnsi("ＭＳ Ｐゴシック");
  return name;
}

TFont::TFont() : name_(DefaultName()) {}

void TFont::Changed() {
  if (OnChange) OnChange();
}

int TFont::Size() const {
  return static_cast<int>(std::lround(-static_cast<double>(height_) * 72.0 / kScreenPixelsPerInch));
}

void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * kScreenPixelsPerInch / 72.0))); }

void TFont::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

void TFont::SetName(const AnsiString& name) {
  if (name == name_ || name.empty()) return;
  name_ = name;
  Changed();
}

void TFont::SetCharset(int charset) {
  charset &= 0xFF;
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == pitch_) return;
  pitch_ = pitch;
  Changed();
}

void TFont::Assign(const TFont& other) {
  if (SameAs(other)) return;
  name_ = other.name_;
  height_ = other.height_;
  charset_ = other.charset_;
  color_ = other.color_;
  style_ = other.style_;
  pitch_ = other.pitch_;
  Changed();
}

bool TFont::SameAs(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && charset_ == o.charset_ && color_ == o.color_ &&
         style_ == o.style_ && pitch_ == o.pitch_;
}

QFont TFont::ToQFont() const {
  QFont f(ToQt(name_));
  // Positive heights include the internal leading; the difference is small
  // enough to take both as the pixel size.
  const int px = height_ < 0 ? -height_ : (height_ > 0 ? height_ : 12);
  f.setPixelSize(px);
  f.setBold(style_.Contains(fsBold));
  f.setItalic(style_.Contains(fsItalic));
  f.setUnderline(style_.Contains(fsUnderline));
  f.setStrikeOut(style_.Contains(fsStrikeOut));
  if (pitch_ == fpFixed) f.setFixedPitch(true);
  return f;
}

// --- TCanvas ---------------------------------------------------------------

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::BindPainter(QPainter* painter) {
  painter_ = painter;
  image_ = nullptr;
}

void TCanvas::BindImage(QImage* image) {
  image_ = image;
  painter_ = nullptr;
}

template <class F>
void TCanvas::Paint(F&& draw) {
  if (painter_) {
    painter_->save();
    draw(*painter_);
    painter_->restore();
  } else if (image_ && !image_->isNull()) {
    {
      QPainter p(image_);
      draw(p);
    }
    if (OnChange) OnChange();
  }
}

namespace {

// Coordinates are kept within this range before they reach Qt: far beyond
// any device plus the widest pen, so a clamped box draws as the real one.
constexpr double kCoordLimit = 1 << 22;
// Qt ignores wider pens; this one already covers any bitmap from far away.
constexpr int kMaxPenWidth = 32767;

double Clamp(double v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

bool Styled(TPenStyle s) { return s == psDash || s == psDot || s == psDashDot || s == psDashDotDot; }

// The width Qt draws; 1 is the platform's one-pixel (cosmetic) pen.
int DrawWidth(const TPen& pen) { return std::min(pen.Width(), kMaxPenWidth); }

// The platform's dash patterns, in pixels.
QList<qreal> DashPattern(TPenStyle s) {
  switch (s) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    default: return {9, 3, 3, 3, 3, 3};
  }
}

// Styles apply to one-pixel pens only; wider pens draw solid with round
// ends and joins.
QPen MakePen(const TPen& pen) {
  if (pen.Style() == psClear) return Qt::NoPen;
  const int w = DrawWidth(pen);
  QPen p(ToQColor(pen.Color()));
  if (w <= 1) {
    p.setWidth(0);
    p.setCosmetic(true);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    if (Styled(pen.Style())) p.setDashPattern(DashPattern(pen.Style()));
  } else {
    p.setWidth(w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
  }
  return p;
}

// A styled one-pixel line shows the brush colour in its gaps.
bool GapsFilled(const TPen& pen, const TBrush& brush) {
  return Styled(pen.Style()) && DrawWidth(pen) <= 1 && brush.Style() != bsClear;
}

// Draws an outline with the pen, first in the brush colour under the pen's
// gaps where they show it.
template <class Draw>
void Stroke(QPainter& p, const TPen& pen, const TBrush& brush, Draw draw) {
  if (GapsFilled(pen, brush)) {
    QPen gap = MakePen(pen);
    gap.setStyle(Qt::SolidLine);
    gap.setColor(ToQColor(brush.Color()));
    p.setPen(gap);
    draw();
  }
  p.setPen(MakePen(pen));
  draw();
}

QBrush MakeBrush(const TBrush& brush) {
  if (brush.Style() == bsClear) return Qt::NoBrush;
  return QBrush(ToQColor(brush.Color()));
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// What a pen of half-width `reach` can touch: the device's area in the
// painter's coordinates, widened by the reach.
QRectF DrawWindow(const QPainter& p, double reach) {
  QRectF area(0, 0, p.device()->width(), p.device()->height());
  if (!p.transform().isIdentity()) {
    bool ok = false;
    const QTransform back = p.transform().inverted(&ok);
    area = ok ? back.mapRect(area) : QRectF(-kCoordLimit, -kCoordLimit, 2 * kCoordLimit, 2 * kCoordLimit);
  }
  const double m = reach + 2;
  return area.adjusted(-m, -m, m, m);
}

QPointF ClampTo(const QRectF& w, double x, double y) {
  return QPointF(std::clamp(x, w.left(), w.right()), std::clamp(y, w.top(), w.bottom()));
}

// The outline of the ellipse with centre (cx, cy) and radii rx, ry as a
// polygon. Only the arcs inside the window are followed closely; the rest is
// pressed onto the window's border, which keeps the filled area and the
// visible outline inside the window exact while every point stays small.
// Between the angles where the ellipse crosses a border line or turns in x
// or y, each arc outside lies in one border region and moves monotonically,
// so its pressed image is a straight piece of the border.
QPolygonF EllipsePolygon(double cx, double cy, double rx, double ry, const QRectF& w) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kTwoPi = 2 * kPi;
  std::vector<double> cuts = {0, kPi / 2, kPi, 3 * kPi / 2, kTwoPi};
  auto add = [&](double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    cuts.push_back(a);
  };
  for (double x : {w.left(), w.right()}) {
    const double c = (x - cx) / rx;
    if (c > -1 && c < 1) {
      add(std::acos(c));
      add(-std::acos(c));
    }
  }
  for (double y : {w.top(), w.bottom()}) {
    const double s = (y - cy) / ry;
    if (s > -1 && s < 1) {
      add(std::asin(s));
      add(kPi - std::asin(s));
    }
  }
  std::sort(cuts.begin(), cuts.end());
  // Steps short enough that a chord strays less than a fifth of a pixel.
  const double step = std::min(0.5, std::sqrt(8 * 0.2 / std::max(rx, ry)));
  auto at = [&](double a) { return QPointF(cx + rx * std::cos(a), cy + ry * std::sin(a)); };
  QPolygonF poly;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i], b = cuts[i + 1];
    if (b - a <= 0) continue;
    const QPointF mid = at((a + b) / 2);
    if (w.contains(mid)) {
      const int n = static_cast<int>(std::min(20000.0, std::ceil((b - a) / step)));
      for (int k = 0; k < n; ++k) {
        const QPointF q = at(a + (b - a) * k / n);
        poly << ClampTo(w, q.x(), q.y());
      }
    } else {
      const QPointF q = at(a);
      poly << ClampTo(w, q.x(), q.y());
    }
  }
  return poly;
}

// Sorts a box's corners, as the platform does for figures.
void Normalize(std::int64_t& a, std::int64_t& b) {
  if (b < a) std::swap(a, b);
}

}  // namespace

void TCanvas::FillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  if (right <= left || bottom <= top || brush_.Style() == bsClear) return;
  Paint([&](QPainter& p) {
    const QRectF r(QPointF(Clamp(left), Clamp(top)), QPointF(Clamp(right), Clamp(bottom)));
    p.fillRect(r, MakeBrush(brush_));
  });
}

void TCanvas::FrameRect(const TRect& rect) {
  Paint([&](QPainter& p) {
    p.setPen(QPen(ToQColor(brush_.Color())));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
  });
}

// Figures are built in pixel-centre coordinates (pixel i spans i .. i + 1):
// the fill covers the pixels whose centres lie inside and a pen is centred
// on the outline. A one-pixel pen puts a line at whole coordinate i on pixel
// i, so a rectangle's outline, all on pixel centres, moves half a pixel to
// whole coordinates; a curve's points come near a half-way mark only at its
// ends, where whole pixels would round off to the inside.
void TCanvas::Rectangle(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  Normalize(left, right);
  Normalize(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  Paint([&](QPainter& p) {
    const int w = DrawWidth(pen_);
    const double l = Clamp(left), t = Clamp(top), r = Clamp(right), b = Clamp(bottom);
    if (brush_.Style() != bsClear) {
      // Without a pen the platform paints one pixel less to the right and below.
      const double cut = pen_.Style() == psClear ? 1 : 0;
      p.fillRect(QRectF(QPointF(l, t), QPointF(std::max(l, r - cut), std::max(t, b - cut))), MakeBrush(brush_));
    }
    if (pen_.Style() == psClear) return;
    const double in = pen_.Style() == psInsideFrame && w > 1 ? (w - 1) / 2.0 : 0;
    const double shift = w <= 1 ? 0.5 : 0;
    const double x0 = std::min(l + 0.5 + in, (l + r) / 2) - shift, x1 = std::max(r - 0.5 - in, (l + r) / 2) - shift;
    const double y0 = std::min(t + 0.5 + in, (t + b) / 2) - shift, y1 = std::max(b - 0.5 - in, (t + b) / 2) - shift;
    const QPolygonF outline({QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)});
    p.setBrush(Qt::NoBrush);
    Stroke(p, pen_, brush_, [&] { p.drawPolygon(outline); });
  });
}

void TCanvas::Ellipse(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  Normalize(left, right);
  Normalize(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  Paint([&](QPainter& p) {
    const int w = pen_.Style() == psClear ? 0 : DrawWidth(pen_);
    // Qt's own ellipse for a one-pixel solid pen is exact and symmetric up
    // to this size; larger boxes and other pens go by the polygon below.
    constexpr std::int64_t kQtEllipseLimit = 32767;
    const bool plainPen = w == 0 || (w == 1 && (pen_.Style() == psSolid || pen_.Style() == psInsideFrame));
    if (plainPen && right - left <= kQtEllipseLimit && bottom - top <= kQtEllipseLimit &&
        std::max(std::abs(left), std::abs(top)) < kCoordLimit && std::max(std::abs(right), std::abs(bottom)) < kCoordLimit) {
      p.setPen(MakePen(pen_));
      p.setBrush(MakeBrush(brush_));
      p.drawEllipse(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left - 1),
                          static_cast<int>(bottom - top - 1)));
      return;
    }
    const double in = pen_.Style() == psInsideFrame && w > 1 ? (w - 1) / 2.0 : 0;
    // Centre and radii from the 64-bit box: sums of two int64 values stay
    // exact enough in double for any box the callers can form.
    const double cx = (static_cast<double>(left) + static_cast<double>(right)) / 2;
    const double cy = (static_cast<double>(top) + static_cast<double>(bottom)) / 2;
    const double rx = std::max(0.0, (static_cast<double>(right) - static_cast<double>(left) - 1) / 2 - in);
    const double ry = std::max(0.0, (static_cast<double>(bottom) - static_cast<double>(top) - 1) / 2 - in);
    const QRectF win = DrawWindow(p, w / 2.0);
    QPolygonF shape;
    if (rx == 0 || ry == 0) {
      // A one-pixel-wide box: the ellipse is a line.
      shape << ClampTo(win, cx - rx, cy - ry) << ClampTo(win, cx + rx, cy + ry);
    } else {
      shape = EllipsePolygon(cx, cy, rx, ry, win);
    }
    if (brush_.Style() != bsClear) {
      p.setPen(Qt::NoPen);
      p.setBrush(MakeBrush(brush_));
      p.drawPolygon(shape, Qt::WindingFill);
    }
    if (w == 0) return;
    const QPolygonF& outline = shape;
    p.setBrush(Qt::NoBrush);
    Stroke(p, pen_, brush_, [&] { p.drawPolygon(outline); });
  });
}

void TCanvas::MoveTo(int x, int y) { penPos_ = TPoint(x, y); }

// A one-pixel line stops short of its end point; a wide line has round
// ends centred on both points.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  if (pen_.Style() != psClear) {
    Paint([&](QPainter& p) {
      const double shift = DrawWidth(pen_) <= 1 ? 0 : 0.5;
      const QLineF line(from.x + shift, from.y + shift, x + shift, y + shift);
      Stroke(p, pen_, brush_, [&] { p.drawLine(line); });
    });
  }
  penPos_ = TPoint(x, y);
}

// Text that starts beyond the coordinate limit cannot reach any device.
void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  const int width = TextWidth(text);
  if (std::abs(static_cast<double>(x)) < kCoordLimit && std::abs(static_cast<double>(y)) < kCoordLimit) {
    Paint([&](QPainter& p) {
      p.setFont(font_.ToQFont());
      QFontMetrics m(p.font());
      const QString s = ToQt(text);
      if (brush_.Style() != bsClear) p.fillRect(QRectF(x, y, m.horizontalAdvance(s), m.height()), MakeBrush(brush_));
      p.setPen(ToQColor(font_.Color()));
      p.drawText(QPoint(x, y + m.ascent()), s);
    });
  }
  const std::int64_t end = static_cast<std::int64_t>(x) + width;
  penPos_ = TPoint(static_cast<int>(std::clamp<std::int64_t>(end, INT32_MIN, INT32_MAX)), y);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const AnsiString& text) {
  Paint([&](QPainter& p) {
    const QRect r = ToQRect(rect);
    if (brush_.Style() != bsClear) p.fillRect(r, MakeBrush(brush_));
    p.setClipRect(r);
    p.setFont(font_.ToQFont());
    p.setPen(ToQColor(font_.Color()));
    p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()), ToQt(text));
  });
}

int TCanvas::TextWidth(const AnsiString& text) { return QFontMetrics(font_.ToQFont()).horizontalAdvance(ToQt(text)); }

int TCanvas::TextHeight(const AnsiString&) { return QFontMetrics(font_.ToQFont()).height(); }

TColor TCanvas::Pixel(int x, int y) {
  if (!image_ || !image_->valid(x, y)) return clNone;
  return vcl::FromQColor(image_->pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (!image_ || !image_->valid(x, y)) return;
  image_->setPixelColor(x, y, ToQColor(color));
  if (OnChange) OnChange();
}

// --- TBitmap ---------------------------------------------------------------

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {
  canvas_.BindImage(image_.get());
  canvas_.OnChange = [this] {
    if (OnChange) OnChange();
  };
}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->width(); }
int TBitmap::Height() const { return image_->height(); }
bool TBitmap::Empty() const { return image_->isNull(); }

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height()) return;
  QImage next(width, height, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!image_->isNull() && width > 0 && height > 0) {
    QPainter p(&next);
    p.drawImage(0, 0, *image_);
  }
  *image_ = next;
  if (OnChange) OnChange();
}

void TBitmap::LoadFromFile(const AnsiString& fileName) {
  QImage img;
  if (!img.load(QString::fromStdString(win32::FileSystemName(fileName))))
    throw EFOpenError("Cannot open file " + fileName);
  *image_ = img.convertToFormat(QImage::Format_RGB32);
  if (OnChange) OnChange();
}

void TBitmap::SaveToFile(const AnsiString& fileName) {
  // Made in memory and written as any other file of the library, so the
  // old picture stays whole when the new one does not fit.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image_->save(&buffer, "BMP"))
    throw EFCreateError("Cannot create file " + fileName);
  SaveFileWhole(fileName, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
