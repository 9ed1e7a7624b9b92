// The device selection chain driven as an operator drives it: model, type,
// maker and chip from the files, the plug-in bound, the 0xFF buffer of the
// chip's size, the size text, the voltage item, the remembered chips, the
// macro lines in the order the handlers run, and the files that are
// missing, empty or garbage.
#include <gtest/gtest.h>

#include <QTimer>

#include "tests/app/core/core_env.h"

using namespace coretest;

namespace {

using Lines = std::vector<std::string>;

class SelectTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SeatShipped();
  }
  std::vector<std::string> ChipNamesInList() const {
    std::vector<std::string> names;
    for (const stDeviceList& d : form->DeviceList) names.push_back(d.name);
    return names;
  }
};

TEST_F(SelectTest, AFreshStartWalksToTheFirstChipAndTheOperatorWalksToAnother) {
  Plug({{.id = "sim0", .spi = "W25Q32FV", .i2c = "24C256", .mcw = "93C66"}});
  Start();
  // Nothing saved yet: the first model, its first type, maker and chip.
  EXPECT_EQ(Items(form->cbPort), (std::vector<std::string>{"Qel-20", "Qel-10"}));
  EXPECT_EQ(Selected(form->cbPort), "Qel-20");
  EXPECT_EQ(Items(form->cbInterface), (std::vector<std::string>{"SPI", "I2C", "MCW"}));
  EXPECT_EQ(Selected(form->cbInterface), "SPI");
  ASSERT_TRUE(form->PluginBound());
  EXPECT_EQ(U8(form->PluginPath), Path("QELSPI.so"));
  EXPECT_EQ(Items(form->cbVendor), (std::vector<std::string>{"Microchip", "SST", "Winbond"}));
  EXPECT_EQ(Selected(form->cbVendor), "Microchip");
  EXPECT_EQ(Selected(form->cbDevice), "25LC010A");
  EXPECT_EQ(form->DataBufSize, 128);
  EXPECT_TRUE(BufferIsBlank());
  EXPECT_EQ(Panel(1), "Microchip 25LC010A(128Bytes)");
  EXPECT_EQ(Items(form->cbNickName), std::vector<std::string>{"Qel-20-0"});
  EXPECT_TRUE(form->cbVoltage->Enabled());

  Choose(form->cbVendor, "Winbond");
  EXPECT_EQ(Items(form->cbDevice),
            (std::vector<std::string>{"W25Q80DV", "W25Q16JV", "W25Q32FV", "W25Q64FV", "W25Q128FV"}));
  EXPECT_EQ(ChipNamesInList(), Items(form->cbDevice));
  EXPECT_EQ(Selected(form->cbDevice), "W25Q80DV");
  EXPECT_TRUE(U8(form->DeviceIniPath).ends_with("Device\\SPI\\Winbond.ini"));

  lines.clear();
  Choose(form->cbDevice, "W25Q32FV");
  EXPECT_EQ(lines, (Lines{"SelectDevice(\"W25Q32FV\");", "DataMode(0);"}));
  EXPECT_EQ(form->DeviceIndex, 2);
  EXPECT_EQ(U8(form->CurDevice), "W25Q32FV");
  EXPECT_STREQ(form->SelDevice.name, "W25Q32FV");
  EXPECT_EQ(form->SelDevice.RomSize, 4 << 20);
  EXPECT_EQ(form->DataBufSize, 4 << 20);
  EXPECT_EQ(form->CompBuf, nullptr);
  EXPECT_TRUE(BufferIsBlank());
  EXPECT_EQ(Panel(1), "Winbond W25Q32FV(4Mbytes)");
  EXPECT_EQ(form->VoltageIndex, 2);  // Vcc1 330
  EXPECT_EQ(form->cbVoltage->ItemIndex(), 2);
  EXPECT_FALSE(form->cbDataMode->Enabled());  // DevMode 1: bytes only
  EXPECT_EQ(form->cbDataMode->ItemIndex(), 0);
  EXPECT_EQ(form->tbChipErase->ImageIndex(), 7);  // ChipErase=0xC7
  EXPECT_FALSE(form->mnSecurityCtrl->Visible());
  EXPECT_EQ(Panel(2), "");  // no firmware requirement
  EXPECT_NE(State().led, 0) << "the current adapter is lit";
  EXPECT_EQ(U8(Ini("SPI", "Winbond")), "W25Q32FV");
}

TEST_F(SelectTest, MacroLinesFollowTheHandlersAsTheyRun) {
  Plug({{.id = "sim0", .spi = "W25Q32FV"}});
  Start();
  lines.clear();
  Choose(form->cbVendor, "SST");
  EXPECT_EQ(lines, (Lines{"SelectMaker(\"SST\");", "SelectDevice(\"SST25VF010A\");", "DataMode(0);"}));

  lines.clear();
  Choose(form->cbInterface, "I2C");
  EXPECT_EQ(lines, (Lines{"SelectDLL(\"I2C\");", "SelectMaker(\"Atmel\");", "SelectDevice(\"AT24C01A\");",
                          "DataMode(0);", "DataMode(0);"}));
  EXPECT_EQ(U8(form->CurType), "I2C");

  lines.clear();
  Choose(form->cbPort, "Qel-10");
  EXPECT_EQ(lines, (Lines{"SelectDLL(\"I2C\");", "SelectMaker(\"Atmel\");", "SelectDevice(\"AT24C01A\");",
                          "DataMode(0);", "DataMode(0);", "SelectInterface(\"Qel-10\");"}));
  EXPECT_EQ(Selected(form->cbInterface), "I2C") << "the type chosen before, the new model has it";
  EXPECT_FALSE(form->mnNickName->Enabled());
  EXPECT_FALSE(form->cbVoltage->Enabled());
  EXPECT_FALSE(form->cbNickName->Enabled());

  lines.clear();
  Choose(form->cbPort, "Qel-10");
  EXPECT_TRUE(lines.empty()) << "the same model again does nothing";

  lines.clear();
  Choose(form->cbInterface, "I2C");
  ASSERT_FALSE(lines.empty()) << "the same type again binds again";
  EXPECT_EQ(lines.front(), "SelectDLL(\"I2C\");");
}

TEST_F(SelectTest, EachMakerRemembersItsChipAndAVanishedChipGivesTheFirst) {
  Start();
  Choose(form->cbVendor, "Winbond");
  Choose(form->cbDevice, "W25Q64FV");
  Choose(form->cbVendor, "SST");
  Choose(form->cbVendor, "Winbond");
  EXPECT_EQ(Selected(form->cbDevice), "W25Q64FV");
  EXPECT_EQ(form->DataBufSize, 8 << 20);

  TIniFile(IniPath()).WriteString("SPI", "Winbond", "W25Q999");
  Choose(form->cbVendor, "SST");
  Choose(form->cbVendor, "Winbond");
  EXPECT_EQ(Selected(form->cbDevice), "W25Q80DV");
  EXPECT_EQ(form->DeviceIndex, 0);
}

TEST_F(SelectTest, TheMakerOfTheTypeLeftIsSavedUnderThatTypesName) {
  // The second model lists its types in another order: after the model
  // change the old position holds another type.
  WriteProgramIni(
            "[Interface]\nQel-20=\nQel-10=\n"
            "[Qel-20]\nSPI=QELSPI.so\nI2C=QELI2C.so\nMCW=QELMCW.so\n"
            "[Qel-20_INI]\nSPI=QELSPI.ini\nI2C=QELI2C.ini\nMCW=QELMCW.ini\n"
            "[Qel-10]\nMCW=QELMCW.so\nSPI=QELSPI.so\n"
            "[Qel-10_INI]\nMCW=QELMCW.ini\nSPI=QELSPI.ini\n");
  Start();
  Choose(form->cbVendor, "SST");
  Choose(form->cbPort, "Qel-10");
  EXPECT_EQ(Selected(form->cbInterface), "SPI");
  EXPECT_EQ(U8(Ini("SPI", "VendorName")), "SST");
  EXPECT_EQ(U8(Ini("MCW", "VendorName", "none")), "none");
  EXPECT_EQ(Selected(form->cbVendor), "SST");

  // Leaving SPI for MCW keeps SPI's maker and data mode in section SPI.
  Choose(form->cbVendor, "Winbond");
  Choose(form->cbInterface, "MCW");
  EXPECT_EQ(U8(Ini("SPI", "VendorName")), "Winbond");
  EXPECT_EQ(U8(Ini("SPI", "AccessMode")), "0");
  EXPECT_EQ(Items(form->cbVendor), (std::vector<std::string>{"Atmel", "Microchip", "National"}));
}

TEST_F(SelectTest, ATypeWithoutItsLibraryLeavesNoPluginAndTheOldListsUntouched) {
  WriteProgramIni(
            "[Interface]\nQel-20=\n[Qel-20]\nSPI=QELSPI.so\nLOST=Missing.so\nNONE=\n"
            "[Qel-20_INI]\nSPI=QELSPI.ini\nLOST=QELSPI.ini\n");
  Start();
  ASSERT_TRUE(form->PluginBound());
  // No library name: the bound plug-in stays.
  Choose(form->cbInterface, "NONE");
  EXPECT_TRUE(form->PluginBound());

  Choose(form->cbInterface, "LOST");
  EXPECT_FALSE(form->PluginBound());
  EXPECT_EQ(Items(form->cbVendor), (std::vector<std::string>{"Microchip", "SST", "Winbond"}));
  EXPECT_FALSE(form->cbVoltage->Enabled());
  const AnsiString deviceIni = form->DeviceIniPath;
  const std::vector<std::string> chips = Items(form->cbDevice);
  lines.clear();
  Choose(form->cbVendor, "Winbond");
  EXPECT_EQ(lines, Lines{"SelectMaker(\"Winbond\");"});
  EXPECT_EQ(form->DeviceIniPath, deviceIni);
  EXPECT_EQ(Items(form->cbDevice), chips);
  Choose(form->cbDevice, chips.back());
  EXPECT_EQ(form->DeviceIndex, -1) << "no plug-in: no chip";
  EXPECT_EQ(form->DataBuf, nullptr);
}

TEST_F(SelectTest, ChoosingTheTypeAgainRereadsTheMakers) {
  Start();
  WriteFile("QELSPI.ini", "[IniFiles]\nWinbond=Device\\SPI\\Winbond.ini\n");
  Choose(form->cbInterface, "SPI");
  EXPECT_EQ(Items(form->cbVendor), std::vector<std::string>{"Winbond"});
  EXPECT_EQ(Selected(form->cbDevice), "W25Q80DV");
}

// A maker of chips written for these tests.
class FixtureChipTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    WriteFile("QELSPI.ini",
              "[IniFiles]\nFixture=Fix\\Fixture.ini\nEmpty=Fix\\Empty.ini\nGarbage=Fix\\Garbage.ini\n"
              "Missing=Fix\\Missing.ini\nNoFile=\n");
    WriteFile("Fix/Fixture.ini",
              "[Base]\nMakerName=Fix\nRomSize=1024\nPageSize=16\nReadSize=64\nDevMode=1\nDeviceType=1\n"
              "Vcc1=330\nChipErase=0\n"
              "[S1000]\nDefault=Base\nRomSize=1000\nVcc1=239\n"
              "[S1024]\nDefault=Base\nVcc1=330\n"
              "[ORPHAN]\nDefault=Nowhere\n"
              "[S1536]\nDefault=Base\nRomSize=1536\nVcc1=450\n"
              "[S1M]\nDefault=Base\nRomSize=1048576\nReadSize=0\nVcc1=309\n"
              "[WORD]\nDefault=Base\nDevMode=2\n"
              "[CHOOSE]\nDefault=Base\nDevMode=0\n"
              "[ODDMODE]\nDefault=Base\nDevMode=7\n"
              "[CHUNKS]\nDefault=Base\nPageSize=0\nReadSize=99999\n"
              "[SECURE]\nDefault=Base\nSecurityType=1\nChipErase=0x60\n"
              "[ZERO]\nDefault=Base\nRomSize=0\n"
              "[HUGE]\nDefault=Base\nRomSize=0x20000000\n");
    WriteFile("Fix/Empty.ini", "");
    WriteFile("Fix/Garbage.ini", std::string("\xff\xfe[\x01\n]]]=\n\x00[x\n==\n", 18));
    WriteProgramIni(
              "[Interface]\nQel-20=\n[Qel-20]\nSPI=QELSPI.so\n[Qel-20_INI]\nSPI=QELSPI.ini\n"
              "[Setting]\nInterface=Qel-20\nTypeName=SPI\n[SPI]\nVendorName=Fixture\n");
    Start();
  }
};

TEST_F(FixtureChipTest, EachChipSizesItsBufferAndShowsItsSizeSupplyAndDataMode) {
  struct Case {
    const char* chip;
    int size;
    const char* sizeText;
    int voltage;
    int dataMode;
    bool modeChoosable;
  };
  const Case cases[] = {
      {"S1000", 1000, "1000Bytes", 0, 0, false},  {"S1024", 1024, "1Kbytes", 2, 0, false},
      {"S1536", 1536, "1Kbytes", 3, 0, false},    {"S1M", 1048576, "1Mbytes", 1, 0, false},
      {"WORD", 1024, "1Kbytes", 2, 1, false},     {"CHOOSE", 1024, "1Kbytes", 2, 1, true},
      {"ODDMODE", 1024, "1Kbytes", 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Choose(form->cbDevice, c.chip);
    EXPECT_EQ(U8(form->CurDevice), c.chip);
    EXPECT_EQ(form->DataBufSize, c.size);
    EXPECT_TRUE(BufferIsBlank());
    EXPECT_EQ(Panel(1), std::string("Fix ") + c.chip + "(" + c.sizeText + ")");
    EXPECT_EQ(form->VoltageIndex, c.voltage);
    EXPECT_EQ(form->cbVoltage->ItemIndex(), c.voltage);
    EXPECT_EQ(form->cbDataMode->ItemIndex(), c.dataMode) << "CHOOSE keeps the operator's word mode of WORD";
    EXPECT_EQ(form->cbDataMode->Enabled(), c.modeChoosable);
    EXPECT_EQ(form->tbChipErase->ImageIndex(), 8);
  }
  Choose(form->cbDevice, "SECURE");
  EXPECT_TRUE(form->mnSecurityCtrl->Visible());
  EXPECT_EQ(form->mnSecurityCtrl->Tag(), 1);
  EXPECT_EQ(form->tbChipErase->ImageIndex(), 7);
  Choose(form->cbDevice, "S1024");
  EXPECT_FALSE(form->mnSecurityCtrl->Visible());
  EXPECT_EQ(form->mnSecurityCtrl->Tag(), 0);
}

TEST_F(FixtureChipTest, AChipTheListCannotLoadIsLeftOutAndItemsMatchRecords) {
  EXPECT_EQ(Items(form->cbDevice), (std::vector<std::string>{"Base", "S1000", "S1024", "S1536", "S1M", "WORD",
                                                             "CHOOSE", "ODDMODE", "CHUNKS", "SECURE", "ZERO", "HUGE"}));
  EXPECT_EQ(ChipNamesInList(), Items(form->cbDevice));
}

TEST_F(FixtureChipTest, ChunkSizesStayWithinTheBuffer) {
  Choose(form->cbDevice, "CHUNKS");
  EXPECT_EQ(form->SelDevice.PageSize, 1);
  EXPECT_EQ(form->SelDevice.ReadSize, 1024);
  // A read size of 0 stays: the read and verify pick their own chunk then.
  Choose(form->cbDevice, "S1M");
  EXPECT_EQ(form->SelDevice.ReadSize, 0);
}

TEST_F(FixtureChipTest, AChipWhoseSizeTheBufferCannotHoldLeavesNoChipSelected) {
  for (const char* chip : {"ZERO", "HUGE"}) {
    SCOPED_TRACE(chip);
    Choose(form->cbDevice, "S1024");
    ASSERT_EQ(form->DataBufSize, 1024);
    lines.clear();
    Choose(form->cbDevice, chip);
    EXPECT_EQ(form->DeviceIndex, -1);
    EXPECT_EQ(form->DataBuf, nullptr);
    EXPECT_EQ(form->DataBufSize, 0);
    EXPECT_EQ(form->SelDevice.RomSize, 0);
    EXPECT_EQ(form->cbDevice->ItemIndex(), -1);
    EXPECT_EQ(Panel(1), "");
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(form->RequireBuffer());
  }
}

TEST_F(FixtureChipTest, DeviceFilesThatAreMissingEmptyOrGarbageGiveNoChips) {
  Choose(form->cbDevice, "S1024");
  for (const char* maker : {"Empty", "Garbage", "Missing"}) {
    SCOPED_TRACE(maker);
    Choose(form->cbVendor, maker);
    EXPECT_TRUE(Items(form->cbDevice).empty());
    EXPECT_TRUE(form->DeviceList.empty());
    EXPECT_EQ(form->DeviceIndex, -1);
    EXPECT_EQ(form->DataBuf, nullptr);
    EXPECT_EQ(Panel(1), "");
  }
  // A maker without a device file changes neither the file nor the list.
  Choose(form->cbVendor, "Fixture");
  Choose(form->cbDevice, "S1536");
  const AnsiString deviceIni = form->DeviceIniPath;
  Choose(form->cbVendor, "NoFile");
  EXPECT_EQ(form->DeviceIniPath, deviceIni);
  EXPECT_EQ(Selected(form->cbDevice), "S1536");
  EXPECT_EQ(form->DataBufSize, 1536);
}

TEST_F(FixtureChipTest, TheSettingsDialogCancelledRecordsOnlySetting) {
  Choose(form->cbDevice, "S1024");
  const stDeviceList before = form->SelDevice;
  // The plug-in's settings window, answered with Cancel as soon as it shows.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [] {
    for (TCustomForm* f : Application->Forms())
      if (f->Name() == "SettingForm" && f->Visible())
        if (auto* b = dynamic_cast<TButton*>(f->FindComponent("CancelBtn"))) b->Click();
  });
  cancel.start(0);
  lines.clear();
  form->tbSetup->Click();
  EXPECT_EQ(lines, Lines{"Setting();"});
  EXPECT_EQ(std::memcmp(&before, &form->SelDevice, sizeof before), 0);
  lines.clear();
  form->SettingClick(nullptr);  // as a script runs it
  EXPECT_TRUE(lines.empty());
}

TEST_F(FixtureChipTest, TheMakerListOpensWideEnoughForItsNames) {
  form->cbVendor->Items()->Add(A("A maker whose name is a good deal longer than the box"));
  form->cbVendor->Combo()->showPopup();
  TCanvas* canvas = form->cbVendor->Canvas();
  canvas->Font()->Assign(*form->cbVendor->Font());
  EXPECT_GE(form->cbVendor->DropDownWidth(),
            canvas->TextWidth(A("A maker whose name is a good deal longer than the box")) + 6);
  form->cbVendor->Combo()->hidePopup();
}

TEST(ComboSelect, TextChoosesItsItemOrTheFirstAndNoneInAnEmptyList) {
  auto* box = new TComboBox(nullptr);
  box->SetStyle(csDropDownList);
  struct Case {
    std::vector<const char*> items;
    const char* text;
    int index;
    const char* selected;
  };
  const Case cases[] = {
      {{"SPI", "I2C", "MCW"}, "MCW", 2, "MCW"}, {{"SPI", "I2C", "MCW"}, "spi", 0, "SPI"},
      {{"SPI", "I2C", "MCW"}, "", 0, "SPI"},    {{}, "SPI", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    box->Items()->Clear();
    for (const char* i : c.items) box->Items()->Add(i);
    TMainForm::ComboSelectText(box, c.text);
    EXPECT_EQ(box->ItemIndex(), c.index);
    EXPECT_EQ(TMainForm::ComboSelectedText(box), c.selected);
  }
  box->Free();
}

TEST_F(SelectTest, TheResetEmptiesTheSelectionButKeepsTheTypes) {
  Start();
  form->ResetDeviceState();
  EXPECT_EQ(form->DataBuf, nullptr);
  EXPECT_EQ(form->DataBufSize, 0);
  EXPECT_EQ(form->DeviceIndex, -1);
  EXPECT_TRUE(form->DeviceList.empty());
  EXPECT_EQ(form->cbInterface->ItemIndex(), -1);
  EXPECT_EQ(Items(form->cbInterface).size(), 3u);
  EXPECT_TRUE(Items(form->cbPort).empty() && Items(form->cbVendor).empty() && Items(form->cbDevice).empty());
  EXPECT_EQ(form->cbDataMode->ItemIndex(), 0);
}

}  // namespace
