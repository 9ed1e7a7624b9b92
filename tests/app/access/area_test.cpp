// The range-access window: its fields for the chip size, its range checks,
// and reading, writing and comparing a part of the chip on each bus.
#include <gtest/gtest.h>

#include "app/AreaFrm.h"
#include "tests/app/access/dialog_fixture.h"

using namespace dialogtest;
using opstest::Bytes;
using opstest::MacroLine;

namespace {

class AreaTest : public DialogTest {
 protected:
  TAreaForm* F() const { return AreaForm; }
  void OpenArea(const std::function<void()>& steps) {
    Open(form->mnAreaAccess, AreaForm, steps, [] { Click(AreaForm->CloseBtn); });
  }
  std::string Status() const { return U8(AreaForm->StatusBar->SimpleText()); }
  // Start and end (mode 0) or length (mode 1) typed, then the field left.
  void Range(const char* start, const char* endOrLength, int mode) {
    if (F()->AdrMode->ItemIndex() != mode) Click(F()->AdrMode->Button(mode));
    Retype(F()->StartAdr, start);
    TEdit* second = mode == 0 ? F()->EndAdr : F()->AdrLength;
    Retype(second, endOrLength);
    Leave(F()->ReadBtn);
  }
};

TEST_F(AreaTest, FieldsFollowTheChipSize) {
  Start({{.id = "a", .spi = "25LC512"}});
  struct Case {
    const char* type;
    const char* maker;
    const char* chip;
    const char *start, *end, *length;
  };
  const Case cases[] = {
      {"I2C", "Atmel", "AT24C01A", "00", "7F", "80"},
      {"I2C", "Atmel", "AT24C02", "00", "FF", "100"},
      {"SPI", "Microchip", "25LC512", "0000", "FFFF", "10000"},
      {"SPI", "Winbond", "W25Q128FV", "000000", "FFFFFF", "1000000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chip);
    Select(k.type, k.maker, k.chip);
    std::string start, end, length, typedEnd, typedLength;
    bool lengthEnabled = true;
    OpenArea([&] {
      start = U8(F()->StartAdr->Text());
      end = U8(F()->EndAdr->Text());
      length = U8(F()->AdrLength->Text());
      lengthEnabled = F()->AdrLength->Enabled();
      // The address fields take the digits of the last address, the length
      // one more.
      Retype(F()->EndAdr, "123456789");
      typedEnd = U8(F()->EndAdr->Text());
      Click(F()->AdrMode->Button(1));
      Retype(F()->AdrLength, "123456789");
      typedLength = U8(F()->AdrLength->Text());
      Click(F()->AdrMode->Button(0));
    });
    EXPECT_EQ(start, k.start);
    EXPECT_EQ(end, k.end);
    EXPECT_EQ(length, k.length);
    EXPECT_FALSE(lengthEnabled);
    EXPECT_EQ(typedEnd, std::string("123456789").substr(0, std::string(k.end).size()));
    EXPECT_EQ(typedLength, std::string("123456789").substr(0, std::string(k.length).size()));
  }
}

TEST_F(AreaTest, FieldsKeepEachOtherConsistentAndFilterKeys) {
  Start({{.id = "a", .i2c = "24C02"}});
  Select("I2C", "Atmel", "AT24C02");
  std::string length, end, filtered, backwards;
  bool endEnabled = false, lengthEnabled = false;
  OpenArea([&] {
    Range("10", "2f", 0);
    length = U8(F()->AdrLength->Text());
    Range("20", "40", 1);
    end = U8(F()->EndAdr->Text());
    endEnabled = F()->EndAdr->Enabled();
    lengthEnabled = F()->AdrLength->Enabled();
    Click(F()->AdrMode->Button(0));
    Retype(F()->StartAdr, "g-1z");
    filtered = U8(F()->StartAdr->Text());
    // An end before the start gives no length.
    Range("30", "20", 0);
    backwards = U8(F()->AdrLength->Text());
  });
  EXPECT_EQ(length, "20");
  EXPECT_EQ(end, "5F");
  EXPECT_FALSE(endEnabled);
  EXPECT_TRUE(lengthEnabled);
  EXPECT_EQ(filtered, "1");
  EXPECT_EQ(backwards, "00");
}

TEST_F(AreaTest, RangeAndAlignmentErrorsStopBeforeAnythingIsRecordedOrSent) {
  Start({{.id = "a", .mcw = "93C66"}});
  Select("MCW", "Microchip", "93LC66C");  // 512 bytes, byte or word mode
  sim::EnableLog("a");
  struct Case {
    int dataMode;
    const char *start, *length;
    const char* status;
  };
  const Case cases[] = {
      {0, "10", "0", "※アドレス範囲エラーです"},
      {0, "1F0", "20", "※アドレス範囲エラーです"},
      {0, "200", "1", "※アドレス範囲エラーです"},
      {0, "0", "201", "※アドレス範囲エラーです"},
      {0, "1FF", "1", "成功！"},
      {1, "1", "4", "※アドレスのアラインエラーです"},
      {1, "2", "3", "※アドレスのアラインエラーです"},
      {1, "2", "4", "成功！"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + "+" + k.length);
    Choose(form->cbDataMode, form->cbDataMode->Items()->Get(k.dataMode));
    macros.clear();
    sim::ClearLog("a");
    std::string status;
    OpenArea([&] {
      Range(k.start, k.length, 1);
      Click(F()->ReadBtn);
      status = Status();
    });
    EXPECT_EQ(status, k.status);
    const bool ok = std::string(k.status) == "成功！";
    EXPECT_EQ(macros.size(), ok ? 1u : 0u);
    EXPECT_EQ(sim::Log("a").empty(), !ok);
  }
}

struct BusChip {
  const char* type;
  const char* maker;
  const char* chip;
  sim::Bus bus;
  const char* simChip;
  int dataMode;
};

void PrintTo(const BusChip& c, std::ostream* os) { *os << c.chip << " mode " << c.dataMode; }

class AreaBus : public AreaTest, public ::testing::WithParamInterface<BusChip> {};

TEST_P(AreaBus, ReadWriteAndCompareTouchOnlyTheRange) {
  const BusChip& p = GetParam();
  StartOne(p.bus, p.simChip, p.type, p.maker, p.chip);
  Choose(form->cbDataMode, form->cbDataMode->Items()->Get(p.dataMode));
  macros.clear();
  const int size = form->DataBufSize;
  const Bytes chip = Pattern(size, 1), buffer = Pattern(size, 2);
  ASSERT_TRUE(sim::PokeImage("a", p.bus, 0, chip));
  SetBuffer(buffer);
  constexpr int kStart = 0x40, kLength = 0x80;
  auto splice = [](Bytes outside, const Bytes& inside) {
    std::copy(inside.begin() + kStart, inside.begin() + kStart + kLength, outside.begin() + kStart);
    return outside;
  };

  std::string read, same, differs, outsideDiffers, written;
  OpenArea([&] {
    Range("40", "bf", 0);
    Click(F()->ReadBtn);
    read = Status();
    Click(F()->CmpBtn);
    same = Status();
    form->DataBuf[kStart + kLength - 1] ^= 0x01;
    Click(F()->CmpBtn);
    differs = Status();
    form->DataBuf[kStart + kLength - 1] ^= 0x01;
    form->DataBuf[kStart + kLength] ^= 0x01;  // just past the range
    Click(F()->CmpBtn);
    outsideDiffers = Status();
    form->DataBuf[kStart + kLength] ^= 0x01;
  });
  EXPECT_EQ(read, "成功！");
  EXPECT_EQ(Buffer(), splice(buffer, chip)) << "only the range came from the chip";
  EXPECT_EQ(same, "成功！");
  EXPECT_EQ(differs, "※比較エラーが発生しました");
  EXPECT_EQ(outsideDiffers, "成功！");

  SetBuffer(buffer);
  OpenArea([&] {
    Range("40", "80", 1);
    Click(F()->WriteBtn);
    written = Status();
  });
  EXPECT_EQ(written, "成功！");
  EXPECT_EQ(sim::ReadImage("a", p.bus), splice(chip, buffer)) << "only the range went to the chip";

  const std::vector<MacroLine> expected = {{"Read", "0x40,0x80", false},
                                           {"Verify", "0x40,0x80", false},
                                           {"Verify", "0x40,0x80", false},
                                           {"Verify", "0x40,0x80", false},
                                           {"Write", "0x40,0x80", false}};
  EXPECT_EQ(macros, expected);
}

INSTANTIATE_TEST_SUITE_P(Buses, AreaBus,
                         ::testing::Values(BusChip{"SPI", "Microchip", "25LC640A", sim::Bus::SPI, "25LC640A", 0},
                                           BusChip{"I2C", "Microchip", "24LC256", sim::Bus::I2C, "24C256", 0},
                                           BusChip{"MCW", "Microchip", "93LC66C", sim::Bus::MCW, "93C66", 0},
                                           BusChip{"MCW", "Microchip", "93LC66C", sim::Bus::MCW, "93C66", 1}),
                         [](const auto& info) {
                           return std::string(info.param.type) + (info.param.dataMode ? "_Word" : "");
                         });

TEST_F(AreaTest, ButtonsStayDisabledWhileTheOperationLetsMessagesThrough) {
  Start({{.id = "a", .spi = "25LC512"}});
  Select("SPI", "Microchip", "25LC512");
  sim::PokeImage("a", sim::Bus::SPI, 0, Pattern(form->DataBufSize, 3));
  bool seenBusy = false, anyEnabled = false;
  int clicksDuring = 0;
  WhileHeld("a", 0, [&] {
    seenBusy = true;
    for (TButton* b : {F()->ReadBtn, F()->WriteBtn, F()->CmpBtn, F()->CloseBtn}) {
      anyEnabled = anyEnabled || b->Enabled();
      Click(b);  // the operator clicks on regardless
      ++clicksDuring;
    }
    F()->Close();  // and the close box
  });
  std::string status;
  std::vector<bool> after;
  OpenArea([&] {
    Click(F()->ReadBtn);
    status = Status();
    for (TButton* b : {F()->ReadBtn, F()->WriteBtn, F()->CmpBtn, F()->CloseBtn}) after.push_back(b->Enabled());
  });
  StopTimers();
  EXPECT_TRUE(seenBusy);
  EXPECT_EQ(clicksDuring, 4);
  EXPECT_FALSE(anyEnabled);
  EXPECT_EQ(status, "成功！") << "no second operation spoilt the first";
  EXPECT_EQ(after, std::vector<bool>(4, true));
  EXPECT_EQ(macros, (std::vector<MacroLine>{{"Read", "0x0,0x10000", false}}));
  EXPECT_EQ(Buffer(), Pattern(form->DataBufSize, 3));
}

TEST_F(AreaTest, CancelledRangeCountsAsSuccessAndAFailedOneIsReported) {
  Start({{.id = "a", .spi = "25LC512"}});
  Select("SPI", "Microchip", "25LC512");
  WhileHeld("a", 0, [] { TCancelForm::CancelRequest = true; });
  std::string cancelled, failed;
  OpenArea([&] {
    Click(F()->WriteBtn);
    cancelled = Status();
    StopTimers();
    sim::UnplugAfter("a", 0);
    Click(F()->ReadBtn);
    failed = Status();
  });
  EXPECT_EQ(cancelled, "成功！");
  EXPECT_EQ(failed, "※読み出しエラーが発生しました");
}

}  // namespace
