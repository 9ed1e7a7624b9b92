// The small modal windows of the Tool menu driven as the operator drives
// them: opened from the main window's menu, typed into, clicked and closed
// from inside their own modal loop.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "tests/app/ops/ops_fixture.h"

namespace dialogtest {

class DialogTest : public opstest::OpsTest {
 protected:
  // Opens dialog with item; steps run inside its modal loop, then close
  // ends it (the dialog is left by then).
  void Open(TMenuItem* item, TCustomForm* dialog, const std::function<void()>& steps,
            const std::function<void()>& close) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      EXPECT_TRUE(dialog->Visible() && dialog->Modal());
      QApplication::setActiveWindow(dialog->Widget());
      steps();
      if (dialog->Visible()) close();
      // The modal loop ends once this returns; a refused close keeps no result.
      if (dialog->Visible() && dialog->ModalResult() == mrNone) {
        ADD_FAILURE() << "the dialog did not close";
        dialog->SetModalResult(mrCancel);
      }
    });
    item->Action()->trigger();
    EXPECT_TRUE(ran) << "the menu item opened no modal window";
    EXPECT_FALSE(dialog->Visible());
  }

  // Types keys into edit as the operator does (the key filter sees each).
  static void Type(TEdit* edit, const char* keys) {
    edit->SetFocus();
    QApplication::processEvents();
    QTest::keyClicks(edit->Edit(), QString::fromLatin1(keys));
  }
  // Replaces the text by typing: all of it selected, then the keys.
  static void Retype(TEdit* edit, const char* keys) {
    edit->SetFocus();
    QApplication::processEvents();
    edit->SelectAll();
    QTest::keyClick(edit->Edit(), Qt::Key_Backspace);
    QTest::keyClicks(edit->Edit(), QString::fromLatin1(keys));
  }
  // Moves the focus on to other (OnExit of the edit that had it runs).
  static void Leave(TWinControl* other) {
    other->SetFocus();
    QApplication::processEvents();
  }
  static void Click(TControl* c) { QTest::mouseClick(c->Widget(), Qt::LeftButton); }
  // A radio button takes clicks on its mark and caption only: near its left end.
  static void Click(QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }

  static std::string U8(const AnsiString& a) { return win32::AnsiToUtf8(a); }
  static AnsiString A(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

  // Texts of the message boxes shown since the last call.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(U8(b.text));
    boxes.clear();
    return texts;
  }
};

}  // namespace dialogtest
