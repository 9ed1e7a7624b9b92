// The gang window itself: showing it, binding adapters to slots by their
// nicknames, storing the binding, identify, and hiding it again.
#include <gtest/gtest.h>

#include "tests/app/gang/gang_fixture.h"

using namespace gangtest;

namespace {

TEST_F(GangTest, ShowingTheWindowSetsUpASlotPerActiveAdapter) {
  StartGang(3);
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(0)->Text()), "25LC640A");
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(1)->Text()), "8192Bytes");
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(2)->Text()), "sum=" + Sum(Buffer()));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const bool active = i < 3;
    EXPECT_EQ(gang->CheckBox[i]->Checked(), active);
    EXPECT_EQ(gang->CheckBox[i]->Enabled(), active);
    EXPECT_EQ(gang->Button[i]->Enabled(), active);
    EXPECT_EQ(slotState[i], active ? 0 : -1);
    EXPECT_EQ(gang->slotAdapter[i], i);
    EXPECT_EQ(U(gang->GroupBox[i]->Caption()), active ? Nick(i) : "");
    EXPECT_EQ(gang->GroupBox[i]->PopupMenu() != nullptr, active);
    EXPECT_EQ(gang->pMenu[i]->Visible(), active);
    if (active) {
      EXPECT_NE(State(i).led, 0) << "LED on";
    }
  }
  EXPECT_TRUE(gang->gpSave->Enabled());
  EXPECT_TRUE(gang->IsNickModel);

  // Unticking switches the LED off; OK hides, the main adapter's LED on.
  gang->CheckBox[1]->SetChecked(false);
  EXPECT_EQ(State(1).led, 0);
  gang->OkBtn->Click();
  EXPECT_FALSE(gang->Visible());
  EXPECT_NE(State(0).led, 0) << "the main window's adapter";
  EXPECT_EQ(State(2).led, 0);
}

TEST_F(GangTest, BindingThroughThePopupReportsDuplicatesAndSavesAndLoadsByNickname) {
  StartGang(5);
  bool handled = false;
  // The popup of slot 1 offers adapter 3, which slot 4 holds as well.
  gang->GroupBoxContextPopup(gang->GroupBox[0], TPoint(5, 5), handled);
  EXPECT_EQ(gang->PopupSlot, 0);
  gang->pMenu[3]->Click();
  EXPECT_EQ(gang->slotAdapter[0], 3);
  EXPECT_EQ(U(gang->GroupBox[0]->Caption()), "N3");
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(3)->Text()), "1番目と4番目が重複しています。");
  EXPECT_FALSE(gang->GroupBox11->Enabled());
  // Slot 4 to adapter 0 removes the duplicate.
  gang->GroupBoxContextPopup(gang->GroupBox[3], TPoint(5, 5), handled);
  gang->pMenu[0]->Click();
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(3)->Text()), "");
  EXPECT_TRUE(gang->GroupBox11->Enabled());
  gang->GroupBoxContextPopup(gang->GroupBox11, TPoint(5, 5), handled);
  EXPECT_EQ(gang->PopupSlot, -1) << "opened elsewhere";

  // The swapped binding drives the adapters it names.
  const Bytes data = Pattern(form->DataBufSize, 37);
  SetBuffer(data);
  FillChips(0x00);
  Tick({0});
  gang->ControlClick(gang->WriteBtn);
  EXPECT_EQ(ChipOf(3), data);
  EXPECT_EQ(ChipOf(0), Bytes(form->DataBufSize, 0x00));

  // Saved as shown (the decorated caption after an operation matches no name).
  gang->SetSlotCaption(0, "");
  gang->btnSaveClick(gang->btnSave);
  EXPECT_EQ(U(gang->StatusBar->Panels()->Items(3)->Text()), "※設定を保存しました");
  gang->chLoad->SetChecked(true);
  gang->OkBtn->Click();  // stores AutoLoad
  form->mnMWriteClick(nullptr);
  EXPECT_EQ(gang->slotAdapter[0], 3) << "AutoLoad rebinds from the saved names";
  EXPECT_EQ(gang->slotAdapter[3], 0);
  EXPECT_EQ(gang->slotAdapter[1], 1);

  gang->chLoad->SetChecked(false);
  gang->OkBtn->Click();
  form->mnMWriteClick(nullptr);
  EXPECT_EQ(gang->slotAdapter[0], 0) << "without AutoLoad every slot has its own adapter";
  gang->btnLoadClick(gang->btnLoad);
  EXPECT_EQ(gang->slotAdapter[0], 3);

  // A decorated caption saved after an operation matches no nickname.
  gang->SetSlotCaption(1, J("データ書込"));
  EXPECT_EQ(U(gang->GroupBox[1]->Caption()), "N1(データ書込)");
  gang->btnSaveClick(gang->btnSave);
  gang->OkBtn->Click();
  form->mnMWriteClick(nullptr);
  gang->btnLoadClick(gang->btnLoad);
  EXPECT_EQ(gang->slotAdapter[1], 1);
}

TEST_F(GangTest, TheOlderModelAndAdaptersWithoutNicknames) {
  // Without a stored nickname the plug-in names the adapter by its index.
  StartGang(2, "25LC640A", false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(U(gang->GroupBox[i]->Caption()), "Qel-20-" + std::to_string(i));
    EXPECT_TRUE(gang->CheckBox[i]->Checked());
  }
  gang->ControlClick(gang->VerifyBtn);
  EXPECT_EQ(U(gang->GroupBox[1]->Caption()), "Qel-20-1(ベリファイ)");
  gang->OkBtn->Click();

  // The older model: names shown, but no popup and no save group.
  Choose(form->cbPort, "Qel-10");
  Choose(form->cbInterface, "SPI");
  Choose(form->cbVendor, "Microchip");
  Choose(form->cbDevice, "25LC640A");
  form->mnMWriteClick(nullptr);
  EXPECT_FALSE(gang->IsNickModel);
  EXPECT_FALSE(gang->gpSave->Enabled());
  EXPECT_FALSE(gang->btnLoad->Enabled());
  EXPECT_FALSE(gang->chLoad->Enabled());
  EXPECT_EQ(U(gang->GroupBox[0]->Caption()), "Qel-20-0");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(gang->GroupBox[i]->PopupMenu(), nullptr) << i;
}

TEST_F(GangTest, IdentifyAfterAFailedProgramBlinksThePowerAndTheWindowClosesOnlyWhenIdle) {
  StartGang(2);
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, true);
  Steps(false, false, true, false);
  gang->ProgBtnClick(gang->ProgBtn);
  sim::SetChipStuckBusy(Id(1), sim::Bus::SPI, false);
  ASSERT_NE(slotError[1], 0);
  sim::EnableLog(Id(1));
  sim::ClearLog(Id(1));
  gang->Button[1]->Click();
  int supply = 0;
  for (const auto& e : sim::Log(Id(1)))
    if (e.IsVendorOut(kSupplyRequest)) ++supply;
  EXPECT_EQ(supply, 6) << "three times on and off";
  EXPECT_FALSE(State(1).powered);

  // Closing: allowed while idle; the slots are left out afterwards.
  EXPECT_TRUE(gang->CloseQuery());
  gang->Close();
  EXPECT_FALSE(gang->Visible());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(slotState[i], -1);
}

}  // namespace
