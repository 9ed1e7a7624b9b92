// The settings window of each plug-in, as the operator opens it from the
// main window: the device parameters it hands back, the I2C address byte on
// the bus, and the SPI status register, ID and chip erase on the simulated
// chip.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/app/ops/ops_fixture.h"

namespace {

using vcltest::U8;

// Fixture for the plug-in settings window: each dialog raised during a test is answered and its
// text kept, and the helpers find the window's controls by component name while it is showing.
class SettingTest : public opstest::OpsTest {
 protected:
  // The base set-up runs first, then the responder replaces whatever dialog handling it left,
  // answering each request with IDOK and keeping its text in UTF-8.
  void SetUp() override {
    OpsTest::SetUp();
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      messages.push_back(U8(r.text));
      return win32::IDOK;
    });
  }

  // Only a visible form named "SettingForm" counts, so a closed window of that name is not found
  // and the result is nullptr until the window is actually up.
  static TCustomForm* Window() {
    for (TCustomForm* f : Application->Forms())
      if (f->Name() == "SettingForm" && f->Visible()) return f;
    return nullptr;
  }
  // A missing window, an unknown name or a control of another type all give nullptr plus a
  // non-fatal failure carrying the name, and the test goes on.
  template <class T = TControl>
  static T* Part(const char* name) {
    TCustomForm* w = Window();
    auto* c = w ? dynamic_cast<T*>(w->FindComponent(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static TEdit* Edit(const char* name) { return Part<TEdit>(name); }
  static void Press(const char* name) { Part<TButton>(name)->Click(); }
  // Gives "?" for a missing panel, so the comparison fails instead of reading through a null
  // pointer.
  static std::string Text(const char* name) {
    auto* p = Part<TPanel>(name);
    return p ? U8(p->Caption()) : "?";
  }

  // Setting from the main window; act runs inside the window and closes it.
  // The window's result as the plug-in returned it is seen through the
  // record the main window took back.
  bool InSettings(const std::function<void()>& act) {
    // The watch is set before SettingClick so that act runs once the window shows, while the click
    // is still being handled; if the window never appears, opened stays false for the caller's
    // ASSERT_TRUE.
    bool opened = false;
    When([] { return Window() != nullptr; },
         [&] {
           opened = true;
           act();
         });
    form->SettingClick(form->tbSetup);
    StopTimers();
    return opened;
  }
  // SetText writes the text whole, past the keystroke filter checked in the typing test, so values
  // such as "-3" or "x" reach the window as a paste would leave them.
  void Fill(const char* page, const char* read, const char* write, const char* clock) {
    Edit("PageSize")->SetText(page);
    Edit("ReadSize")->SetText(read);
    Edit("WriteTime")->SetText(write);
    Edit("edMaxClock")->SetText(clock);
  }
  // Reads the simulated adapter's state and gives the power as "on" or "off", so a failed
  // comparison prints a word.
  std::string Powered() {
    sim::AdapterState s;
    sim::GetState("sim0", &s);
    return s.powered ? "on" : "off";
  }

  // Texts of every dialog since the last clear, in the order they were raised.
  std::vector<std::string> messages;
};

// Each of the three buses runs the same four rows, and what OK stores is read back from the main
// window's selected device record.
TEST_F(SettingTest, OkTakesTheFourFieldsByTheRulesOfEachBus) {
  struct Case {
    const char* page;
    const char* read;
    const char* write;
    const char* clock;
    int pageSize, readSize, writeTime, maxClock;
  };
  struct Bus {
    const char* type;
    const char* maker;
    const char* chip;
    int clockDefault;
  };
  Start({{.id = "sim0", .spi = "25LC640A", .i2c = "24C02", .mcw = "93C66"}});
  // The last field is the clock each bus falls back to, 700 for the SPI chip and 750 for I2C and
  // MCW, when the clock field is empty or not a number.
  for (const Bus& bus : {Bus{"SPI", "Microchip", "25LC640A", 700}, Bus{"I2C", "Microchip", "24LC02B", 750},
                         Bus{"MCW", "Microchip", "93LC66B", 750}}) {
    Select(bus.type, bus.maker, bus.chip);
    // Empty fields give page 1, read 0, write 20 and the bus clock; a page of "0" still becomes 1;
    // a read of "-3" becomes 0 and a clock of "x" gives the bus default.
    const Case cases[] = {
        {"", "", "", "", 1, 0, 20, bus.clockDefault},
        {"0", "7", "9", "", 1, 7, 9, bus.clockDefault},
        {"16", "128", "5", "400", 16, 128, 5, 400},
        {"8", "-3", "12", "x", 8, 0, 12, bus.clockDefault},  // what a paste may leave
    };
    for (const Case& c : cases) {
      // Twelve rounds share this body, so the trace names the bus and the inputs of the failing
      // one.
      SCOPED_TRACE(std::string(bus.type) + " page '" + c.page + "' read '" + c.read + "' clock '" + c.clock + "'");
      ASSERT_TRUE(InSettings([&] {
        Fill(c.page, c.read, c.write, c.clock);
        Press("OkBtn");
      }));
      EXPECT_EQ(form->SelDevice.PageSize, c.pageSize);
      EXPECT_EQ(form->SelDevice.ReadSize, c.readSize);
      EXPECT_EQ(form->SelDevice.WriteTime, c.writeTime);
      EXPECT_EQ(form->SelDevice.MaxClock, c.maxClock);
      // Whatever the fields hold, the chip size in the record stays equal to the data buffer's
      // size.
      EXPECT_EQ(form->SelDevice.RomSize, form->DataBufSize);
    }
  }
}

// Keys typed into each field show which characters it keeps: "1a2-3" leaves "123", a read size
// stops at four digits, the SPI clock keeps "1.5MHz" as typed, and the I2C clock drops the letter
// from "4k00".
TEST_F(SettingTest, TheNumberFieldsTakeOnlyDigitsWhereTheBusSaysSo) {
  Start({{.id = "sim0", .spi = "25LC640A", .i2c = "24C02"}});
  struct Case {
    const char* type;
    const char* maker;
    const char* chip;
    const char* field;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"SPI", "Microchip", "25LC640A", "PageSize", "1a2-3", "123"},
      {"SPI", "Microchip", "25LC640A", "ReadSize", "123456", "1234"},
      {"SPI", "Microchip", "25LC640A", "WriteTime", "9x999", "999"},
      {"SPI", "Microchip", "25LC640A", "edMaxClock", "1.5MHz", "1.5MHz"},
      {"I2C", "Microchip", "24LC02B", "edMaxClock", "4k00", "400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.field);
    Select(c.type, c.maker, c.chip);
    ASSERT_TRUE(InSettings([&] {
      TEdit* e = Edit(c.field);
      // Cleared first so that what the field shows afterwards is only what was typed.
      e->SetText("");
      auto* line = qobject_cast<QLineEdit*>(e->Widget());
      ASSERT_NE(line, nullptr);
      // The window is made active and the line edit focused, then the test waits for the focus to
      // arrive, so the keys come in as the operator's typing would.
      QApplication::setActiveWindow(Window()->Widget());
      line->setFocus();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == line; }));
      QTest::keyClicks(line, c.typed);
      EXPECT_EQ(U8(e->Text()), c.shown);
      // Cancel closes the window so the typed text does not reach the device record.
      Press("CancelBtn");
    }));
  }
}

TEST_F(SettingTest, CancelChangesNothingAndDefaultReloadsTheDeviceFile) {
  Start({{.id = "sim0", .spi = "25LC640A", .i2c = "24C02"}});
  Select("SPI", "Microchip", "25LC640A");
  // A copy of the record as the device file gave it, for comparison after each round.
  const stDeviceList before = form->SelDevice;
  ASSERT_TRUE(InSettings([&] {
    Fill("4", "8", "99", "123");
    Press("CancelBtn");
  }));
  EXPECT_EQ(form->SelDevice.PageSize, before.PageSize);
  EXPECT_EQ(form->SelDevice.WriteTime, before.WriteTime);
  // OK with the same values does change the record, which the next opening then shows.
  ASSERT_TRUE(InSettings([&] {
    Fill("4", "8", "99", "123");
    Press("OkBtn");
  }));
  ASSERT_EQ(form->SelDevice.PageSize, 4);
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(U8(Edit("PageSize")->Text()), "4");
    // Default puts the earlier values back into the fields without closing the window; only the OK
    // that follows stores them in the record.
    Press("DefaultBtn");
    EXPECT_EQ(U8(Edit("PageSize")->Text()), std::to_string(before.PageSize));
    EXPECT_EQ(U8(Edit("WriteTime")->Text()), std::to_string(before.WriteTime));
    Press("OkBtn");
  }));
  EXPECT_EQ(form->SelDevice.PageSize, before.PageSize);
  EXPECT_EQ(form->SelDevice.ReadSize, before.ReadSize);
  EXPECT_EQ(form->SelDevice.MaxClock, before.MaxClock);

  // I2C: Default puts the address lists back, the byte itself only on OK.
  Select("I2C", "Microchip", "24LC02B");
  ASSERT_TRUE(InSettings([&] {
    // Item 6 is the one shown as "0110", as the next opening checks.
    Part<TComboBox>("DevType")->SetItemIndex(0b0110);
    Press("OkBtn");
  }));
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(U8(TMainForm::ComboSelectedText(Part<TComboBox>("DevType"))), "0110");
    // Default shows "1010" and "000" here, but Cancel drops that, so the third opening still shows
    // the "0110" stored by OK.
    Press("DefaultBtn");
    EXPECT_EQ(U8(TMainForm::ComboSelectedText(Part<TComboBox>("DevType"))), "1010");
    EXPECT_EQ(U8(TMainForm::ComboSelectedText(Part<TComboBox>("BankSel"))), "000");
    Press("CancelBtn");
  }));
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(U8(TMainForm::ComboSelectedText(Part<TComboBox>("DevType"))), "0110");
    Press("CancelBtn");
  }));
}

// A page size changed from 32 to 16 shows in the write: no single bulk transfer to the adapter
// carries more than 16 bytes, and the whole buffer still lands on the chip.
TEST_F(SettingTest, ANewPageSizeShapesTheNextWrite) {
  Start({{.id = "sim0", .spi = "25LC640A"}});
  Select("SPI", "Microchip", "25LC640A");
  ASSERT_EQ(form->SelDevice.PageSize, 32);
  ASSERT_TRUE(InSettings([&] {
    Edit("PageSize")->SetText("16");
    Press("OkBtn");
  }));
  const opstest::Bytes data = Pattern(form->DataBufSize, 7);
  SetBuffer(data);
  // The log is switched on and emptied just before the write, so only the write's traffic is
  // measured.
  sim::EnableLog("sim0");
  sim::ClearLog("sim0");
  form->WriteClick(form->tbWrite);
  std::size_t largest = 0;
  // Keeps the size of the largest bulk-out payload in the log.
  for (const sim::LogEntry& e : sim::Log("sim0"))
    if (e.kind == sim::LogEntry::Kind::BulkOut) largest = std::max(largest, e.data.size());
  EXPECT_EQ(largest, 16u);
  EXPECT_EQ(sim::ReadImage("sim0", sim::Bus::SPI), data);
}

TEST_F(SettingTest, TheI2cAddressListsMakeTheControlByteOnTheBus) {
  Start({{.id = "sim0", .i2c = "24C02"}});
  Select("I2C", "Microchip", "24LC02B");
  // "1011" and "010" followed by a zero bit make 1011 0100, the byte checked below; the default
  // "1010" with "000" would make 0xA0, which must not reach the bus.
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(U8(TMainForm::ComboSelectedText(Part<TComboBox>("DevType"))), "1010");
    Choose(Part<TComboBox>("DevType"), "1011");
    Choose(Part<TComboBox>("BankSel"), "010");
    Press("OkBtn");
  }));
  char text[64] = {};
  // The setting text is comma-separated, and its last field carries the address byte in decimal.
  GetSetting(text, sizeof text);
  EXPECT_EQ(std::string(text).substr(std::string(text).rfind(',') + 1), "180");  // 0xB4
  sim::EnableLog("sim0");
  sim::ClearLog("sim0");
  form->ReadClick(form->tbRead);
  // All bytes sent to the adapter during the read, in order.
  const opstest::Bytes out = sim::BulkOutBytes(sim::Log("sim0"));
  EXPECT_NE(std::find(out.begin(), out.end(), 0xB4), out.end());
  EXPECT_EQ(std::find(out.begin(), out.end(), 0xA0), out.end());
}

// Adds a start on the W25Q32FV and a reader for the status bit panels.
class SpiSettingTest : public SettingTest {
 protected:
  void StartW25() {
    Start({{.id = "sim0", .spi = "W25Q32FV"}});
    Select("SPI", "Winbond", "W25Q32FV");
  }
  // Captions of Bit7 down to Bit0, so the string reads most significant bit first; status 0x1C
  // gives "00011100".
  std::string Bits() {
    std::string s;
    for (int i = 7; i >= 0; --i) s += Text(("Bit" + std::to_string(i)).c_str());
    return s;
  }
};

TEST_F(SpiSettingTest, TheStatusRegisterIsReadAtOpeningAndWrittenBitByBit) {
  StartW25();
  // Written straight into the simulated chip, so the value shown at opening can only come from
  // reading it.
  ASSERT_TRUE(sim::PokeRegisters("sim0", sim::Bus::SPI, {0x1C, 0x00}));  // BP0..BP2
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(Bits(), "00011100");
    // Reading the status at opening leaves the adapter's power off again.
    EXPECT_EQ(Powered(), "off");
    const char* names[8] = {"BUSY", "WEL", "BP0", "BP1", "BP2", "TB", "SEC", "SRP0"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Text(("BitName" + std::to_string(i)).c_str()), names[i]);
    // StatusBitMask 124: bits 2..6 are writable.
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(Part<TPanel>(("Bit" + std::to_string(i)).c_str())->Color() == clWhite, i >= 2 && i <= 6) << i;
    EXPECT_TRUE(Part("StWriteBtn")->Enabled());
    // Each click flips one writable bit: from 00011100, bits 2 and 3 go to 0 and bit 5 to 1,
    // giving 00110000.
    for (const char* bit : {"Bit2", "Bit3", "Bit5"}) Part<TPanel>(bit)->Click();
    EXPECT_EQ(Bits(), "00110000");
    sim::EnableLog("sim0");
    sim::ClearLog("sim0");
    Press("StWriteBtn");
    EXPECT_EQ(Powered(), "off");
    // The power went only after the chip said ready again: a status read
    // answering "not busy" follows the register write.
    const std::vector<sim::LogEntry> log = sim::Log("sim0");
    // Starts past the end and keeps the last bulk-out of the single byte 0x01 that the entry 0x30
    // follows; if none is found it stays at log.size() and the assertion below stops the test.
    std::size_t written = log.size();
    for (std::size_t i = 0; i + 1 < log.size(); ++i)
      if (log[i].kind == sim::LogEntry::Kind::BulkOut && log[i].data == opstest::Bytes{0x01} &&
          log[i + 1].data == opstest::Bytes{0x30})
        written = i;
    ASSERT_LT(written, log.size());
    // Looks after that point for a one-byte read with the low bit clear.
    EXPECT_TRUE(std::any_of(log.begin() + static_cast<long>(written), log.end(), [](const sim::LogEntry& e) {
      return e.kind == sim::LogEntry::Kind::BulkIn && e.data.size() == 1 && !(e.data[0] & 0x01);
    })) << sim::FormatLog(log);
    // The new value is now in the chip itself.
    EXPECT_EQ(sim::ReadRegisters("sim0", sim::Bus::SPI).at(0), 0x30);
    // Read back from the chip.
    ASSERT_TRUE(sim::PokeRegisters("sim0", sim::Bus::SPI, {0x04, 0x00}));
    Press("StReadBtn");
    EXPECT_EQ(Bits(), "00000100");
    Press("CancelBtn");
  }));
}

// Two entries are added after the Winbond file's text: TWO names only two bits, has mask 0 and
// IdLen 6; PLAIN sets ReadId and ChipErase to 0.
TEST_F(SpiSettingTest, DeviceFileNamesAndMaskShapeTheStatusGroup) {
  // The Winbond file with two parts of ours on top of its W25Q32FV.
  std::ifstream winbond(folder / "Device" / "SPI" / "Winbond.ini", std::ios::binary);
  // The whole file, read as bytes, so its CRLF lines match the added text.
  const std::string base((std::istreambuf_iterator<char>(winbond)), {});
  AddTestMaker("QELSPI.ini", "SPI",
               base + "\r\n[TWO]\r\nDefault=W25Q32FV\r\nStatusBitName=AA,BB\r\nStatusBitMask=0\r\nIdLen=6\r\n"
                      "[PLAIN]\r\nDefault=W25Q32FV\r\nReadId=0\r\nChipErase=0\r\n");
  Start({{.id = "sim0", .spi = "W25Q32FV"}});
  Select("SPI", "Test", "TWO");
  ASSERT_TRUE(InSettings([&] {
    EXPECT_EQ(Text("BitName0"), "AA");
    EXPECT_EQ(Text("BitName1"), "BB");
    // Bits with no name in the list show empty captions.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(Text(("BitName" + std::to_string(i)).c_str()), "") << i;
    EXPECT_TRUE(Part("GrpStatus")->Visible());
    EXPECT_TRUE(Part("StReadBtn")->Enabled());
    // With mask 0 no bit is writable, so Write is disabled and no panel is white, while reading
    // stays possible.
    EXPECT_FALSE(Part("StWriteBtn")->Enabled());
    for (int i = 0; i < 8; ++i) EXPECT_NE(Part<TPanel>(("Bit" + std::to_string(i)).c_str())->Color(), clWhite);
    // IdLen 6: four bytes at most.
    messages.clear();
    Press("ReadIdBtn");
    ASSERT_EQ(messages.size(), 1u);
    // Four ID bytes make "ID:", four two-digit values and three commas, 3 + 8 + 3 = 14 characters;
    // only the first three values are fixed.
    EXPECT_EQ(messages[0].substr(0, 12), "ID:EF,40,16,");
    EXPECT_EQ(messages[0].size(), 14u) << messages[0];
    Press("CancelBtn");
  }));
  Select("SPI", "Winbond", "W25Q32FV");
  ASSERT_TRUE(InSettings([&] {
    messages.clear();
    Press("ReadIdBtn");
    // The device's own entry gives three bytes.
    EXPECT_EQ(messages, std::vector<std::string>{"ID:EF,40,16"});
    Press("CancelBtn");
  }));
  Select("SPI", "Test", "PLAIN");
  ASSERT_TRUE(InSettings([&] {
    EXPECT_FALSE(Part("ReadIdBtn")->Enabled());
    EXPECT_FALSE(Part("ChipEraseBtn")->Enabled());
    Press("CancelBtn");
  }));
}

// Chip erase lasts as long as the simulated chip stays busy, with the power on and the window
// disabled meanwhile.
TEST_F(SpiSettingTest, ChipEraseWaitsForTheChipWithThePowerOn) {
  StartW25();
  // Filled with 0x5A so that the erase shows as a change to all 0xFF.
  ASSERT_TRUE(sim::FillImage("sim0", sim::Bus::SPI, 0x5A));
  bool poweredMidway = false;
  ASSERT_TRUE(InSettings([&] {
    // Seen from the message pump while the erase runs.
    When([] { return Window() && !Window()->Enabled(); }, [&] { poweredMidway = Powered() == "on"; });
    const win32::DWORD start = win32::GetTickCount();
    Press("ChipEraseBtn");
    // The DWORD difference is taken before widening, so a tick counter that wraps still gives the
    // elapsed time.
    const long long took = static_cast<long long>(win32::GetTickCount() - start);
    EXPECT_EQ(U8(Part<TStatusBar>("StatusBar")->SimpleText()), "Chip Erased.");
    EXPECT_TRUE(Window()->Enabled());
    EXPECT_GE(took, 10000);  // the chip's own erase time, not 3 s
    EXPECT_LT(took, 50000);
    Press("CancelBtn");
  }));
  EXPECT_TRUE(poweredMidway);
  // The power goes off again once the erase has finished.
  EXPECT_EQ(Powered(), "off");
  const opstest::Bytes image = sim::ReadImage("sim0", sim::Bus::SPI);
  EXPECT_TRUE(AllBytes(image, 0xFF));
}

// A chip that never leaves busy makes the erase fail at the W25Q32FV's 50 s bound, not earlier,
// with the power on until then.
TEST_F(SpiSettingTest, AStuckChipFailsTheEraseAndKeepsThePowerUntilItsBound) {
  StartW25();
  ASSERT_TRUE(InSettings([&] {
    // Set once the window is open, so only the erase meets the chip held busy.
    sim::SetChipStuckBusy("sim0", sim::Bus::SPI, true);
    const win32::DWORD start = win32::GetTickCount();
    bool poweredLate = false;
    // Just before the 50 s bound of the W25Q32FV the power is still on.
    When([&] { return static_cast<long long>(win32::GetTickCount() - start) > 49000; },
         [&] { poweredLate = Powered() == "on"; });
    Press("ChipEraseBtn");
    const long long took = static_cast<long long>(win32::GetTickCount() - start);
    EXPECT_EQ(U8(Part<TStatusBar>("StatusBar")->SimpleText()), "ChipErase Failed.");
    // The bound is reached, and the failure follows it within two seconds.
    EXPECT_GE(took, 50000);
    EXPECT_LT(took, 52000);
    EXPECT_TRUE(poweredLate);
    EXPECT_EQ(Powered(), "off");
    // Released before Cancel, so the chip is not left busy for what comes next.
    sim::SetChipStuckBusy("sim0", sim::Bus::SPI, false);
    Press("CancelBtn");
  }));
}

}  // namespace
