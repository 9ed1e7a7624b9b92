// The one crossing between program text (Shift-JIS AnsiString) and Qt, and
// between class-library colours and Qt colours.
#pragma once

#include <QColor>
#include <QString>

#include "platform/win32/ansi.h"
#include "vcl/Types.h"

namespace vcl {

QString ToQt(const AnsiString& ansi);
AnsiString FromQt(const QString& text);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

}  // namespace vcl
