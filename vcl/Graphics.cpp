#include "vcl/Graphics.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>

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

Qt::PenStyle QtPenStyle(TPenStyle s) {
  switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

QPen MakePen(TPen& pen) {
  QPen p(ToQColor(pen.Color()));
  p.setWidth(pen.Width());
  p.setStyle(QtPenStyle(pen.Style()));
  return p;
}

QBrush MakeBrush(TBrush& brush) {
  if (brush.Style() == bsClear) return Qt::NoBrush;
  return QBrush(ToQColor(brush.Color()));
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
  Paint([&](QPainter& p) {
    if (brush_.Style() != bsClear) p.fillRect(ToQRect(rect), MakeBrush(brush_));
  });
}

void TCanvas::FrameRect(const TRect& rect) {
  Paint([&](QPainter& p) {
    p.setPen(QPen(ToQColor(brush_.Color())));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
  });
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  Paint([&](QPainter& p) {
    p.setPen(MakePen(pen_));
    p.setBrush(MakeBrush(brush_));
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
  });
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  Paint([&](QPainter& p) {
    p.setPen(MakePen(pen_));
    p.setBrush(MakeBrush(brush_));
    p.drawEllipse(left, top, right - left - 1, bottom - top - 1);
  });
}

void TCanvas::MoveTo(int x, int y) { penPos_ = TPoint(x, y); }

void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  Paint([&](QPainter& p) {
    p.setPen(MakePen(pen_));
    p.drawLine(from.x, from.y, x, y);
  });
  penPos_ = TPoint(x, y);
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  Paint([&](QPainter& p) {
    p.setFont(font_.ToQFont());
    QFontMetrics m(p.font());
    const QString s = ToQt(text);
    if (brush_.Style() != bsClear) p.fillRect(QRect(x, y, m.horizontalAdvance(s), m.height()), MakeBrush(brush_));
    p.setPen(ToQColor(font_.Color()));
    p.drawText(QPoint(x, y + m.ascent()), s);
  });
  penPos_ = TPoint(x + TextWidth(text), y);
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
  if (!image_->save(QString::fromStdString(win32::FileSystemName(fileName)), "BMP"))
    throw EFCreateError("Cannot create file " + fileName);
}
