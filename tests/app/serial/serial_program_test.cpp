// Serial numbers in the main window's Program on a simulated adapter, and
// the window's own Write button on the edit buffer.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CancelFrm.h"
#include "app/SerialConfFrm.h"
#include "tests/app/serial/serial_fixture.h"

using namespace serialtest;
using opstest::Bytes;

namespace {

// Runs the main window's Program on a simulated adapter with the serial-number step on. Begin
// starts one adapter with an SPI or a Microwire chip and fills the edit buffer with a pattern. It
// then sets a four-byte little-endian number, 41, at start address 0x10, and ticks only the
// serial-number, erase, write and verify steps. SerialProgramWords uses the Microwire chip
// instead. The checks compare the chip image, the edit buffer, the StartNo edit and the stored
// counter against With(n, at), which is the pattern with n placed little-endian at byte offset at.
class SerialProgram : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    Begin(sim::Bus::SPI);
  }
  // One adapter with an SPI EEPROM, or a Microwire one for word cells.
  void Begin(sim::Bus bus) {
    bus_ = bus;
    if (bus == sim::Bus::SPI) {
      Start({{.id = "a", .spi = "25LC640A"}});
      Select("SPI", "Microchip", "25LC640A");
    } else {
      Start({{.id = "a", .mcw = "93C66"}});
      Select("MCW", "Microchip", "93LC66C");
    }
    size = form->DataBufSize;
    data = Pattern(size, 31);
    SetBuffer(data);
    // A four-byte little-endian number.
    Set({0, 0, 2, 0, 0}, "000041", "10");
    Steps({ProgSetForm->chSerialNo, ProgSetForm->chErase, ProgSetForm->chWrite, ProgSetForm->chVerify});
  }
  // Every step box is unchecked first, so only the listed steps run, and Inteval is set to 0.
  static void Steps(std::initializer_list<TCheckBox*> on) {
    for (TCheckBox* box : {ProgSetForm->chSerialNo, ProgSetForm->chErase, ProgSetForm->chBlankCheck,
                           ProgSetForm->chWrite, ProgSetForm->chDataSkip, ProgSetForm->chVerify})
      box->SetChecked(false);
    for (TCheckBox* box : on) box->SetChecked(true);
    ProgSetForm->Inteval->SetPosition(0);
  }
  Bytes Chip() const { return sim::ReadImage("a", bus_); }
  // data with the number n at byte offset at.
  Bytes With(std::uint32_t n, int at) const {
    Bytes b = data;
    // Byte i takes bits 8i to 8i+7: 41 at 0x10 puts 0x29 at 0x10 and zeros at 0x11 to 0x13.
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return b;
  }
  void Program() {
    // confirmShown becomes true only if the confirmation window shows during Program.
    When([] { return SerialConfForm->Visible(); }, [this] { confirmShown = true; });
    form->ProgramClick(form->tbProgram);
  }

  int size = 0;
  Bytes data;
  bool confirmShown = false;

 private:
  sim::Bus bus_ = sim::Bus::SPI;
};

class SerialProgramWords : public SerialProgram {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    Begin(sim::Bus::MCW);
  }
};

TEST_F(SerialProgram, EachProgramPlacesTheNextNumberAtTheStartAddress) {
  ASSERT_TRUE(Serial()->chConfirm->Checked());
  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), With(41, 0x10));
  EXPECT_EQ(Buffer(), With(41, 0x10)) << "the number stays in the edit buffer; nothing else changed";
  EXPECT_EQ(StartNoText(), "000042");
  EXPECT_EQ(StoredStartNo(), 42);

  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), With(42, 0x10));
  EXPECT_EQ(StoredStartNo(), 43);

  EXPECT_FALSE(confirmShown) << "nothing asks before a number is placed";
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SerialProgramWords, InWordModeTheStartAddressCountsWords) {
  // Choosing the second data mode puts the main window in word mode, so start address 0x10 counts
  // words and the number lands at byte 0x20.
  Choose(form->cbDataMode, form->cbDataMode->Items()->Get(1));
  ASSERT_TRUE(form->WordMode());
  SetBuffer(data);
  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]) << "written and verified";
  EXPECT_EQ(Buffer(), With(41, 0x20));
  SetBuffer(Bytes(static_cast<std::size_t>(size), 0x00));
  // Reading into a zeroed buffer shows what the chip itself holds.
  form->ReadClick(form->tbRead);
  EXPECT_EQ(Buffer(), With(41, 0x20)) << "what the chip holds";
  EXPECT_EQ(StoredStartNo(), 42);
}

TEST_F(SerialProgram, ANumberThatDoesNotFitFailsProgramBeforeTheChipIsTouched) {
  const Bytes image = Pattern(size, 32);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  // At size - 3, the four-byte field would pass the end by one byte, so Program fails with
  // ResultReportText(8) before erasing.
  Serial()->StartAdr->SetText(Format("%X", size - 3));  // four bytes from three before the end
  Program();
  EXPECT_EQ(Status(), ResultReportText(8));
  EXPECT_EQ(Chip(), image) << "neither erased nor written";
  EXPECT_EQ(Buffer(), data);
  EXPECT_EQ(StartNoText(), "000041");
  EXPECT_EQ(StoredStartNo(), -1) << "no count-up stored";

  // One byte less and it fits exactly.
  Serial()->StartAdr->SetText(Format("%X", size - 4));
  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), With(41, size - 4));
  EXPECT_EQ(StoredStartNo(), 42);
}

TEST_F(SerialProgram, ANumberPastItsFieldFailsProgramBeforeTheChipIsTouched) {
  const Bytes image = Pattern(size, 34);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  struct Case {
    const char* what;
    Settings field;
    const char* past;  // one past the field's range
  } const cases[] = {{"two binary bytes", {0, 0, 1, 0, 0}, "65536"},
                     {"four decimal digits", {1, 1, 2, 0, 0}, "10000"},
                     {"two BCD bytes", {0, 1, 1, 0, 0}, "10000"}};
  // Each field gets the first value past its range at the same address; each one fails the same
  // way and leaves the chip, buffer and counter alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(c.field, c.past, "10");
    Program();
    EXPECT_EQ(Status(), ResultReportText(8));
    EXPECT_EQ(Chip(), image) << "neither erased nor written";
    EXPECT_EQ(Buffer(), data);
    EXPECT_EQ(StoredStartNo(), -1) << "no count-up stored";
  }
}

TEST_F(SerialProgram, ACountUpThatCannotBeStoredFailsProgramAndTheNumberIsNotLost) {
  const Bytes image = Pattern(size, 33);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  const std::string ini = win32::AnsiToUtf8(IniPath());
  std::filesystem::rename(ini, ini + ".away");
  std::filesystem::create_directory(ini);  // refuses every write, also to a superuser
  Program();
  std::filesystem::remove(ini);
  std::filesystem::rename(ini + ".away", ini);
  EXPECT_EQ(Status(), ResultReportText(8));
  EXPECT_EQ(Chip(), image) << "the chip is not touched";
  // The counter stays at 41, so the next Program sends 41 again.
  EXPECT_EQ(StartNoText(), "000041");

  // Once the file takes the count-up again, the same number goes out.
  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), With(41, 0x10));
  EXPECT_EQ(StoredStartNo(), 42);
}

TEST_F(SerialProgram, ANumberPlacedForAChipThatFailsStaysUsed) {
  // The chip stays busy, so Program fails after the number was placed and counted; 42 is stored
  // and the next Program uses 42.
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);
  Program();
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
  EXPECT_NE(Status(), ErrorNameTable[0]);
  EXPECT_EQ(StoredStartNo(), 42);
  Program();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), With(42, 0x10));
}

TEST_F(SerialProgram, TheWriteButtonPlacesTheNumberInTheEditBufferAndCountsUp) {
  Serial()->WriteBtn->Click();
  EXPECT_EQ(Buffer(), With(41, 0x10));
  EXPECT_EQ(StoredStartNo(), 42);
  // Status panel 4 showing the Checksum16 of the new buffer shows the grid was redrawn.
  EXPECT_EQ(form->StatusBar->Panels()->Items(4)->Text(),
            Format("%04X", TMainForm::Checksum16(form->DataBuf.get(), size)))
      << "the grid was redrawn";

  // While an operation waits, the button does nothing.
  {
    // While busy exists, the window's Write is ignored; it ends with the scope.
    TMainForm::OperationWait busy(form);
    Serial()->WriteBtn->Click();
  }
  EXPECT_EQ(Buffer(), With(41, 0x10));
  EXPECT_EQ(StoredStartNo(), 42);

  // A number that does not fit is said so, and nothing changes.
  Serial()->StartAdr->SetText(Format("%X", size));
  Serial()->WriteBtn->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ResultReportText(8));
  EXPECT_EQ(Buffer(), With(41, 0x10));
  EXPECT_EQ(StartNoText(), "000042");
  EXPECT_EQ(StoredStartNo(), 42);
}

}  // namespace
