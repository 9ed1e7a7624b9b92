// The nickname window: rows by the adapters plugged, names typed and
// stored in the adapter within its 8 bytes, the identify blink, and a write
// the adapter refuses.
#include <QClipboard>

#include "tests/app/nick/nick_fixture.h"

namespace nicktest {
namespace {

using win32::clock::NowMs;

// Three adapters at units 0..2, the middle one unplugged again: rows 1 and 3
// are live.
class NickRows : public NickTest {
 protected:
  void PlugZeroAndTwo() {
    sim::AdapterSpec a{.id = "a", .spi = "25LC640A", .nickname = "Line-A"};
    sim::AdapterSpec b{.id = "b", .spi = "25LC640A"};
    sim::AdapterSpec c{.id = "c", .spi = "25LC640A"};
    Start({a, b, c});
    ASSERT_TRUE(sim::Unplug("b"));
  }
};

TEST_F(NickRows, RowsFollowThePluggedAdaptersWhenTheWindowBecomesActive) {
  PlugZeroAndTwo();
  ASSERT_NE(form, nullptr);
  // Stale content from an earlier look is replaced.
  form->RowCheck(0)->SetChecked(true);
  form->RowEdit(3)->SetText("old");
  Open();
  for (int i = 0; i < TNickNameForm::kRows; ++i) {
    const bool live = i == 0 || i == 2;
    SCOPED_TRACE(i);
    EXPECT_EQ(form->RowCheck(i)->Enabled(), live);
    EXPECT_EQ(form->RowEdit(i)->Enabled(), live);
    EXPECT_EQ(form->RowButton(i)->Enabled(), live);
    EXPECT_FALSE(form->RowCheck(i)->Checked());
  }
  EXPECT_EQ(form->Edit1->Text(), "Line-A");
  // An adapter without a name shows an empty edit, not the plug-ins' default.
  EXPECT_EQ(form->Edit3->Text(), "");
  EXPECT_EQ(form->Edit4->Text(), "");
  EXPECT_EQ(U8(form->GroupBox3->Caption()), "Device3");
  EXPECT_EQ(U8(form->Button3->Caption()), "ﾁｪｯｸ");
}

TEST_F(NickTest, EightCharactersAreStoredWithoutTerminatorAndSeenEverywhere) {
  Start({{.id = "a", .spi = "25LC640A"}});
  Open();
  Type(0, "ABCDEFGHI");  // the ninth does not go in
  EXPECT_EQ(form->Edit1->Text(), "ABCDEFGH");
  EXPECT_TRUE(form->CheckBox1->Checked());
  form->WriteBtn->Click();
  EXPECT_EQ(Stored("a"), "ABCDEFGH");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(form->CheckBox1->Checked());  // rows stay ticked after a write

  form->RefreshBtn->Click();
  EXPECT_EQ(form->Edit1->Text(), "ABCDEFGH");
  EXPECT_FALSE(form->CheckBox1->Checked());

  // The plug-ins list the adapter by that name.
  plugin_test::PluginLibrary spi;
  ASSERT_EQ(spi.Load("QELSPI.so"), "");
  spi.InitNickName();
  char name[16] = {};
  ASSERT_EQ(spi.GetNickName(0, name), 1);
  EXPECT_STREQ(name, "ABCDEFGH");
}

// What the edit keeps of what is typed: whole characters within 8 bytes.
TEST_F(NickTest, EditTakesOnlyWholeCharactersWithinEightBytes) {
  Start({{.id = "a", .spi = "25LC640A"}});
  Open();
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"試験機材料", "試験機材"},        // a fifth double-byte character is refused
      {"ABC試験機D", "ABC試験D"},        // 機 would end at byte 9; D still fits
      {"ｱｲｳｴｵｶｷｸｹ", "ｱｲｳｴｵｶｷｸ"},    // half-width kana are one byte each
      {"1234567試", "1234567"},          // never half a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form->RefreshBtn->Click();
    Type(0, c.typed);
    EXPECT_EQ(U8(form->Edit1->Text()), c.kept);
    EXPECT_TRUE(form->CheckBox1->Checked());
  }
  // Reading the adapters again replaces the typed text and the tick.
  form->RefreshBtn->Click();
  EXPECT_EQ(form->Edit1->Text(), "");
  EXPECT_FALSE(form->CheckBox1->Checked());
  // Four double-byte characters go to the adapter whole.
  form->RefreshBtn->Click();
  Type(0, "試験機材");
  form->WriteBtn->Click();
  EXPECT_EQ(Stored("a"), A("試験機材"));

  // A paste into the middle keeps both ends and what of it fits.
  form->Edit1->SetText("AB");
  form->Edit1->SetFocus();
  form->Edit1->SetSelStart(1);
  QApplication::clipboard()->setText(QString::fromUtf8("試験機01"));
  QTest::keyClick(static_cast<QWidget*>(form->Edit1->Edit()), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(U8(form->Edit1->Text()), "A試験機B");
}

// The store itself cuts on a character boundary, whatever its caller hands
// it, and fills the rest of the 8 bytes with zeros.
TEST_F(NickTest, StoreCutsOnCharacterBoundaryAndZeroFills) {
  Start({{.id = "a", .spi = "25LC640A", .nickname = "XXXXXXXX"}});
  struct Case {
    const char* text;
    std::string stored;  // the 8 bytes in the adapter
  } cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {"ABCDEFG試", std::string("ABCDEFG\0", 8)},
      {"試験機材料", A("試験機材")},
      {"ab", std::string("ab\0\0\0\0\0\0", 8)},
      {"", std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    win32::HANDLE h = TNickNameForm::OpenAdapterDevice(0);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(TNickNameForm::StoreNickName(h, A(c.text)));
    EXPECT_EQ(TNickNameForm::QueryNickName(h), c.stored.substr(0, c.stored.find('\0')));
    win32::CloseHandle(h);
    EXPECT_EQ(Stored("a"), c.stored);
  }
  // Indexes outside 0..9 are never opened; absent adapters read empty.
  for (int i : {-1, 1, 9, 10}) {
    EXPECT_EQ(TNickNameForm::OpenAdapterDevice(i), win32::INVALID_HANDLE_VALUE) << i;
    EXPECT_FALSE(TNickNameForm::AdapterExists(i)) << i;
    EXPECT_EQ(TNickNameForm::ReadAdapterNickName(i), "") << i;
    EXPECT_FALSE(TNickNameForm::WriteAdapterNickName(i, "x")) << i;
  }
}

TEST_F(NickRows, CheckBlinksOnlyItsAdapterThroughTheColoursThenOff) {
  PlugZeroAndTwo();
  Open();
  sim::EnableLog("a");
  sim::EnableLog("c");
  const auto start = NowMs();
  form->Button3->Click();
  const auto elapsed = NowMs() - start;

  std::vector<std::string> leds;
  for (const auto& e : sim::Log("c"))
    if (e.IsVendorOut(0xC9)) leds.push_back(e.ToString());
  std::vector<std::string> expected;
  for (int round = 0; round < 4; ++round)
    for (const char* v : {"0002", "0004", "0008"}) expected.push_back(std::string("40 C9 ") + v + " 0000");
  expected.push_back("40 C9 0000 0000");
  EXPECT_EQ(leds, expected);
  // Twelve pauses of 100 ms on the process clock.
  EXPECT_GE(elapsed, 1200);
  EXPECT_LT(elapsed, 1200 + 3000);  // no pause much longer than asked
  sim::AdapterState st;
  ASSERT_TRUE(sim::GetState("c", &st));
  EXPECT_EQ(st.led, 0);
  EXPECT_TRUE(sim::Log("a").empty());
}

TEST_F(NickRows, FailedWritesAreReportedByRowAndStayTicked) {
  PlugZeroAndTwo();
  Open();
  Type(0, "first");
  Type(2, "third");
  sim::FailRequests("c", 1, usb::Status::Stall, 0xCA);
  // The box takes the focus from the window, as a real one does.
  vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
    boxes.push_back(r);
    QApplication::setActiveWindow(nullptr);
    QApplication::processEvents();
    return win32::IDOK;
  });
  form->WriteBtn->Click();
  ASSERT_FALSE(form->Active());
  // Its coming back does not read the adapters anew.
  Open();
  EXPECT_EQ(Stored("a"), std::string("first\0\0\0", 8));
  EXPECT_EQ(Stored("c"), std::string(8, '\0'));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Device3"), std::string::npos) << U8(boxes[0].text);
  EXPECT_EQ(boxes[0].text.find("Device1"), std::string::npos) << U8(boxes[0].text);
  EXPECT_TRUE(form->CheckBox1->Checked());
  EXPECT_TRUE(form->CheckBox3->Checked());
  EXPECT_EQ(form->Edit3->Text(), "third");

  // The next try goes through; an adapter gone since the refresh is named.
  ASSERT_TRUE(sim::Unplug("a"));
  boxes.clear();
  form->WriteBtn->Click();
  EXPECT_EQ(Stored("c"), std::string("third\0\0\0", 8));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Device1"), std::string::npos) << U8(boxes[0].text);
  EXPECT_EQ(boxes[0].text.find("Device3"), std::string::npos) << U8(boxes[0].text);
  Open();
  EXPECT_TRUE(form->CheckBox3->Checked());

  // Any other return to the window does.
  QApplication::setActiveWindow(nullptr);
  QApplication::processEvents();
  Open();
  EXPECT_FALSE(form->CheckBox3->Checked());
  EXPECT_FALSE(form->Edit1->Enabled());
}

// As the application's main form (Nomivex), OK ends the program.
TEST_F(NickTest, OkOnTheMainFormEndsTheProgram) {
  Start({{.id = "a", .spi = "25LC640A"}});
  ASSERT_EQ(Application->MainForm(), form);
  Open();
  form->OkBtn->Click();
  EXPECT_TRUE(Application->Terminated());
}

}  // namespace
}  // namespace nicktest
