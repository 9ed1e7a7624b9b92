// The nickname window on simulated adapters under the real driver, alone
// (as Nomivex runs it): a fresh application object and window per test.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "app/NickNameFrm.h"
#include "platform/sim/sim.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/vcl/gui_env.h"

namespace nicktest {

using vcltest::A;
using vcltest::U8;

class NickTest : public vcltest::GuiTest {
 protected:
  void TearDown() override {
    GuiTest::TearDown();
    NickNameForm = nullptr;
  }

  // Plugs the adapters in unit order and creates the window (hidden).
  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    plugin_test::PlugAdapters(rig, adapters);
    if (HasFatalFailure()) return;
    Application->CreateForm(NickNameForm);
    form = NickNameForm;
  }
  // Shows the window; becoming active reads the adapters.
  void Open() {
    ShowActive(form);
    QApplication::processEvents();
  }

  // Types text over the content of row i's edit as the operator does: a
  // character beyond ASCII comes as the text of a key event, as an input
  // method hands it on.
  void Type(int i, const char* utf8) {
    TEdit* edit = form->RowEdit(i);
    edit->SetFocus();
    edit->SelectAll();
    QWidget* w = edit->Edit();
    for (QChar ch : QString::fromUtf8(utf8)) {
      if (ch.unicode() < 0x80) {
        QTest::keyClick(w, static_cast<char>(ch.unicode()));
        continue;
      }
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &press);
      QApplication::sendEvent(w, &release);
    }
  }

  static std::string Stored(const std::string& id) {
    sim::AdapterState st;
    if (!sim::GetState(id, &st)) return "<unplugged>";
    return std::string(st.nickname.begin(), st.nickname.end());
  }

  sim::TestRig rig;
  TNickNameForm* form = nullptr;
};

}  // namespace nicktest
