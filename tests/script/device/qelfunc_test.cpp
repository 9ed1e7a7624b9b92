// The device library's functions and what each does to the chip, the edit
// buffer, the selection and the script window.
#include <filesystem>
#include <fstream>

#include "app/InfoFrm.h"
#include "app/MWriteFrm.h"
#include "app/ProgSetFrm.h"

#include "tests/script/device/qelfunc_fixture.h"

using namespace qeltest;

namespace {

// Converts the engine's ANSI strings to UTF-8 so they can be compared with the literals in the
// tests.
std::string U(const AnsiString& s) { return win32::AnsiToUtf8(s); }

TEST_F(QelTest, WithoutAPlugInTheGuardedFunctionsDoNothingAndSelectDllLoadsOne) {
  // Removing the plug-in file makes the start leave no plug-in bound, which the assert checks.
  std::filesystem::remove(folder / "QELSPI.so");
  Start({{.id = "a", .spi = "25LC640A", .i2c = "24C256"}});
  ASSERT_FALSE(form->PluginBound());
  sim::EnableLog("a");
  sim::ClearLog("a");
  const char* guarded[] = {"SelectInterface(\"Qel-20\")", "SelectMaker(\"Microchip\")", "SelectDevice(\"25LC640A\")",
                           "DeviceSetting(\"1,2,3\")",  "PowerOn()",  "PowerOff()",  "SetLED(1)",  "DataMode(0)",
                           "WriteControl(1)",  "Read()",  "Write()",  "Verify()",  "Program()",  "BlankCheck()",
                           "ReadByte(0, v)",  "WriteByte(0, 1)",  "ReadWord(0, v)",  "WriteWord(0, 1)"};
  for (const char* call : guarded) {
    SCOPED_TRACE(call);
    // Without a plug-in, each guarded call evaluates to an unquoted empty result, while @LastError
    // holds the quoted error.
    EXPECT_EQ(Eval(call), "") << "an empty result";
    EXPECT_EQ(Var("@LastError"), "\"NO DLL ERROR!\"");
  }
  // The optional exports are not called either.
  for (const char* call : {"SecurityControl(0, 0, v)", "SectorErase(0)", "ReadId(\"v\")"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(call), "NO DLL ERROR!");
  }
  EXPECT_TRUE(sim::Log("a").empty()) << "nothing reached the adapter";

  // A prefix is no match; case is ignored.
  EXPECT_EQ(Run("SelectDLL(\"I2\")"), "Select Interface Error");
  EXPECT_FALSE(form->PluginBound());
  EXPECT_EQ(Eval("SelectDLL(\"i2c\")"), "\"\"");
  EXPECT_TRUE(form->PluginBound());
  EXPECT_EQ(U(form->cbInterface->Text()), "I2C");
  // A maker given as a prefix fails with the "Select Device Error" text. The same name with
  // different case succeeds.
  EXPECT_EQ(Run("SelectMaker(\"Micro\")"), "Select Device Error");
  EXPECT_EQ(Run("SelectMaker(\"microchip\")"), "");
  EXPECT_EQ(Run("SelectDevice(\"24lc256\")"), "");
  EXPECT_EQ(U(form->CurDevice), "24LC256");
  // Selecting 24LC256 sizes the buffer to 32768 bytes. A failed SelectDevice afterwards keeps that
  // device.
  EXPECT_EQ(form->DataBufSize, 32768);
  EXPECT_EQ(Run("SelectDevice(\"nosuch\")"), "Select Device Error");
  EXPECT_EQ(U(form->CurDevice), "24LC256");
  EXPECT_EQ(Run("SelectInterface(\"nosuch\")"), "Select Interface Error");
}

TEST_F(QelTest, OperationsReachTheChipAndTheBufferAsTheTableSays) {
  StartChip(sim::Bus::SPI, "25LC640A", "SPI", "Microchip", "25LC640A");
  const int size = form->DataBufSize;
  const Bytes image = Pattern(size, 21);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));

  // Status panel 0 of the script window while the read runs, empty after.
  std::string during;
  // The status is captured from inside the read. It must show the read text then and be empty
  // after the read ends.
  WhileHeld("a", 0, [&] { during = ScriptStatus(); });
  EXPECT_EQ(Eval("Read()"), "\"\"");
  StopTimers();
  EXPECT_EQ(during, U(SF_stm_DvcRead));
  EXPECT_EQ(ScriptStatus(), "");
  EXPECT_EQ(Buffer(), image);
  EXPECT_TRUE(form->Enabled());

  // A range reads only that range; size 0 is the whole chip.
  SetBuffer(Bytes(size, 0));
  // On a zeroed buffer, only bytes 0x100..0x13F receive the image.
  EXPECT_EQ(Run("Read(0x100, 0x40)"), "");
  Bytes expect(size, 0);
  std::copy(image.begin() + 0x100, image.begin() + 0x140, expect.begin() + 0x100);
  EXPECT_EQ(Buffer(), expect);
  // Size 0 reads the whole chip: even bytes below the start 0x100 come back, so the buffer equals
  // the full image.
  EXPECT_EQ(Run("Read(0x100, 0)"), "");
  EXPECT_EQ(Buffer(), image);

  // Write of a range, then the range compare and the whole-chip verify.
  Bytes data = image;
  // 32 bytes at 0x200 are inverted, but only 16 are written. Verify of 16 passes, while 32 and the
  // whole chip fail on 0x210..0x21F.
  for (int i = 0x200; i < 0x220; ++i) data[i] = static_cast<std::uint8_t>(~data[i]);
  SetBuffer(data);
  EXPECT_EQ(Run("Write(0x200, 0x10)"), "");
  Bytes chip = image;
  std::copy(data.begin() + 0x200, data.begin() + 0x210, chip.begin() + 0x200);
  EXPECT_EQ(Chip(), chip);
  EXPECT_EQ(Run("Verify(0x200, 16)"), "");
  EXPECT_EQ(Run("Verify(0x200, 32)"), "Verify Error");
  EXPECT_EQ(Run("Verify()"), "Verify Error");
  EXPECT_EQ(Run("Write()"), "");
  EXPECT_EQ(Chip(), data);
  EXPECT_EQ(Run("Verify()"), "");
  // The chip now holds written data, so the blank check fails and @LastError keeps its text.
  EXPECT_EQ(Run("BlankCheck()"), "Blank Check Error");
  EXPECT_EQ(Var("@LastError"), "\"Blank Check Error\"");

  // Single bytes and words, on the chip and in the buffer.
  EXPECT_EQ(Run("ReadByte(0x12, b)"), "");
  EXPECT_EQ(Var("b"), std::to_string(data[0x12]));
  EXPECT_EQ(Run("ReadWord(0x20, w)"), "");
  EXPECT_EQ(Var("w"), std::to_string(data[0x20] | data[0x21] << 8));
  // Only the low byte of 0x15A reaches the chip, so 0x5A is expected at 0x30. The word 0x1234 is
  // stored as 0x34 at 0x40 and 0x12 at 0x41.
  EXPECT_EQ(Run("WriteByte(0x30, 0x15A)"), "");
  EXPECT_EQ(Run("WriteWord(0x40, 0x1234)"), "");
  chip = data;
  chip[0x30] = 0x5A;
  chip[0x40] = 0x34;
  chip[0x41] = 0x12;
  EXPECT_EQ(Chip(), chip);

  // Buffer: Fill cut at the end, words low byte first, reads outside -1.
  SetBuffer(Bytes(size, 0));
  // On this 0x2000-byte buffer, the fill is cut to the last 16 bytes, with the low byte 0xAA. The
  // next three fills start past the end or before 0, or have length 0, and change nothing.
  EXPECT_EQ(Run("Fill(0x1FF0, 0x100, 0x1AA)"), "");
  EXPECT_EQ(Run("Fill(0x1FF8, 0x7FFFFFFF, 0x1AA)"), "") << "the end past 32 bits";
  EXPECT_EQ(Run("Fill(0x2000, 4, 1)"), "");
  EXPECT_EQ(Run("Fill(-1, 4, 1)"), "");
  EXPECT_EQ(Run("Fill(0, 0, 1)"), "");
  // Word addresses are doubled: word 1 sets bytes 2 and 3, and word 0xFFF sets bytes 0x1FFE and
  // 0x1FFF. Word 0x1000 would start at byte 0x2000, past the end, so it writes nothing.
  EXPECT_EQ(Run("MemWriteWord(1, 0x1234)"), "");
  EXPECT_EQ(Run("MemWriteWord(0xFFF, 0xBEEF)"), "");
  EXPECT_EQ(Run("MemWriteWord(0x1000, 0x1111)"), "");
  EXPECT_EQ(Run("MemWriteWord(0x7FFFFFFF, 0x1111)"), "") << "2 x address past 32 bits";
  EXPECT_EQ(Run("MemWriteWord(-2147483647, 0x5555)"), "") << "2 x address wraps to 2 in 32 bits";
  EXPECT_EQ(Run("MemWriteByte(5, 0x177)"), "");
  EXPECT_EQ(Run("MemWriteByte(0x2000, 1)"), "");
  expect = Bytes(size, 0);
  std::fill(expect.end() - 16, expect.end(), 0xAA);
  expect[2] = 0x34;
  expect[3] = 0x12;
  expect[0x1FFE] = 0xEF;
  expect[0x1FFF] = 0xBE;
  expect[5] = 0x77;
  EXPECT_EQ(Buffer(), expect);
  struct Read {
    const char* call;
    const char* value;
  } const reads[] = {{"MemReadByte(5, r)", "119"},        {"MemReadByte(0x1FFF, r)", "190"},
                     {"MemReadByte(0x2000, r)", "-1"},    {"MemReadByte(-1, r)", "-1"},
                     {"MemReadWord(1, r)", "4660"},       {"MemReadWord(0xFFF, r)", "48879"},
                     {"MemReadWord(0x1000, r)", "-1"},    {"MemReadWord(0x7FFFFFFF, r)", "-1"},
                     {"MemReadWord(-1, r)", "-1"},        {"MemReadWord(-2147483647, r)", "-1"}};
  // The reads trace back to the expected image. Byte 5 gives 0x77 = 119, byte 0x1FFF gives 0xBE =
  // 190, word 1 gives 0x1234 = 4660 and word 0xFFF gives 0xBEEF = 48879. Every address outside the
  // buffer gives -1.
  for (const Read& k : reads) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(Run(k.call), "");
    EXPECT_EQ(Var("r"), k.value);
  }
  // "5x" is not a variable name, so the read fails as a statement error.
  EXPECT_EQ(Run("MemReadByte(0, 5x)"), "Statement Error");
  EXPECT_EQ(Run("MemClear()"), "");
  EXPECT_TRUE(AllBytes(Buffer(), 0xFF));

  // A successful call used as a value leaves the quoted empty text.
  EXPECT_EQ(Run("x = PowerOn()"), "");
  EXPECT_EQ(Var("x"), "\"\"");
  EXPECT_EQ(Run("PowerOff()"), "");
}

TEST_F(QelTest, ArgumentChecksFailBeforeAnythingIsPowered) {
  StartChip(sim::Bus::SPI, "25LC640A", "SPI", "Microchip", "25LC640A");
  sim::EnableLog("a");
  sim::ClearLog("a");
  struct Case {
    const char* call;
    const char* error;
  } const cases[] = {
      {"ReadByte(0, 5x)", "Statement Error"},       {"ReadWord(0, 0)", "Statement Error"},
      {"ReadId(\"1a\")", "Statement Error"},
      {"SetLED(4)", "Statement Error"},             {"SetLED(-1)", "Statement Error"},
      {"DataMode(2)", "Statement Error"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(Run(k.call), k.error);
  }
  EXPECT_TRUE(sim::Log("a").empty()) << sim::FormatLog(sim::Log("a"));
  // The rejected DataMode(2) leaves the combo box at word-free mode 0.
  EXPECT_EQ(form->cbDataMode->ItemIndex(), 0);
}

TEST_F(QelTest, InWordModeARangeMustHoldWholeWords) {
  // As in the range-access window; nothing is sent otherwise.
  StartChip(sim::Bus::MCW, "93C46", "MCW", "Microchip", "93LC46C");
  sim::EnableLog("a");
  struct Case {
    const char* call;
    const char* error;
  };
  EXPECT_EQ(Run("DataMode(1)"), "");
  ASSERT_EQ(form->cbDataMode->ItemIndex(), 1);
  const Bytes before = Buffer();
  const Bytes chip = Chip();
  sim::ClearLog("a");
  // Each range has an odd start or an odd length, so it fails before anything is powered and the
  // buffer stays as it was.
  const Case ranges[] = {{"Read(1, 4)", "Read Error"},   {"Read(2, 3)", "Read Error"},
                         {"Write(3, 2)", "Write Error"}, {"Verify(0, 1)", "Verify Error"}};
  for (const Case& k : ranges) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(Run(k.call), k.error);
  }
  EXPECT_TRUE(sim::Log("a").empty()) << "nothing powered";
  EXPECT_EQ(Buffer(), before);
  // An even start with an even length passes. The read leaves the chip unchanged.
  EXPECT_EQ(Run("Read(2, 4)"), "");
  EXPECT_EQ(Chip(), chip);
}

TEST_F(QelTest, DataModeOnAChipWithAFixedModeChangesNothingAndBeepsAreMapped) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");  // DevMode 1
  const int mode = form->cbDataMode->ItemIndex();
  // The argument is the opposite of the current mode, yet the combo box keeps that mode.
  EXPECT_EQ(Run("DataMode(1 - " + std::to_string(mode) + ")"), "");
  EXPECT_EQ(form->cbDataMode->ItemIndex(), mode);

  opstest::Beeps().clear();
  // Each Beep argument maps to one value in the list. The out-of-range 7 gives the last one.
  for (const char* call : {"Beep(0)", "Beep(1)", "Beep(2)", "Beep(3)", "Beep(7)"}) EXPECT_EQ(Run(call), "");
  EXPECT_EQ(opstest::Beeps(), (std::vector<win32::UINT>{0, 0x10, 0x30, 0x40, 0xFFFFFFFF}));
}

TEST_F(QelTest, SectorEraseAndReadIdOnTheFlash) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, Pattern(0x3000, 22)));
  const Bytes before = Chip();
  EXPECT_EQ(Run("SectorErase(0x1000)"), "");
  Bytes expect = before;
  // Only the 4096-byte sector at 0x1000 becomes 0xFF. The rest of the 0x3000-byte pattern stays as
  // it was.
  std::fill(expect.begin() + 0x1000, expect.begin() + 0x2000, 0xFF);
  EXPECT_EQ(Chip(), expect);
  EXPECT_EQ(Run("ReadId(\"id\")"), "");
  const std::string id = Var("id");
  // JEDEC ID EF 40 14, little-endian into the variable, the fourth byte 0.
  EXPECT_EQ(std::stoi(id) & 0xFFFF, 0x40EF);
  EXPECT_EQ(std::stoi(id) >> 24, 0);
}

TEST_F(QelTest, ProgramLedFilesSettingsAndWindows) {
  StartChip(sim::Bus::SPI, "25LC640A", "SPI", "Microchip", "25LC640A");
  const int size = form->DataBufSize;

  // The program sequence: the steps as a list, then Program writes and verifies.
  EXPECT_EQ(Run("ProgramSetting(0,0,0,1,0,1,0,0)"), "");
  // The arguments are 1 only in the 4th and 6th places, so only steps 4 and 6 end up enabled.
  for (int step : {1, 2, 3, 5}) EXPECT_FALSE(ProgSetForm->IsStepEnabled(step)) << step;
  EXPECT_TRUE(ProgSetForm->IsStepEnabled(4));
  EXPECT_TRUE(ProgSetForm->IsStepEnabled(6));
  ProgSetForm->Inteval->SetPosition(0);
  const Bytes data = Pattern(size, 24);
  SetBuffer(data);
  std::string during;
  WhileHeld("a", 0, [&] { during = ScriptStatus(); });
  EXPECT_EQ(Run("Program()"), "");
  StopTimers();
  EXPECT_EQ(during, U(SF_stm_DvcPrgm));
  EXPECT_EQ(Chip(), data);

  // The LED goes to adapter 0.
  auto led = [] {
    sim::AdapterState state;
    // Returns -1 when the adapter's state cannot be read, so a failed query cannot pass as LED 0.
    return sim::GetState("a", &state) ? state.led : -1;
  };
  EXPECT_EQ(Run("SetLED(0)"), "");
  EXPECT_EQ(led(), 0);
  EXPECT_EQ(Run("SetLED(1)"), "");
  // SetLED(1) is checked only as a nonzero LED state, not as an exact value.
  EXPECT_GT(led(), 0);

  // Data files: the path as the argument's text; no argument, no file.
  const std::string path = (folder / "d.bin").string();
  EXPECT_EQ(Run("Save(\"" + path + "\")"), "");
  ASSERT_TRUE(std::filesystem::exists(path));
  SetBuffer(Bytes(size, 0));
  EXPECT_EQ(Run("Load(\"" + path + "\")"), "");
  EXPECT_EQ(Buffer(), data);
  // Without an argument, Load and Save give an unquoted empty result instead of the quoted success
  // text.
  EXPECT_EQ(Eval("Load()"), "");
  EXPECT_EQ(Eval("Save()"), "");

  // The gang window opens (and stays open for its own buttons).
  EXPECT_EQ(Run("OpenGangProgram()"), "");
  EXPECT_TRUE(MWriteForm->Visible());
  MWriteForm->Hide();
  // GangVerify also shows the gang window, like OpenGangProgram.
  EXPECT_EQ(Run("GangVerify()"), "");
  EXPECT_TRUE(MWriteForm->Visible());
  MWriteForm->Hide();

  // The about box is modal: it is up while the call runs.
  bool aboutShown = false;
  // The callback closes the about box once it shows. Without that, the modal call would not
  // return.
  When([] { return InfoForm->Visible(); },
       [&] {
         aboutShown = true;
         InfoForm->Close();
       });
  EXPECT_EQ(Run("About()"), "");
  StopTimers();
  EXPECT_TRUE(aboutShown);

  // Whichever library serves it, ClearVariable leaves no variable.
  EXPECT_EQ(Run("keep = 5"), "");
  Run("ClearVariable()");
  EXPECT_LT(TheScrEng.Equation.Vars.IndexOf("keep"), 0);
}

}  // namespace
