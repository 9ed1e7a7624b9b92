// The gang operations on healthy adapters: each chip gets what the buffer
// holds (with its own serial number in Program), the panels and the log
// say so, and the script functions run the same entries.
#include <gtest/gtest.h>

#include "tests/app/gang/gang_fixture.h"

using namespace gangtest;

namespace {

// Each case starts from chips full of 0x00 and a freshly set buffer, so one case's leftovers
// cannot satisfy the next; an erase-only case can then be told apart by chips reading 0xFF.
TEST_F(GangTest, ProgramOnTenAdaptersGivesEveryChipTheBufferAndLeavesTheBufferAlone) {
  StartGang(10);
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 7);
  struct Case {
    const char* what;
    bool erase, blank, write, verify;
    // The text every panel must show after the case; Done of an image means the completion text
    // with that image's sum.
    std::string text;  // every panel
  };
  const Case cases[] = {
      {"write and verify", false, false, true, true, Done(data)},
      {"erase, blank check, write, verify", true, true, true, true, Done(data)},
      // The sum shown is that of the last read step: none ran.
      {"write only", false, false, true, false, "完了(sum=0000)"},
      {"erase and blank check", true, true, false, false, Done(Bytes(size, 0xFF))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FillChips(0x00);
    SetBuffer(data);
    Steps(k.erase, k.blank, k.write, k.verify);
    // Cleared so the checks below see only the beep and macro line this one Program produces.
    Beeps().clear();
    macros.clear();
    gang->ProgBtnClick(gang->ProgBtn);
    EXPECT_EQ(Buffer(), data) << "the edit buffer is never changed";
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      // The only case with write off is erase plus blank check, so its chips must read all 0xFF.
      EXPECT_EQ(ChipOf(i), k.write ? data : Bytes(size, 0xFF));
      EXPECT_EQ(PanelText(i), k.text);
      EXPECT_EQ(PanelColor(i), clGreen);
      EXPECT_FALSE(State(i).powered);
      EXPECT_FALSE(ErrorLight(i));
      EXPECT_EQ(slotError[i], 0);
      // After Program every slot is expected unpowered, free of errors and in state 10, whatever
      // steps ran.
      EXPECT_EQ(slotState[i], 10);
      // Program leaves the plain nickname as caption, whereas Write decorates it, as the next test
      // shows.
      EXPECT_EQ(U(gang->GroupBox[i]->Caption()), Nick(i));
    }
    // A single completion beep for the whole gang run, not one per slot.
    EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kCompletionBeep}));
    EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"GangProgram", "", false}}));
    EXPECT_TRUE(gang->IsIdle);
    EXPECT_TRUE(gang->Enabled());
    EXPECT_TRUE(form->cbDevice->Enabled());
    EXPECT_EQ(U(gang->LastErrorText), "");
  }
}

// Slot 1 stays unticked and full of 0x00 as the control that no operation reaches it.
TEST_F(GangTest, VerifyWriteAndEraseByWritingRunOnTheTickedSlotsOnly) {
  StartGang(4);
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 3);
  SetBuffer(data);
  FillChips(0x00);
  Tick({0, 2, 3});
  gang->ControlClick(gang->WriteBtn);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(ChipOf(i), data) << i;
    EXPECT_EQ(PanelText(i), "完了");
    EXPECT_EQ(U(gang->GroupBox[i]->Caption()), Nick(i) + "(データ書込)");
  }
  EXPECT_EQ(ChipOf(1), Bytes(size, 0x00)) << "an unticked slot is not touched";
  EXPECT_EQ(PanelText(1), "");

  // Hiding and reopening the window between Write and Verify; the entry removed below keeps the
  // macro list to the three operations.
  gang->OkBtn->Click();
  form->mnMWriteClick(nullptr);
  macros.erase(macros.end() - 1);  // the window's opening
  // Reopening the window resets the ticks, so they are set again.
  Tick({0, 2, 3});
  gang->ControlClick(gang->VerifyBtn);
  for (int i : {0, 2, 3}) EXPECT_EQ(PanelText(i), Done(data)) << i;
  // Status-bar panel 2 must carry the same sum the panels report for Verify.
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(2)->Text()), "sum=" + Sum(data)) << "the same sum as the window shows";

  gang->ControlClick(gang->EraseBtn);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(ChipOf(i), Bytes(size, 0xFF)) << i;
    EXPECT_EQ(PanelText(i), "完了");
  }
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{
                        {"GangWrite", "", false}, {"GangVerify", "", false}, {"GangErase", "", false}}));
  EXPECT_EQ(U(gang->LastErrorText), "");

  // Nothing ticked: nothing happens and both windows stay usable.
  Tick({});
  // Cleared so the check below sees only what the clicks with nothing ticked record; Program may
  // still record its line.
  macros.clear();
  gang->ControlClick(gang->WriteBtn);
  gang->ProgBtnClick(gang->ProgBtn);
  EXPECT_TRUE(macros.empty() || macros == (std::vector<opstest::MacroLine>{{"GangProgram", "", false}}));
  EXPECT_TRUE(gang->Enabled());
  EXPECT_TRUE(form->cbDevice->Enabled());
}

TEST_F(GangTest, ChipEraseIsDoneWhenTheChipReportsReady) {
  StartGang(2, "25LC512");
  FillChips(0x00);
  gang->ControlClick(gang->EraseBtn);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ChipOf(i), Bytes(form->DataBufSize, 0xFF)) << i;
    EXPECT_EQ(PanelText(i), "完了");
    EXPECT_FALSE(State(i).powered);
  }
  EXPECT_EQ(U(gang->LastErrorText), "");
}

TEST_F(GangTest, WordModeWithLittleEndianBufferSwapsPairsAsTheMainWindowDoes) {
  // Microwire x16: the main window's write gives the reference image.
  std::vector<sim::AdapterSpec> specs;
  // Two adapters carrying the 16-bit Microwire chip, each with its own nickname.
  for (int i = 0; i < 2; ++i) specs.push_back({.id = Id(i), .mcw = "93C66", .nickname = Nick(i)});
  Start(specs);
  ASSERT_FALSE(HasFatalFailure());
  Select("MCW", "Microchip", "93LC66C");
  Choose(form->cbDataMode, form->cbDataMode->Items()->Get(1));
  // Item 1 of the data-mode box must put the main window into word mode, or the reference below
  // would be a byte image.
  ASSERT_TRUE(form->WordMode());
  form->BufLEndian = true;
  const Bytes data = Pattern(form->DataBufSize, 11);
  SetBuffer(data);
  // The main window's own write to adapter 0 yields the reference; that chip is then refilled with
  // 0x00 so the gang write must rebuild it.
  ASSERT_EQ(form->DeviceWrite(0, 0, 0), 0);
  const Bytes reference = sim::ReadImage(Id(0), sim::Bus::MCW);
  ASSERT_TRUE(sim::FillImage(Id(0), sim::Bus::MCW, 0x00));
  form->mnMWriteClick(nullptr);
  // The fixture's gang member is pointed at the window opened here, since this test starts without
  // StartGang.
  gang = MWriteForm;
  MWriteForm->ControlClick(MWriteForm->WriteBtn);
  MWriteForm->ControlClick(MWriteForm->VerifyBtn);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sim::ReadImage(Id(i), sim::Bus::MCW), reference) << i;
    EXPECT_EQ(PanelText(i), Done(data)) << i;
  }
}

// --- Log ---------------------------------------------------------------------------

TEST_F(GangTest, TheLogHoldsTheCallsOfEachOperationByteForByte) {
  StartGang(3);
  form->LogOutput = true;
  SetBuffer(Pattern(form->DataBufSize, 5));
  const std::string begin = "[--- Begin GangVerify ---]\r\n";
  const std::string enable = "Call:DllWriteControl(1)\r\nOK  :DllWriteControl(1)\r\n";
  // Builds the call and OK pair logged when slot n is powered off, e.g. off(2) gives the two
  // DllMultiSetPower(2,false) lines.
  auto off = [](int n) {
    return "Call:DllMultiSetPower(" + std::to_string(n) + ",false)\r\nOK  :DllMultiSetPower(" + std::to_string(n) +
           ",false)\r\n";
  };

  Tick({0, 2});
  gang->ControlClick(gang->VerifyBtn);
  // Two enable pairs, one per ticked slot, then the power-off pairs in either order.
  const std::string log = LogText();
  // Power-off pairs in the order the slots finished.
  EXPECT_TRUE(log == begin + enable + enable + off(0) + off(2) + "[--- Exit GangVerify ---]" ||
              log == begin + enable + enable + off(2) + off(0) + "[--- Exit GangVerify ---]")
      << log;

  Tick({1});
  gang->ControlClick(gang->WriteBtn);
  // The file is replaced per operation, so a Write on slot 1 leaves only its exit marker.
  EXPECT_EQ(LogText(), "[--- Exit GangWrite ---]\r\n") << "created anew";
  gang->ControlClick(gang->EraseBtn);
  EXPECT_EQ(LogText(), "[--- Exit GangErase ---]\r\n");
  Steps(false, false, true, true);
  gang->ProgBtnClick(nullptr);
  // Program with write and verify logs only slot 1's power-off before its exit marker, with no
  // begin marker.
  EXPECT_EQ(LogText(), off(1) + "[--- Exit GangProgram ---]");
  // The protect step, when chosen, logs its call with the negated level.
  ProgSetForm->chProtect->SetChecked(true);
  ProgSetForm->cbProtect->SetItemIndex(2);
  gang->ProgBtnClick(nullptr);
  // Protect item index 2 is logged as level -2 for slot 1.
  EXPECT_EQ(LogText(), "Call:DllMultiWriteControl(1,-2)\r\nOK  :DllMultiWriteControl(1,-2)\r\n" + off(1) +
                           "[--- Exit GangProgram ---]");
  EXPECT_EQ(gang->LogStream, -1) << "closed at the end";

  // Without LogOutput nothing is written, nor created.
  std::filesystem::remove(LogPath());
  form->LogOutput = false;
  // With LogOutput off, neither Verify nor Program brings the removed file back.
  gang->ControlClick(gang->VerifyBtn);
  gang->ProgBtnClick(nullptr);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(GangTest, TheChipEraseWritesNoLog) {
  StartGang(1, "25LC512");
  form->LogOutput = true;
  gang->ControlClick(gang->EraseBtn);
  EXPECT_EQ(PanelText(0), "完了");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(GangTest, ALinkOrAnythingButAPlainFileUnderTheLogsNameIsLeftAlone) {
  StartGang(1);
  form->LogOutput = true;
  const std::string target = (folder / "precious.txt").string();
  std::ofstream(target) << "keep me";
  // The log's name is made a symbolic link to a file that must survive the operation unchanged.
  std::filesystem::create_symlink(target, LogPath());
  gang->ControlClick(gang->VerifyBtn);
  EXPECT_EQ(PanelText(0), Done(Buffer())) << "the operation itself runs";
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(LogPath()));

  // A second name of another file is no log either.
  std::filesystem::remove(LogPath());
  // A hard link shares the target's data, so any write to it would show in the target.
  std::filesystem::create_hard_link(target, LogPath());
  gang->ControlClick(gang->WriteBtn);
  std::ifstream in2(target);
  std::string text2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text2, "keep me");
}

// --- Serial numbers ------------------------------------------------------------------

TEST_F(GangTest, ProgramGivesEachChipItsOwnNumberInSlotOrder) {
  StartGang(10);
  if (!SerialNumbersPlaced()) GTEST_SKIP() << "the serial-number window of this build places no number";
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 9);
  // Same step flags as the other serial-number tests: write, verify and the fifth flag on.
  Steps(false, false, true, true, true);
  struct Case {
    const char* what;
    std::vector<int> which;
    int powerFails;  // slot whose power-on fails, -1 none
  };
  const Case cases[] = {{"all ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1}, {"slots 1, 3, 4", {0, 2, 3}, -1},
                        {"one fails to power on", {0, 2, 3}, 2}};
  // Each case starts 50 past the last stored number: all ten take 100..109 and store 110; slots 1,
  // 3, 4 take 160..162 and store 163; the last case starts at 213.
  int start = 100;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SerialSettings(start, 0x10);
    SetBuffer(data);
    FillChips(0x00);
    for (int i = 0; i < 10; ++i) gang->CheckBox[i]->SetChecked(false);
    for (int i : k.which) gang->CheckBox[i]->SetChecked(true);
    // Supply requests on that adapter stall for the whole Program so its power-on fails; the
    // faults are cleared right after so later cases run healthy.
    if (k.powerFails >= 0) sim::FailRequests(Id(k.powerFails), 1000, usb::Status::Stall, kSupplyRequest);
    gang->ProgBtnClick(gang->ProgBtn);
    if (k.powerFails >= 0) sim::ClearFaults(Id(k.powerFails));
    // A failed slot takes no number: in the last case slot 0 gets 213 and slot 3 gets 214, and 215
    // is stored.
    int number = start;
    for (int i : k.which) {
      SCOPED_TRACE(i);
      if (i == k.powerFails) {
        EXPECT_EQ(ChipOf(i), Bytes(size, 0x00));
        continue;
      }
      Bytes expected = data;
      // The number is stored low byte first at 0x10, e.g. 213 (0x00D5) gives 0xD5 then 0x00.
      expected[0x10] = static_cast<std::uint8_t>(number & 0xFF);
      expected[0x11] = static_cast<std::uint8_t>(number >> 8);
      EXPECT_EQ(ChipOf(i), expected);
      EXPECT_EQ(PanelText(i), Done(expected));
      ++number;
    }
    EXPECT_EQ(Buffer(), data);
    EXPECT_EQ(StoredStartNo(), number) << "advanced by the numbers handed out";
    start = number + 50;
  }
}

TEST_F(GangTest, ASlotWhoseNumberIsPastItsFieldFailsBeforeItsChipIsTouched) {
  StartGang(2);
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 10);
  Steps(false, false, true, true, true);
  // Two bytes: slot 1 takes the largest number, slot 2 the one past it.
  SerialSettings(65535, 0x10);
  SetBuffer(data);
  FillChips(0x00);
  Tick({0, 1});
  gang->ProgBtnClick(gang->ProgBtn);
  Bytes first = data;
  // 65535 is 0xFFFF, so both serial bytes read 0xFF.
  first[0x10] = first[0x11] = 0xFF;
  EXPECT_EQ(ChipOf(0), first);
  EXPECT_EQ(PanelText(0), Done(first));
  EXPECT_EQ(ChipOf(1), Bytes(size, 0x00)) << "neither erased nor written";
  EXPECT_EQ(PanelColor(1), clRed);
  // Advanced once for slot 0 only, from 65535 to 65536.
  EXPECT_EQ(StoredStartNo(), 65536) << "no count-up for the number that did not fit";
  EXPECT_EQ(Buffer(), data);
}

// --- Script -------------------------------------------------------------------------

TEST_F(GangTest, TheScriptGangFunctionsRunTheWindowAndFailAsTheSlotsDid) {
  StartGang(2);
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 13);
  SetBuffer(data);
  FillChips(0x00);
  Steps(false, false, true, true);
  // Run returns an empty string on success and the error text on failure.
  EXPECT_EQ(Run("GangWrite()"), "");
  EXPECT_EQ(ChipOf(0), data);
  EXPECT_EQ(ChipOf(1), data);
  EXPECT_EQ(Run("GangVerify()"), "");
  EXPECT_EQ(Run("GangProgram()"), "");
  EXPECT_EQ(Run("GangErase()"), "");
  EXPECT_EQ(ChipOf(1), Bytes(size, 0xFF));

  // A chip that will not take data.
  struct Case {
    const char* call;
    const char* error;
  };
  const Case cases[] = {{"GangWrite()", "Write Error"},
                        {"GangVerify()", "Verify Error"},
                        {"GangProgram()", "Hardware Error"},
                        {"GangErase()", "Erase Error"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    // A chip stuck busy on slot 1 fails each call with that call's error; Program reports it as a
    // hardware error. The fault is cleared after each call.
    sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, true);
    EXPECT_EQ(Run(k.call), k.error);
    sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, false);
    EXPECT_EQ(PanelColor(1), clRed);
  }
  // Program clears the text of an earlier failure.
  EXPECT_EQ(Run("GangProgram()"), "");
}

TEST_F(GangTest, TheScriptGangFunctionsRefuseADuplicateBindingAndTouchNothing) {
  StartGang(2);
  const int size = form->DataBufSize;
  SetBuffer(Pattern(size, 14));
  FillChips(0x00);
  Steps(true, false, true, true);
  // Slot 2 bound to adapter 0 as well: the window's buttons are off.
  bool handled = false;
  // The popup on the second slot, then menu item 0, binds that slot to adapter 0, which the first
  // slot already holds.
  gang->GroupBoxContextPopup(gang->GroupBox[1], TPoint(5, 5), handled);
  gang->pMenu[0]->Click();
  ASSERT_FALSE(gang->GroupBox11->Enabled());
  const std::string duplicate = "1番目と2番目が重複しています。";
  ASSERT_EQ(U(gang->StatusBar->Panels()->Items(3)->Text()), duplicate);
  for (const char* call : {"GangWrite()", "GangVerify()", "GangProgram()", "GangErase()"}) {
    SCOPED_TRACE(call);
    for (int i = 0; i < 2; ++i) {
      // Each call's adapter traffic is checked alone, from a fresh log.
      sim::EnableLog(Id(i));
      sim::ClearLog(Id(i));
    }
    EXPECT_EQ(Run(call), duplicate);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ChipOf(i), Bytes(size, 0x00));
      // Opening the window reads the nicknames; nothing is powered or sent.
      for (const sim::LogEntry& e : sim::Log(Id(i))) {
        const std::string line = e.ToString();
        // Any log line starting with one of these prefixes counts as traffic the refused call must
        // not cause.
        EXPECT_FALSE(line.rfind("OUT", 0) == 0 || line.rfind("IN", 0) == 0 || line.rfind("40 C2", 0) == 0)
            << "adapter " << i << ": " << line;
      }
      // No panel shows a result, since no slot ran.
      EXPECT_EQ(PanelText(i), "");
    }
  }
}

}  // namespace
