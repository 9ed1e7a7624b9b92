// The main program's way to the nickname window: its Tool menu opens the
// window modally, and the adapter list of the main window follows the names
// written there.
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "app/NickNameFrm.h"
#include "tests/app/ops/ops_fixture.h"

namespace {

class MainNickName : public opstest::OpsTest {};

TEST_F(MainNickName, MenuOpensTheWindowAndTheAdapterListFollowsItsNames) {
  Start({{.id = "a", .spi = "25LC640A", .nickname = "Left"}, {.id = "b", .spi = "25LC640A"}});
  Select("SPI", "Microchip", "25LC640A");
  ASSERT_EQ(form->cbNickName->Items()->Count(), 2);
  EXPECT_EQ(form->cbNickName->Items()->Get(0), "Left");
  EXPECT_EQ(form->cbNickName->Items()->Get(1), "Qel-20-1");

  bool shown = false;
  When([] { return NickNameForm->Modal() && NickNameForm->Active(); },
       [&] {
         shown = true;
         // The window read the adapters as it became active.
         EXPECT_EQ(NickNameForm->Edit1->Text(), "Left");
         EXPECT_EQ(NickNameForm->Edit2->Text(), "");
         EXPECT_FALSE(NickNameForm->Edit3->Enabled());
         NickNameForm->Edit2->SetFocus();
         for (QChar ch : QString::fromUtf8("右側")) {
           QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
           QApplication::sendEvent(NickNameForm->Edit2->Edit(), &press);
         }
         EXPECT_TRUE(NickNameForm->CheckBox2->Checked());
         {
           // An operation of the main window has the adapters: nothing goes
           // to them from here.
           TMainForm::OperationWait busy(form);
           sim::EnableLog("a");
           NickNameForm->WriteBtn->Click();
           NickNameForm->Button1->Click();
           NickNameForm->RefreshBtn->Click();
           EXPECT_TRUE(sim::Log("a").empty());
           EXPECT_TRUE(NickNameForm->CheckBox2->Checked());
           sim::AdapterState st;
           ASSERT_TRUE(sim::GetState("b", &st));
           EXPECT_EQ(st.nickname, sim::Bytes(8, 0));
         }
         NickNameForm->WriteBtn->Click();
         NickNameForm->OkBtn->Click();
       });
  form->mnNickName->Click();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(NickNameForm->Visible());
  // Back in the main window the list is read anew.
  ASSERT_EQ(form->cbNickName->Items()->Count(), 2);
  EXPECT_EQ(vcltest::U8(form->cbNickName->Items()->Get(1)), "右側");
  EXPECT_EQ(form->cbNickName->Items()->Get(0), "Left");
}

}  // namespace
