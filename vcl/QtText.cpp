#include "vcl/QtText.h"

namespace {

// The classic Windows system colours (0x00BBGGRR), by system colour index.
constexpr TColor kSysColors[] = {
    0xC8D0D4,  // scroll bar
    0xA56E3A,  // desktop
    0x6A240A,  // active caption
    0x808080,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x000000,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0xFFFFFF,  // caption text
    0xC8D0D4,  // active border
    0xC8D0D4,  // inactive border
    0x808080,  // application work space
    0x6A240A,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x808080,  // grey text
    0x000000,  // button text
    0xC8D0D4,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x404040,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // tooltip text
    0xE1FFFF,  // tooltip background
};

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color == clNone || color == clDefault) return clBlack;
  if (color & clSystemColor) {
    const unsigned index = static_cast<unsigned>(color) & 0xFF;
    if (index < sizeof kSysColors / sizeof kSysColors[0]) return kSysColors[index];
    return clBlack;
  }
  return color & 0xFFFFFF;
}

namespace vcl {

QString ToQt(const AnsiString& ansi) {
  if (ansi.empty()) return QString();
  // The codec's UTF-8 is always well formed; Qt decodes it far faster than
  // a character loop, which counts for a whole dump or script at once.
  const std::string u8 = win32::AnsiToUtf8(ansi);
  return QString::fromUtf8(u8.data(), static_cast<qsizetype>(u8.size()));
}

AnsiString FromQt(const QString& text) {
  if (text.isEmpty()) return AnsiString();
  return win32::Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<size_t>(text.size())));
}

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

}  // namespace vcl
