// Keys as the X server delivers them: QTest gives Delete no text, while X
// gives it DEL, a character the key handling must not take for a typed one.
#pragma once

#include <QTest>
#include <QWidget>

namespace vcltest {

inline void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  if (key != Qt::Key_Delete) {
    QTest::keyClick(widget, key, modifiers);
    return;
  }
  const QString del(QChar(0x7F));
  QTest::sendKeyEvent(QTest::Press, widget, key, del, modifiers);
  QTest::sendKeyEvent(QTest::Release, widget, key, del, modifiers);
}

}  // namespace vcltest
