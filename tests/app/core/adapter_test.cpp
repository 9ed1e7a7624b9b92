// Adapters, supply and write mode: the adapter list by name and the LED of
// the current adapter on simulated adapters; the power word, the Microwire
// organisation, the write mode and the firmware note against a fixture
// plug-in that shows exactly what the host sent it.
#include <gtest/gtest.h>

#include <set>

#include "app/ProgSetFrm.h"
#include "tests/app/core/core_env.h"

using namespace coretest;

namespace {

constexpr std::uint8_t kSetLed = 0xC9;  // the adapter's LED request

class AdapterSimTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SeatShipped();
  }
};

TEST_F(AdapterSimTest, AdaptersAreListedByNameAndOnlyTheCurrentOneIsLit) {
  Plug({{.id = "sim0", .spi = "W25Q32FV"}, {.id = "sim1", .spi = "W25Q32FV", .nickname = "BENCH"}});
  Start();
  EXPECT_EQ(Items(form->cbNickName), (std::vector<std::string>{"Qel-20-0", "BENCH"}));
  EXPECT_EQ(form->AdapterCount, 2);
  EXPECT_EQ(form->CurAdapter, 0);
  EXPECT_NE(State("sim0").led, 0);
  EXPECT_EQ(State("sim1").led, 0);

  Choose(form->cbNickName, "BENCH");
  EXPECT_EQ(form->CurAdapter, 1);
  EXPECT_EQ(State("sim0").led, 0);
  EXPECT_NE(State("sim1").led, 0);
  // Opening the list again lists anew and keeps the adapter chosen.
  Choose(form->cbNickName, "BENCH");
  EXPECT_EQ(form->CurAdapter, 1);
  EXPECT_EQ(Selected(form->cbNickName), "BENCH");

  // Identify blinks the current adapter's LED through its colours.
  sim::EnableLog("sim1");
  sim::ClearLog("sim1");
  form->chkBtn->Click();
  std::set<int> colours;
  for (const sim::LogEntry& e : sim::Log("sim1"))
    if (e.IsVendorOut(kSetLed)) colours.insert(e.setup.wValue);
  EXPECT_GE(colours.size(), 3u);
  EXPECT_NE(State("sim1").led, 0);
  EXPECT_EQ(State("sim0").led, 0);
}

TEST_F(AdapterSimTest, WithoutAnAdapterTheListIsEmptyAndAdapterZeroIsCurrent) {
  Start();
  EXPECT_TRUE(Items(form->cbNickName).empty());
  EXPECT_EQ(form->AdapterCount, 0);
  EXPECT_EQ(form->CurAdapter, 0);
  EXPECT_FALSE(form->DevicePowerOn());
}

TEST_F(AdapterSimTest, PowerOnAsksTheChosenSupplyAndExternalPowerAsksNone) {
  Plug({{.id = "sim0", .spi = "W25Q32FV"}});
  Start();
  Choose(form->cbVendor, "Winbond");
  Choose(form->cbDevice, "W25Q32FV");
  Choose(form->cbVoltage, "5.0V");
  ASSERT_TRUE(form->DevicePowerOn());
  EXPECT_TRUE(State().powered);
  EXPECT_EQ(State().voltageClass, 4);
  EXPECT_NE(form->DevicePowerOff(), 0);
  EXPECT_FALSE(State().powered);

  form->chExtPower->SetChecked(true);
  EXPECT_FALSE(form->cbVoltage->Enabled());
  ASSERT_TRUE(form->DevicePowerOn());
  EXPECT_EQ(State().voltageClass, 0) << "no supply request with external power";
  form->DevicePowerOff();
  form->chExtPower->SetChecked(false);
  EXPECT_TRUE(form->cbVoltage->Enabled());
}

TEST_F(AdapterSimTest, TheWriteModeReachesTheAdapterWhenFirmwareAndSettingAllowIt) {
  Plug({{.id = "sim0", .i2c = "24C256"}});
  Start();
  Choose(form->cbInterface, "I2C");
  ProgSetForm->chFastWrite->SetChecked(true);
  // As a write switches it: on the powered adapter.
  ASSERT_TRUE(form->DevicePowerOn());
  EXPECT_EQ(form->ApplyWriteMode(0, 1), 1);
  EXPECT_EQ(State("sim0").writeMode, 1);
  EXPECT_EQ(form->ApplyWriteMode(0, 0), 0);
  EXPECT_EQ(State("sim0").writeMode, 0);
  form->DevicePowerOff();
}

// The fixture plug-in under the model "Fix", for the types SPI and MCW.
class AdapterFixtureTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SeatFixture(variant_, "Fixture.so");
    WriteProgramIni(
              "[Interface]\nQel-20=\n[Qel-20]\nSPI=Fixture.so\nMCW=Fixture.so\n"
              "[Qel-20_INI]\nSPI=Fixture.ini\nMCW=Fixture.ini\n[Setting]\nTypeName=" +
                  std::string(type_) + "\n");
    WriteFile("Fixture.ini", "[IniFiles]\nFixture=dev.ini\n");
    WriteFile("dev.ini", "[FIX1]\nFirmVersion=300\n");
    Start();
    ASSERT_TRUE(form->PluginBound());
    ASSERT_EQ(U8(form->CurDevice), "FIX1");
    FixtureClearLog();
  }
  void TearDown() override {
    // Settings outlive a reload of the fixture; the next test starts afresh.
    if (form && form->hDll)
      if (auto reset = reinterpret_cast<void (*)()>(win32::GetProcAddress(form->hDll, "FixtureReset"))) reset();
    CoreTest::TearDown();
  }
  // The chip list again, after the fixture's answers changed.
  void Reselect() {
    form->cbVendorChange(nullptr);
    FixtureClearLog();
  }
  std::string LastPowerWord() {
    const std::string log = FixtureLog();
    const std::size_t at = log.rfind("MultiSetPower ");
    if (at == std::string::npos) return "none";
    return log.substr(at + 14, log.find('\n', at) - at - 14);
  }
  const char* variant_ = "Full";
  const char* type_ = "SPI";
};

TEST_F(AdapterFixtureTest, ThePowerWordFollowsExternalPowerTheVoltageAndThePluginVersion) {
  struct Case {
    bool external;
    int voltageItem;
    int dllVersion;
    const char* word;
  };
  const Case cases[] = {
      {false, 0, 0x314, "0 180"}, {false, 1, 0x314, "0 250"}, {false, 2, 0x314, "0 330"},
      {false, 3, 0x314, "0 500"}, {false, -1, 0x314, "0 1"},  {true, 3, 0x314, "0 2"},
      {false, 3, 0x200, "0 500"}, {false, 3, 0x1FF, "0 1"},   {true, 3, 0x1FF, "0 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.external << " " << c.voltageItem << " " << std::hex << c.dllVersion);
    FixtureSet("dllVersion", c.dllVersion);
    form->chExtPower->SetChecked(c.external);
    form->cbVoltage->SetItemIndex(c.voltageItem);
    EXPECT_TRUE(form->DevicePowerOn());
    EXPECT_EQ(LastPowerWord(), c.word);
  }
  EXPECT_EQ(form->DevicePowerOff(), 1);
  EXPECT_EQ(LastPowerWord(), "0 0");
  FixtureSet("powerResult", 0);
  EXPECT_FALSE(form->DevicePowerOn());
  EXPECT_EQ(form->SetAdapterPower(3, 330, false), 0);
  EXPECT_EQ(LastPowerWord(), "3 330");
}

TEST_F(AdapterFixtureTest, TheVoltageBoxNeedsVersion0x200AndNoExternalPower) {
  EXPECT_TRUE(form->cbVoltage->Enabled());
  FixtureSet("dllVersion", 0x1FF);
  form->cbInterfaceChange(nullptr);
  EXPECT_FALSE(form->cbVoltage->Enabled());
  form->chExtPower->Click();
  form->chExtPower->Click();
  EXPECT_FALSE(form->cbVoltage->Enabled());
}

class McwFixtureTest : public AdapterFixtureTest {
 protected:
  McwFixtureTest() { type_ = "MCW"; }
};

TEST_F(McwFixtureTest, TheOrganisationRidesInTheHighHalfAlsoWhenPoweringOff) {
  ASSERT_TRUE(form->cbDataMode->Enabled());  // DevMode 0: the operator chooses
  Choose(form->cbDataMode, "ﾜｰﾄﾞ");
  form->cbVoltage->SetItemIndex(2);
  form->DevicePowerOn();
  EXPECT_EQ(LastPowerWord(), "0 " + std::to_string(0x20000 + 330));
  form->DevicePowerOff();
  EXPECT_EQ(LastPowerWord(), "0 " + std::to_string(0x20000));
  Choose(form->cbDataMode, "ﾊﾞｲﾄ");
  form->DevicePowerOff();
  EXPECT_EQ(LastPowerWord(), "0 " + std::to_string(0x10000));
  // An erase of a chip whose organisation the operator chooses goes without it.
  form->SetAdapterPower(0, 1, true);
  EXPECT_EQ(LastPowerWord(), "0 1");
  // A chip fixed to word mode keeps it for the erase too.
  FixtureSet("devMode", 2);
  Reselect();
  ASSERT_FALSE(form->cbDataMode->Enabled());
  form->SetAdapterPower(0, 1, true);
  EXPECT_EQ(LastPowerWord(), "0 " + std::to_string(0x20001));
}

TEST_F(AdapterFixtureTest, TheSpiTypeSendsNoOrganisation) {
  Choose(form->cbDataMode, "ﾜｰﾄﾞ");
  form->SetAdapterPower(0, 1, false);
  EXPECT_EQ(LastPowerWord(), "0 1");
}

TEST_F(AdapterFixtureTest, TheWriteModeChangesOnlyWithFirmware300FastWriteAndAnAcceptingPlugin) {
  ProgSetForm->chFastWrite->SetChecked(true);
  ProgSetForm->chUseAAI->SetChecked(false);
  // Mode 2 without AAI is mode 1, and each further request for 2 sends 1 again.
  EXPECT_EQ(form->ApplyWriteMode(0, 2), 1);
  EXPECT_EQ(form->ApplyWriteMode(0, 2), 1);
  EXPECT_EQ(FixtureLog(), "SetWriteMode 0 1\nSetWriteMode 0 1\n");
  FixtureClearLog();
  EXPECT_EQ(form->ApplyWriteMode(0, 1), 1);  // already so: nothing sent
  EXPECT_EQ(form->ApplyWriteMode(0, 7), 1);  // only asks
  EXPECT_EQ(form->ApplyWriteMode(10, 1), 0);
  EXPECT_EQ(form->ApplyWriteMode(-1, 1), 0);
  EXPECT_EQ(FixtureLog(), "");

  ProgSetForm->chUseAAI->SetChecked(true);
  EXPECT_EQ(form->ApplyWriteMode(1, 2), 2);
  FixtureSet("writeModeResult", 0);
  EXPECT_EQ(form->ApplyWriteMode(1, 1), 2) << "a refused switch keeps the recorded mode";
  // A refused way back to normal (the adapter gone or not answering) leaves
  // no fast mode on record that the adapter may no longer have: normal is
  // recorded, and the next request goes out again until one is taken.
  EXPECT_EQ(form->ApplyWriteMode(1, 0), 0);
  FixtureSet("writeModeResult", 1);
  FixtureClearLog();
  EXPECT_EQ(form->ApplyWriteMode(1, 0), 0);
  EXPECT_EQ(form->ApplyWriteMode(1, 0), 0);
  EXPECT_EQ(FixtureLog(), "SetWriteMode 1 0\n");
  FixtureClearLog();

  FixtureSet("frmVersion", 0x2FF);
  EXPECT_EQ(form->ApplyWriteMode(2, 1), 0);
  FixtureSet("frmVersion", 0x300);
  ProgSetForm->chFastWrite->SetChecked(false);
  EXPECT_EQ(form->ApplyWriteMode(2, 1), 0);
  EXPECT_EQ(FixtureLog(), "");
  EXPECT_EQ(form->WriteModes[0], 1);
  EXPECT_EQ(form->WriteModes[1], 0);
}

TEST_F(AdapterFixtureTest, TheFirmwareNoteNamesTheVersionOrAsksForFastWriteMode) {
  struct Case {
    const char* firmVersion;  // nullptr: no key
    int firmware;
    bool fastWriteMode;
    const char* note;
  };
  const Case cases[] = {
      {"300", 0x250, false, "※ファームウェアバージョン 3.00 以上が必要です"},
      {"0x310", 0x300, true, "※ファームウェアバージョン 3.10 以上が必要です"},
      {"300", 0x300, false, "高速書き込みモードを有効にしてください"},
      {"300", 0x300, true, ""},
      {nullptr, 0x250, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmVersion ? c.firmVersion : "none");
    WriteFile("dev.ini", c.firmVersion ? std::string("[FIX1]\nFirmVersion=") + c.firmVersion + "\n" : "[FIX1]\n");
    TIniFile(IniPath()).WriteBool("ProgramSetting", "FastWriteMode", c.fastWriteMode);
    FixtureSet("frmVersion", c.firmware);
    form->StatusBar->Panels()->Items(2)->SetText("old");
    form->chkBtn->Click();
    EXPECT_EQ(Panel(2), c.note);
  }
}

TEST_F(AdapterFixtureTest, TheSettingsDialogConfirmedRefreshesTheRecordButNotTheBufferSize) {
  ASSERT_EQ(form->DataBufSize, 256);
  FixtureSet("settingResult", 1);
  FixtureSet("romSize", 999);  // what the plug-in's record now says
  lines.clear();
  form->mnSetting->Click();
  EXPECT_EQ(lines, (std::vector<std::string>{"Setting();", "DeviceSetting(\"16,64,5\");"}));
  EXPECT_EQ(form->SelDevice.RomSize, 256);
  EXPECT_EQ(form->SelDevice.ReadSize, 64);
  EXPECT_EQ(form->DataBufSize, 256);
  lines.clear();
  form->SettingClick(nullptr);  // a script's Setting records nothing
  EXPECT_TRUE(lines.empty());
}

TEST_F(AdapterFixtureTest, TheFastModeIndicatorShowsFInRedOrNInBlack) {
  form->UpdateFastModeIndicator(true);
  EXPECT_EQ(form->FastModeSt->Caption(), "F");
  EXPECT_EQ(form->FastModeSt->Font()->Color(), clRed);
  form->UpdateFastModeIndicator(false);
  EXPECT_EQ(form->FastModeSt->Caption(), "N");
  EXPECT_EQ(form->FastModeSt->Font()->Color(), clBlack);
}

class BareFixtureTest : public AdapterFixtureTest {
 protected:
  BareFixtureTest() { variant_ = "Bare"; }
};

TEST_F(BareFixtureTest, WithoutNameOrWriteModeExportsOnlyAdapterZeroAndNormalWriting) {
  EXPECT_TRUE(Items(form->cbNickName).empty());
  EXPECT_EQ(form->CurAdapter, 0);
  form->RefreshAdapters();
  EXPECT_EQ(FixtureLog(), "SetLED 0 0\nSetLED 0 1\n");
  ProgSetForm->chFastWrite->SetChecked(true);
  EXPECT_EQ(form->ApplyWriteMode(0, 1), 0);
}

}  // namespace
