// The device information window over chips the real plug-in loads from
// device INI files: the record's texts, the window following the selection,
// and the empty record without a chip.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/DevInfoFrm.h"
#include "tests/app/ops/ops_fixture.h"

namespace {

using vcltest::U8;

// Chips whose records show each rule of the window.
const char* const kInfoChips =
    "[Sci16]\r\nMakerName=Test\r\nRomSize=2048\r\nPageSize=16\r\nReadSize=256\r\nDevMode=2\r\nWriteTime=5\r\n"
    "AdrBitLen=16\r\nDeviceType=3\r\nExtDevType=2\r\nVcc1=330\r\nVcc2=180\r\nSecurityType=1\r\nMaxClock=400\r\n"
    "[Odd16]\r\nDefault=Sci16\r\nRomSize=1024\r\nDeviceType=9\r\nVcc1=500\r\nVcc2=250\r\nMaxClock=20000\r\n"
    "SecurityType=0\r\n"
    "[OddMode]\r\nDefault=Sci16\r\nRomSize=1000\r\nDevMode=7\r\nMaxClock=999\r\n"
    "[Big16]\r\nDefault=Sci16\r\nRomSize=4194304\r\nMaxClock=1000\r\n";

using Panels = std::array<std::string, 13>;

class DevInfoTest : public opstest::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    AddTestMaker("QELSPI.ini", "SPI", kInfoChips);
    sim::AdapterSpec spec;
    spec.id = "a";
    spec.spi = "25LC256";
    Start({spec});
  }
  static Panels Shown() {
    TDevInfoForm* f = DevInfoForm;
    const TPanel* panels[] = {f->ListNo,  f->MakerName, f->DeviceName, f->DeviceType, f->DevMode,
                              f->RomSize, f->PageSize,  f->ReadSize,   f->Vcc1,       f->Vcc2,
                              f->WriteTime, f->MaxClock, f->SecurityType};
    Panels out;
    for (int i = 0; i < 13; ++i) out[i] = U8(panels[i]->Caption());
    return out;
  }
  // The Help menu command.
  void Open() { form->mnDeviceInfo->Click(); }
};

const Panels kEmpty = {"0", "", "", "MCW", "BYTE/WORD", "0Bytes", "0",
                                    "0", "0.00V", "0.00V", "0ms", "0KHz", "0"};

TEST_F(DevInfoTest, ShowsTheRecordOfTheSelectedChip) {
  struct Case {
    const char* maker;
    const char* chip;
    Panels shown;
  };
  const Case cases[] = {
      {"Test", "Sci16", {"0", "Test", "Sci16", "SCI", "WORD", "1KWord", "16", "256", "3.30V", "1.80V", "5ms",
                          "400KHz", "1"}},
      {"Test", "Odd16", {"1", "Test", "Odd16", "Unknown", "WORD", "512Words", "16", "256", "5.00V", "2.50V", "5ms",
                          "  20.00MHz", "0"}},
      {"Test", "OddMode", {"2", "Test", "OddMode", "SCI", "Unknown", "1000Bytes", "16", "256", "3.30V", "1.80V",
                            "5ms", "999KHz", "1"}},
      {"Test", "Big16", {"3", "Test", "Big16", "SCI", "WORD", "2MWord", "16", "256", "3.30V", "1.80V", "5ms",
                          "   1.00MHz", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Select("SPI", c.maker, c.chip);
    Open();
    ASSERT_TRUE(DevInfoForm->Visible());
    EXPECT_EQ(Shown(), c.shown);
    DevInfoForm->OkBtn->Click();
    EXPECT_FALSE(DevInfoForm->Visible());
  }
  // A shipped chip in bytes.
  Select("SPI", "Microchip", "25LC256");
  Open();
  const Panels shown = Shown();
  EXPECT_EQ(shown[1], "Microchip");
  EXPECT_EQ(shown[3], "SPI");
  EXPECT_EQ(shown[5], "32KB");
}

TEST_F(DevInfoTest, FollowsTheSelectionAndShowsTheEmptyRecordWithoutAChip) {
  // While it is open, it follows the chips chosen.
  Select("SPI", "Test", "Sci16");
  Open();
  EXPECT_EQ(Shown()[2], "Sci16");
  Choose(form->cbDevice, "Odd16");
  EXPECT_EQ(Shown()[2], "Odd16");
  EXPECT_EQ(Shown()[5], "512Words");
  // A maker without a chip the buffer can hold empties the selection.
  AddTestMaker("QELSPI.ini", "SPI", "[Zero]\r\nMakerName=Void\r\nRomSize=0\r\n", "Void");
  Choose(form->cbInterface, "I2C");
  Choose(form->cbInterface, "SPI");
  Choose(form->cbVendor, "Void");
  EXPECT_EQ(form->DataBufSize, 0);
  EXPECT_EQ(Shown(), kEmpty);
  // After a reset (the selectors emptied) the next opening shows the
  // empty record too, not the chip last selected.
  Choose(form->cbVendor, "Test");
  Choose(form->cbDevice, "Sci16");
  EXPECT_EQ(Shown()[2], "Sci16");
  DevInfoForm->OkBtn->Click();
  form->ResetDeviceState();
  Open();
  EXPECT_EQ(Shown(), kEmpty);
}

}  // namespace
