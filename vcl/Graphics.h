// Fonts, brushes, pens, canvases and bitmaps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win32/ansi.h"
#include "vcl/Types.h"

class QFont;
class QImage;
class QPainter;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };

constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int SHIFTJIS_CHARSET = 128;

// Screen resolution the forms were laid out for: a point size maps to
// pixels as on a 96 dpi display.
constexpr int kScreenPixelsPerInch = 96;

class TFont : public TObject {
 public:
  TFont();
  // The font every form starts with.
  static const AnsiString& DefaultName();

  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& name);
  // Size in points; Height is the negative pixel height for a size.
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int height);
  int Charset() const { return charset_; }
  void SetCharset(int charset);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);

  void Assign(const TFont& other);
  bool SameAs(const TFont& other) const;
  // The Qt font: the face name maps to an installed face (the Japanese
  // faces of the platform map to the installed Japanese font).
  QFont ToQFont() const;

  // Called after every change.
  std::function<void()> OnChange;

 private:
  void Changed();
  AnsiString name_;
  int height_ = -12;
  int charset_ = SHIFTJIS_CHARSET;
  TColor color_ = clWindowText;
  TFontStyles style_;
  TFontPitch pitch_ = fpDefault;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush : public TObject {
 public:
  TColor Color() const { return color_; }
  // A clear brush that is given a colour becomes solid, as on the platform.
  void SetColor(TColor color) {
    color_ = color;
    if (style_ == bsClear) style_ = bsSolid;
  }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style) { style_ = style; }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

// Styled lines (dash to dash-dot-dot) are drawn styled only one pixel wide;
// a wider pen draws them solid, as on the platform. An inside-frame pen
// keeps a wide outline of a rectangle or ellipse inside its box.
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen : public TObject {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  int Width() const { return width_; }
  void SetWidth(int width) { width_ = width < 1 ? 1 : width; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style) { style_ = style; }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
};

// A drawing surface: during a paint or owner-draw event it draws on the
// control; a bitmap's canvas draws on the bitmap.
//
// Drawing follows the platform's rules: boxes exclude their right and bottom
// edge, a line excludes its end point, FillRect paints with the brush alone
// and nothing with a clear brush, Rectangle and Ellipse outline with the pen
// and paint the inside with the brush, the gaps of a styled line and the
// background of text show the brush colour unless the brush is clear, and
// system colours resolve through ColorToRGB. Box coordinates are taken in 64
// bits so that a caller's sums do not overflow; any value draws what of the
// figure is visible.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;

  TFont* Font() { return &font_; }
  TBrush* Brush() { return &brush_; }
  TPen* Pen() { return &pen_; }

  void FillRect(const TRect& rect) { FillRect(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void FillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void FrameRect(const TRect& rect);
  void Rectangle(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }
  void TextOut(int x, int y, const AnsiString& text);
  // Draws text at x, y clipped to rect; the brush fills rect first unless
  // the brush is clear.
  void TextRect(const TRect& rect, int x, int y, const AnsiString& text);
  int TextWidth(const AnsiString& text);
  int TextHeight(const AnsiString& text);
  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor color);

  // Binds the canvas to a painter for the length of a paint (null unbinds),
  // or to an image that each drawing call paints on.
  void BindPainter(QPainter* painter);
  void BindImage(QImage* image);
  bool Bound() const { return painter_ || image_; }
  // Called after each drawing call on a bound image.
  std::function<void()> OnChange;

 private:
  template <class F>
  void Paint(F&& draw);
  TFont font_;
  TBrush brush_;
  TPen pen_;
  TPoint penPos_;
  QPainter* painter_ = nullptr;
  QImage* image_ = nullptr;
};

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;
  int Width() const;
  int Height() const;
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  // New pixels are white; the old contents are kept where they fit.
  void SetSize(int width, int height);
  TCanvas* Canvas() { return &canvas_; }
  bool Empty() const;
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName);
  QImage& Image() { return *image_; }
  const QImage& Image() const { return *image_; }
  // Called after a change of size or contents through the canvas.
  std::function<void()> OnChange;

 private:
  std::unique_ptr<QImage> image_;
  TCanvas canvas_;
};

class TPicture : public TObject {
 public:
  TBitmap* Bitmap() { return &bitmap_; }
  // The picture is always a bitmap: saved in bitmap format whatever the
  // file's extension.
  void SaveToFile(const AnsiString& fileName) { bitmap_.SaveToFile(fileName); }
  void LoadFromFile(const AnsiString& fileName) { bitmap_.LoadFromFile(fileName); }

 private:
  TBitmap bitmap_;
};
