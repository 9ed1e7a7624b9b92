// The gang operations when some adapters go wrong, when the operator
// cancels, and while another operation holds the program.
#include <gtest/gtest.h>

#include "app/CancelFrm.h"
#include "tests/app/gang/gang_fixture.h"

using namespace gangtest;

namespace {

TEST_F(GangTest, FaultsOnSomeAdaptersShowRedWhileTheOthersFinish) {
  StartGang(6, "25LC010A");  // a small chip: the slots that finish run in the adapter's own time
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 17);
  SetBuffer(data);
  FillChips(0x00);
  Steps(false, false, true, true);
  sim::FailRequests(Id(1), 1000, usb::Status::Stall, kSupplyRequest);  // the power request fails
  sim::SetChipAbsent(Id(2), sim::Bus::SPI, true);
  sim::SetChipStuckBusy(Id(3), sim::Bus::SPI, true);
  // Slot 4's adapter drops off in the middle of its write.
  WhileHeld(Id(4), 3, [this] { sim::UnplugAfter(Id(4), 0); });
  gang->ProgBtnClick(gang->ProgBtn);
  StopTimers();
  for (int i : {1, 2, 3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PanelText(i), "ハードウェアエラー");
    EXPECT_EQ(PanelColor(i), clRed);
    if (i != 4) {
      EXPECT_TRUE(ErrorLight(i));
      EXPECT_FALSE(State(i).powered);
    }
  }
  EXPECT_EQ(slotError[1], 3);
  EXPECT_EQ(slotError[2], 6) << "the write failed";
  EXPECT_EQ(slotError[3], 6);
  for (int i : {0, 5}) {
    EXPECT_EQ(PanelText(i), Done(data)) << i;
    EXPECT_EQ(PanelColor(i), clGreen);
    EXPECT_EQ(ChipOf(i), data);
    EXPECT_FALSE(ErrorLight(i));
  }
  EXPECT_EQ(U(gang->LastErrorText), "Hardware Error");
  EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kErrorBeep})) << "only the error beep";
  for (int i = 0; i < 6; ++i) sim::ClearFaults(Id(i));
  sim::SetChipAbsent(Id(2), sim::Bus::SPI, false);
  sim::SetChipStuckBusy(Id(3), sim::Bus::SPI, false);

  // Erase, verify and write: a failed power request leaves the slot out.
  sim::FailRequests(Id(1), 1000, usb::Status::Stall, kSupplyRequest);
  Tick({0, 1});
  gang->ControlClick(gang->WriteBtn);
  EXPECT_EQ(PanelText(1), "ハードウェア電源制御エラー");
  EXPECT_EQ(PanelColor(1), clRed);
  EXPECT_EQ(PanelText(0), "完了");
  EXPECT_EQ(U(gang->LastErrorText), "Hardware Error") << "the script sees the slot that never ran";
  sim::ClearFaults(Id(1));

  // A stuck chip in write and erase by writing: never "完了".
  sim::SetChipStuckBusy(Id(0), sim::Bus::SPI, true);
  Tick({0});
  gang->ControlClick(gang->WriteBtn);
  EXPECT_EQ(PanelText(0), "書き込みエラー");
  EXPECT_EQ(U(gang->LastErrorText), "Write Error");
  EXPECT_EQ(slotState[0], -1);
  gang->ControlClick(gang->EraseBtn);
  EXPECT_EQ(PanelText(0), "消去エラー");
  EXPECT_EQ(U(gang->LastErrorText), "Erase Error");
  sim::SetChipStuckBusy(Id(0), sim::Bus::SPI, false);
}

TEST_F(GangTest, VerifyPassesOnlyWhenTheWholeChipWasReadAndTheSumsAgree) {
  // 64 KiB of 0xFF sum to 0000, as does a read that failed at once.
  StartGang(3, "25LC512");
  const int size = form->DataBufSize;
  SetBuffer(Bytes(size, 0xFF));
  FillChips(0xFF);
  sim::FailRequests(Id(1), 1000, usb::Status::Stall, -1, 0x82);  // every bulk read
  sim::FlipReadBits(Id(2), 0x01, 1);
  gang->ControlClick(gang->VerifyBtn);
  EXPECT_EQ(PanelText(0), "完了(sum=0000)");
  EXPECT_EQ(PanelColor(0), clGreen);
  EXPECT_EQ(PanelText(1), "エラー(sum=0000)");
  EXPECT_EQ(PanelColor(1), clRed);
  EXPECT_TRUE(ErrorLight(1));
  EXPECT_EQ(PanelColor(2), clRed);
  EXPECT_EQ(PanelText(2).rfind("エラー(sum=", 0), 0u);
  EXPECT_EQ(U(gang->LastErrorText), "Verify Error");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(State(i).powered) << i;
  EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kErrorBeep}));
}

TEST_F(GangTest, AChipEraseIsDoneOnlyWhenTheChipReportsReadyInTime) {
  StartGang(2, "25LC512");
  FillChips(0x00);
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, true);
  gang->ControlClick(gang->EraseBtn);
  EXPECT_EQ(PanelText(0), "完了");
  EXPECT_EQ(PanelText(1), "消去エラー");
  EXPECT_EQ(PanelColor(1), clRed);
  EXPECT_TRUE(ErrorLight(1));
  EXPECT_FALSE(State(1).powered);
  EXPECT_EQ(U(gang->LastErrorText), "Erase Error");
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, false);
  // The erase step of Program by the same rule, with no blank check after it.
  Steps(true, false, false, false);
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, true);
  gang->ProgBtnClick(gang->ProgBtn);
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, false);
  EXPECT_EQ(PanelText(0), "完了(sum=0000)");
  EXPECT_EQ(slotError[1], 10);
  EXPECT_EQ(PanelText(1), "ハードウェアエラー");
  // An unplugged chip takes no command.
  sim::SetChipAbsent(Id(1), sim::Bus::SPI, true);
  gang->ControlClick(gang->EraseBtn);
  EXPECT_EQ(PanelText(1), "消去エラー");
  sim::SetChipAbsent(Id(1), sim::Bus::SPI, false);
}

// --- Cancel ---------------------------------------------------------------------------

TEST_F(GangTest, CancelEndsEveryRunningSlotPoweredOffAndClosesTheLog) {
  StartGang(4, "25LC256");
  form->LogOutput = true;
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 19);
  struct Case {
    const char* what;
    std::function<void()> start;
  };
  const Case cases[] = {{"write", [this] { gang->ControlClick(gang->WriteBtn); }},
                        {"erase by writing", [this] { gang->ControlClick(gang->EraseBtn); }},
                        {"program", [this] { gang->ProgBtnClick(gang->ProgBtn); }}};
  Steps(false, false, true, true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetBuffer(data);
    FillChips(0x00);
    int logAtCancel = 0;
    // Slot 0 a few requests into its first step.
    WhileHeld(Id(0), 3, [&] {
      PressCancel();
      logAtCancel = gang->LogStream;
    });
    k.start();
    StopTimers();
    EXPECT_EQ(logAtCancel, -1) << "the log closes with the cancel";
    int cancelled = 0;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(State(i).powered);
      if (PanelText(i) == "Cancel") {
        ++cancelled;
        EXPECT_EQ(PanelColor(i), clYellow);
        EXPECT_EQ(gang->Panel[i]->Font()->Color(), clBlack);
        EXPECT_NE(ChipOf(i), k.what[0] == 'e' ? Bytes(size, 0xFF) : data);
      } else {
        EXPECT_EQ(PanelColor(i), clGreen) << PanelText(i);
      }
    }
    EXPECT_GE(cancelled, 1);
    EXPECT_TRUE(gang->IsIdle);
    EXPECT_FALSE(TCancelForm::CancelRequest);
  }
}

TEST_F(GangTest, AfterACancelInProgramNoSlotStartsAnotherStep) {
  StartGang(4, "25LC010A");  // a small chip: its erase runs in the adapter's own time
  const int size = form->DataBufSize;
  SetBuffer(Pattern(size, 23));
  FillChips(0x00);
  Steps(true, false, true, true);
  // Cancel just as slot 0 finished its erase: it would go on to write. The
  // other slots wait at their first request meanwhile, in the middle of
  // their erase.
  for (int i = 1; i < 4; ++i) sim::HoldAfter(Id(i), 0);
  When([this, size] { return gang->ProgressBar[0]->Position() == size; },
       [this] {
         PressCancel();
         for (int i = 1; i < 4; ++i) sim::ReleaseHold(Id(i));
       });
  gang->ProgBtnClick(gang->ProgBtn);
  StopTimers();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PanelText(i), "Cancel");
    EXPECT_EQ(slotError[i], 9);
    EXPECT_FALSE(State(i).powered);
  }
  // Others may have been writing already; slot 0 had not begun.
  const Bytes chip = ChipOf(0);
  EXPECT_TRUE(std::all_of(chip.begin(), chip.end(), [](auto b) { return b == 0xFF; })) << "slot 0 never wrote";
}

// --- One operation at a time -------------------------------------------------------------

TEST_F(GangTest, WhileAGangWriteRunsOtherEntriesAreRefusedAndTheChipsGetTheBufferAsItWas) {
  StartGang(3, "25LC256");
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 29);
  SetBuffer(data);
  FillChips(0x00);
  std::vector<std::string> answers;
  bool closed = true, secondStart = false;
  // At the first pump of the running write.
  When([this] { return !gang->IsIdle; },
       [&] {
         answers.push_back(Run("MemWriteByte(0, 0)"));
         answers.push_back(Run("Fill(0, 100, 0x55)"));
         answers.push_back(Run("SelectDevice(\"25LC640A\")"));
         answers.push_back(Run("GangProgram()"));
         closed = form->CloseQuery();
         macros.clear();
         gang->ProgBtnClick(gang->ProgBtn);
         gang->ControlClick(gang->EraseBtn);
         secondStart = !macros.empty();
       });
  gang->ControlClick(gang->WriteBtn);
  StopTimers();
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& a : answers) EXPECT_EQ(a, cQelFunc::BusyErrorText);
  EXPECT_FALSE(closed) << "the main window stays while the gang runs";
  EXPECT_FALSE(secondStart);
  EXPECT_EQ(Buffer(), data);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ChipOf(i), data) << i;
  EXPECT_EQ(U(form->CurDevice), "25LC256");
  EXPECT_TRUE(form->CloseQuery()) << "and may close afterwards";
}

TEST_F(GangTest, AGangStartIsRefusedWhileAnotherOperationRuns) {
  StartGang(2, "25LC256");
  SetBuffer(Pattern(form->DataBufSize, 31));
  FillChips(0x00);
  std::string answer = "not asked";
  WhileHeld(Id(0), 0, [&] {
    answer = Run("GangWrite()");
    gang->ControlClick(gang->WriteBtn);
    gang->ProgBtnClick(gang->ProgBtn);
  });
  form->ReadClick(form->tbRead);
  StopTimers();
  EXPECT_EQ(answer, cQelFunc::BusyErrorText);
  EXPECT_EQ(ChipOf(1), Bytes(form->DataBufSize, 0x00)) << "no gang ran";
  EXPECT_EQ(PanelText(1), "");
}

}  // namespace
