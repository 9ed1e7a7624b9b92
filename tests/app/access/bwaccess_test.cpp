// The byte/word-access window: powering the current adapter, single bytes
// and words in the chip's image, addresses outside the chip, and failures.
#include <gtest/gtest.h>

#include <map>

#include "app/BWAccessFrm.h"
#include "tests/app/access/dialog_fixture.h"

using namespace dialogtest;
using opstest::Bytes;

namespace {

class BwTest : public DialogTest {
 protected:
  TbwAccessForm* F() const { return bwAccessForm; }
  void OpenBw(const std::function<void()>& steps) {
    Open(form->mnByteAccess, bwAccessForm, steps, [] {
      if (bwAccessForm->PowerCont->ItemIndex() != 0) Click(bwAccessForm->PowerCont->Button(0));
      Click(bwAccessForm->CloseBtn);
    });
  }
  void PowerOn() { Click(F()->PowerCont->Button(1)); }
  // Reads at address; the data field's text.
  std::string ReadAt(const char* address) {
    Retype(F()->StartAdr, address);
    Click(F()->ReadBtn);
    return U8(F()->edRWData->Text());
  }
  void WriteAt(const char* address, const char* data) {
    Retype(F()->StartAdr, address);
    Retype(F()->edRWData, data);
    Click(F()->WriteBtn);
  }
  bool Powered(const char* id = "a") {
    sim::AdapterState st;
    return sim::GetState(id, &st) && st.powered;
  }
};

struct Chip {
  const char* what;
  const char* type;
  const char* maker;
  const char* chip;
  sim::Bus bus;
  const char* simChip;
  int firmware;
  bool aai;
};

void PrintTo(const Chip& c, std::ostream* os) { *os << c.chip; }

class BwChip : public BwTest, public ::testing::WithParamInterface<Chip> {};

TEST_P(BwChip, ByteOrWordGoesToTheImageAndComesBackLowByteFirst) {
  const Chip& p = GetParam();
  sim::AdapterSpec spec;
  spec.id = "a";
  spec.firmware = p.firmware;
  (p.bus == sim::Bus::SPI ? spec.spi : p.bus == sim::Bus::I2C ? spec.i2c : spec.mcw) = p.simChip;
  Start({spec});
  Select(p.type, p.maker, p.chip);
  if (p.aai) {
    ProgSetForm->chFastWrite->SetChecked(true);
    ProgSetForm->chUseAAI->SetChecked(true);
  }
  const bool word = form->WordMode();
  const Bytes image = Pattern(form->DataBufSize, 9);
  ASSERT_TRUE(sim::PokeImage("a", p.bus, 0, image));
  ASSERT_TRUE(sim::PokeImage("a", p.bus, 0x20, {0x34, 0x12}));
  if (p.aai) {
    ASSERT_TRUE(sim::PokeImage("a", p.bus, 0x40, {0xFF, 0xFF}));  // flash: programmed from erased
  }

  std::string mode, initial, read, readBack;
  bool enabledOff = true, enabledOn = false, poweredOn = false;
  OpenBw([&] {
    mode = U8(F()->pnlDMode->Caption());
    initial = U8(F()->edRWData->Text());
    enabledOff = F()->ReadBtn->Enabled() || F()->WriteBtn->Enabled();
    PowerOn();
    enabledOn = F()->ReadBtn->Enabled() && F()->WriteBtn->Enabled();
    poweredOn = Powered();
    read = ReadAt("20");
    WriteAt("40", word ? "a55a" : "5a");
    readBack = ReadAt("40");
  });
  EXPECT_EQ(mode, word ? "Word Mode" : "Byte Mode");
  EXPECT_EQ(initial, word ? "0000" : "00");
  EXPECT_FALSE(enabledOff);
  EXPECT_TRUE(enabledOn);
  EXPECT_TRUE(poweredOn);
  EXPECT_EQ(read, word ? "1234" : "34");
  EXPECT_EQ(readBack, word ? "A55A" : "5A");
  Bytes expected = image;
  expected[0x20] = 0x34;
  expected[0x21] = 0x12;
  expected[0x40] = 0x5A;
  if (word) expected[0x41] = 0xA5;
  else if (p.aai) expected[0x41] = 0xFF;
  EXPECT_EQ(sim::ReadImage("a", p.bus), expected) << "one byte or word changed, nothing else";
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(Powered()) << "Power OFF before the close";
  EXPECT_EQ(form->WriteModes[0], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, BwChip,
    ::testing::Values(Chip{"Eeprom", "SPI", "Microchip", "25LC640A", sim::Bus::SPI, "25LC640A", sim::kDefaultFirmware, false},
                      Chip{"I2c", "I2C", "Microchip", "24LC256", sim::Bus::I2C, "24C256", sim::kDefaultFirmware, false},
                      Chip{"McwWord", "MCW", "National", "NM93CS46", sim::Bus::MCW, "93CS46", sim::kDefaultFirmware, false},
                      Chip{"AaiByte", "SPI", "SST", "SST25VF010A", sim::Bus::SPI, "SST25VF010A", 0x0300, true},
                      Chip{"AaiWordChip", "SPI", "SST", "SST25VF040B", sim::Bus::SPI, "SST25VF040B", 0x0300, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BwTest, AddressesOutsideTheChipAreRefusedBeforeAnythingIsSent) {
  Start({{.id = "a", .mcw = "93C66"}});
  Select("MCW", "Microchip", "93LC66C");  // 512 bytes
  struct Case {
    int dataMode;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {0, "1FF", true}, {0, "200", false}, {1, "1FE", true}, {1, "1FF", false}, {0, "FFFFFFFF", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    Choose(form->cbDataMode, form->cbDataMode->Items()->Get(k.dataMode));
    sim::PokeImage("a", sim::Bus::MCW, 0x1FC, {0x11, 0x22, 0x33, 0x44});
    const Bytes image = sim::ReadImage("a", sim::Bus::MCW);
    std::vector<std::string> readBoxes, writeBoxes;
    OpenBw([&] {
      PowerOn();
      sim::EnableLog("a");
      sim::ClearLog("a");
      ReadAt(k.address);
      readBoxes = TakeBoxes();
      WriteAt(k.address, "0");
      writeBoxes = TakeBoxes();
      if (!k.inside) {
        EXPECT_TRUE(sim::Log("a").empty()) << sim::FormatLog(sim::Log("a"));
      }
      sim::EnableLog("a", false);
    });
    const std::vector<std::string> refused = {"※アドレス範囲エラーです"};
    EXPECT_EQ(readBoxes, k.inside ? std::vector<std::string>{} : refused);
    EXPECT_EQ(writeBoxes, k.inside ? std::vector<std::string>{} : refused);
    if (!k.inside) {
      EXPECT_EQ(sim::ReadImage("a", sim::Bus::MCW), image);
    } else {
      EXPECT_NE(sim::ReadImage("a", sim::Bus::MCW), image);
    }
  }
}

TEST_F(BwTest, TheAddressTakesHexKeysOnlyAndWhatIsNoAddressIsRefused) {
  Start({{.id = "a", .spi = "25LC640A"}});
  Select("SPI", "Microchip", "25LC640A");
  sim::PokeImage("a", sim::Bus::SPI, 0, {0x11, 0x22});
  const Bytes image = sim::ReadImage("a", sim::Bus::SPI);
  std::string typed, typedRead;
  std::vector<std::string> typedBoxes;
  // Pasted text gets past the key filter.
  const char* const pasted[] = {"", "xyz", "1 0", "0x1", "-1", "1G"};
  std::map<std::string, std::vector<std::string>> boxesOf;
  std::map<std::string, std::string> dataOf;
  OpenBw([&] {
    PowerOn();
    Retype(F()->StartAdr, "x1-y .g");
    typed = U8(F()->StartAdr->Text());
    Click(F()->ReadBtn);
    typedRead = U8(F()->edRWData->Text());
    typedBoxes = TakeBoxes();
    sim::EnableLog("a");
    for (const char* text : pasted) {
      F()->StartAdr->SetText(text);
      F()->edRWData->SetText("5A");
      sim::ClearLog("a");
      Click(F()->ReadBtn);
      dataOf[text] = U8(F()->edRWData->Text());
      Click(F()->WriteBtn);
      boxesOf[text] = TakeBoxes();
      EXPECT_TRUE(sim::Log("a").empty()) << text << ": " << sim::FormatLog(sim::Log("a"));
    }
    sim::EnableLog("a", false);
  });
  EXPECT_EQ(typed, "1");
  EXPECT_EQ(typedRead, "22");
  EXPECT_TRUE(typedBoxes.empty());
  for (const char* text : pasted) {
    SCOPED_TRACE(text);
    EXPECT_EQ(boxesOf[text], std::vector<std::string>(2, "※アドレス範囲エラーです")) << "read and write refused";
    EXPECT_EQ(dataOf[text], "5A") << "nothing was read";
  }
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI), image);
}

TEST_F(BwTest, CloseIsRefusedWhilePoweredAndPowerOnWithoutAnAdapterFallsBack) {
  Start({{.id = "a", .spi = "25LC640A"}});
  Select("SPI", "Microchip", "25LC640A");
  std::vector<std::string> refused;
  bool stillOpen = false;
  // The refusal comes once the modal loop sees the close: the look after it
  // is a message later.
  QTimer::singleShot(0, [&] {
    PowerOn();
    Click(F()->CloseBtn);
    QTimer::singleShot(0, [&] {
      stillOpen = F()->Visible();
      refused = TakeBoxes();
      Click(F()->PowerCont->Button(0));
      Click(F()->CloseBtn);
    });
  });
  form->mnByteAccess->Action()->trigger();
  EXPECT_FALSE(F()->Visible());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(refused, std::vector<std::string>{"閉じる前に、Power OFF状態にしてください。"});
  EXPECT_FALSE(Powered());

  ASSERT_TRUE(sim::Unplug("a"));
  int item = -1;
  bool buttons = true;
  OpenBw([&] {
    PowerOn();
    item = F()->PowerCont->ItemIndex();
    buttons = F()->ReadBtn->Enabled() || F()->WriteBtn->Enabled();
  });
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"電源制御に失敗しました。ハードウェアを確認してください。"});
  EXPECT_EQ(item, 0);
  EXPECT_FALSE(buttons);
}

TEST_F(BwTest, ReadAndWriteOfAnUnpluggedAdapterAreReported) {
  Start({{.id = "a", .i2c = "24C256"}});
  Select("I2C", "Microchip", "24LC256");
  std::string data;
  std::vector<std::string> readBoxes, writeBoxes;
  OpenBw([&] {
    PowerOn();
    ASSERT_TRUE(sim::Unplug("a"));
    data = ReadAt("10");
    readBoxes = TakeBoxes();
    WriteAt("10", "77");
    writeBoxes = TakeBoxes();
  });
  EXPECT_EQ(data, "") << "no value for a failed read";
  EXPECT_EQ(readBoxes, std::vector<std::string>{U8(ResultReportText(5))});
  EXPECT_EQ(writeBoxes, std::vector<std::string>{U8(ResultReportText(6))});
}

TEST_F(BwTest, ChipThatDoesNotAnswerFailsTheReadAndTheWrite) {
  Start({{.id = "a", .i2c = "24C256"}});
  Select("I2C", "Microchip", "24LC256");
  std::vector<std::string> readBoxes, writeBoxes;
  OpenBw([&] {
    PowerOn();
    sim::SetChipAbsent("a", sim::Bus::I2C, true);
    ReadAt("10");
    readBoxes = TakeBoxes();
    WriteAt("10", "77");
    writeBoxes = TakeBoxes();
    sim::SetChipAbsent("a", sim::Bus::I2C, false);
  });
  EXPECT_EQ(readBoxes, std::vector<std::string>{U8(ResultReportText(5))});
  EXPECT_EQ(writeBoxes, std::vector<std::string>{U8(ResultReportText(6))});
}

}  // namespace
