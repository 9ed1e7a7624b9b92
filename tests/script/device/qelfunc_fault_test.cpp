// The device library when things go wrong: absent chips, refused power,
// chips stuck busy, unplugged adapters, cancel, the one-operation-at-a-time
// interlock, and direct access on the current adapter when it is not 0.
#include "app/CancelFrm.h"
#include "tests/script/device/qelfunc_fixture.h"

using namespace qeltest;

namespace {

// Each call against an absent chip gives its own error text. Setting v to 7 first shows that
// ReadByte wrote the -1 itself and did not merely leave a value behind.
TEST_F(QelTest, FaultsOfTheChipAndTheAdapterGiveEachFunctionsText) {
  StartChip(sim::Bus::I2C, "24C256", "I2C", "Microchip", "24LC256");
  // A chip that does not answer: the variable still gets -1.
  sim::SetChipAbsent("a", sim::Bus::I2C, true);
  EXPECT_EQ(Run("v = 7"), "");
  EXPECT_EQ(Run("ReadByte(0x10, v)"), "Read Error");
  EXPECT_EQ(Var("v"), "-1");
  EXPECT_EQ(Run("ReadWord(0x10, w)"), "Read Error");
  EXPECT_EQ(Var("w"), "-1");
  EXPECT_EQ(Run("WriteByte(0x10, 1)"), "Write Error");
  EXPECT_EQ(Run("WriteWord(0x10, 1)"), "Write Error");
  EXPECT_EQ(Run("Read()"), "Read Error");
  EXPECT_EQ(Run("Write()"), "Write Error");
  EXPECT_EQ(Run("Verify()"), "Verify Error");
  EXPECT_EQ(Run("BlankCheck()"), "Blank Check Error");
  sim::SetChipAbsent("a", sim::Bus::I2C, false);

  // A refused power request: no power-off follows, the variable is untouched.
  sim::FailRequests("a", 100000);
  EXPECT_EQ(Run("PowerOn()"), "Power On Error");
  EXPECT_EQ(Run("v = 7"), "");
  EXPECT_EQ(Run("ReadByte(0, v)"), "Power On Error");
  EXPECT_EQ(Var("v"), "7");
  EXPECT_EQ(Run("WriteByte(0, 1)"), "Power On Error");
  EXPECT_EQ(Run("ReadWord(0, v)"), "Power On Error");
  EXPECT_EQ(Run("WriteWord(0, 1)"), "Power On Error");
  EXPECT_EQ(Run("SecurityControl(0, 0, v)"), "Power On Error");
  // A whole-chip Read under the same refusal still reports its own "Read Error" text, not the
  // power-on text.
  EXPECT_EQ(Run("Read()"), "Read Error");
  sim::ClearFaults("a");
  // Once the faults are cleared, the same Read succeeds, so no lasting state was left by the
  // failures.
  EXPECT_EQ(Run("Read()"), "");
}

// A control write succeeds first, so the later failures come only from the stuck-busy flag and not
// from the setup.
TEST_F(QelTest, AWriteOrSectorEraseThatLeavesTheChipBusyFails) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  EXPECT_EQ(Run("WriteByte(0x10, 0x55)"), "");
  EXPECT_EQ(Chip()[0x10], 0x55);
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);
  // A write, a word write and a sector erase all wait on the busy flag, and each reports "Write
  // Error" when it stays set.
  for (const char* call : {"WriteByte(0x20, 1)", "WriteWord(0x20, 1)", "SectorErase(0)"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(call), "Write Error");
  }
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);

  // Unplugged in the middle of a read.
  WhileHeld("a", 0, [] { sim::Unplug("a"); });
  EXPECT_EQ(Run("Read()"), "Read Error");
  // The timers are stopped before the checks so no pending callback fires later. The main window
  // must be enabled again after the failed read.
  StopTimers();
  EXPECT_TRUE(form->Enabled());
  // Plugging back in restores a working read, so the failure left no lasting state.
  ASSERT_TRUE(sim::Plug("a"));
  EXPECT_EQ(Run("Read()"), "");
}

TEST_F(QelTest, TheOptionalExportsAreNotCalledWhenThePlugInLacksThem) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  // The test only means something when the plug-in lacks the protect-register export, so it is
  // skipped otherwise.
  if (MultiSecurityControl) GTEST_SKIP() << "the plug-in has the protect-register export";
  sim::EnableLog("a");
  sim::ClearLog("a");
  EXPECT_EQ(Run("v = 3"), "");
  EXPECT_EQ(Run("SecurityControl(0,0,v)"), cQelFunc::NotSupportedErrorText);
  EXPECT_EQ(Var("v"), "3");
  // The log is cleared just before the call and must stay empty, and v keeps 3. The refusal
  // therefore comes before any power-on or variable write.
  EXPECT_TRUE(sim::Log("a").empty()) << "nothing powered";
}

TEST_F(QelTest, CancelFailsAScriptsReadAndItsChipErase) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  // Cancel is pressed from inside the read, which then fails with "Read Error".
  WhileHeld("a", 0, [this] { PressCancel(); });
  EXPECT_EQ(Run("Read()"), "Read Error");
  StopTimers();
  EXPECT_TRUE(form->Enabled());

  // The erase runs like the read: main window locked, cancel window up,
  // nothing in the script window's status panel.
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);
  bool locked = false, cancelShown = false;
  std::string status = "-";
  // The callback fires once the window is locked and busy. It records the lock, the cancel window
  // and the status panel, then cancels the stuck-busy erase.
  When([this] { return !form->Enabled() && form->OperationBusy(); },
       [&] {
         locked = true;
         cancelShown = CancelForm->Visible();
         status = ScriptStatus();
         PressCancel();
       });
  const std::int64_t start = win32::clock::NowMs();
  EXPECT_EQ(Run("ChipErase()"), "Write Error");
  StopTimers();
  // A busy chip never finishes an erase. Ending in under 5000 ms shows that the cancel stopped the
  // wait.
  EXPECT_LT(win32::clock::NowMs() - start, 5000) << "the cancel ended it";
  EXPECT_TRUE(locked);
  EXPECT_TRUE(cancelShown);
  EXPECT_EQ(status, "");
  EXPECT_TRUE(form->Enabled());
  EXPECT_FALSE(CancelForm->Visible());
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
  // With the busy flag cleared, the same ChipErase succeeds and leaves every byte at 0xFF.
  EXPECT_EQ(Run("ChipErase()"), "");
  EXPECT_TRUE(AllBytes(Chip(), 0xFF));
}

TEST_F(QelTest, WhileAChipEraseRunsEveryFunctionButBeepAndAboutIsRefused) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  const Bytes buffer = Pattern(form->DataBufSize, 23);
  SetBuffer(buffer);
  // The stuck-busy flag keeps the menu erase running, so every call below is made while it is in
  // progress.
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);  // a slow erase
  sim::EnableLog("a");
  const char* calls[] = {
      "SelectDLL(\"I2C\")",     "SelectInterface(\"Qel-20\")", "SelectMaker(\"Microchip\")",
      "SelectDevice(\"W25Q16JV\")", "DeviceSetting(\"1,1,1\")", "PowerOn()", "PowerOff()", "SetLED(3)",
      "DataMode(1)",            "WriteControl(1)",  "Read()",   "Write()",  "Verify()", "Program()",
      "BlankCheck()",           "ReadByte(0, v)",   "WriteByte(0, 1)", "ReadWord(0, v)", "WriteWord(0, 1)",
      "GangWrite()",            "GangVerify()",     "GangProgram()", "SecurityControl(0, 0, v)", "ChipErase()",
      "SectorErase(0)",         "ReadId(\"v\")",    "GangErase()", "Fill(0, 16, 0)", "MemClear()",
      "MemReadByte(0, v)",      "MemWriteByte(0, 1)", "MemReadWord(0, v)", "MemWriteWord(0, 1)",
      "PrintPreview()",         "PrintData()",      "PrintSetting()", "Setting()", "OpenGangProgram()",
      "SerialSetting()",        "ProgramSetting()", "ProgramSetting(1,0,0,1,0,1,0,0)", "Load(\"x.bin\")",
      "Save(\"x.bin\")"};
  std::vector<std::string> wrong;
  bool inside = false, logSame = false, lineRefused = false;
  const auto module = form->hDll;
  When([this] { return form->OperationBusy() && !form->Enabled(); },
       [&] {
         inside = true;
         const std::size_t log = sim::Log("a").size();
         // A plain assignment still works during the erase. Only the device library's calls are
         // refused.
         EXPECT_EQ(Run("v = 5"), "");
         for (const char* call : calls)
           if (Run(call) != cQelFunc::BusyErrorText) wrong.push_back(call);
         // The log length is taken before the calls and compared after them. Any refused call that
         // still reached the adapter would change it.
         logSame = sim::Log("a").size() == log;
         // The window's own immediate line does not even reach the engine.
         ScrForm->Dout->Lines()->Clear();
         ScrForm->Dout->Lines()->Add("MemClear()");
         char enter = '\r';
         TheScrEng.Equation.ErrorText.clear();
         // Enter on the immediate line with MemClear(). If the engine ran it, the busy error text
         // would be set. An empty error text shows that the line never got to the engine.
         ScrForm->DoutKeyPress(ScrForm->Dout, enter);
         lineRefused = TheScrEng.GetErrorText().empty();
         PressCancel();
       });
  // The erase is started through the menu handler, not a script, so the script calls inside the
  // callback meet an operation that is already running.
  form->mnClearDeviceClick(form->tbChipErase);
  StopTimers();
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
  ASSERT_TRUE(inside);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " accepted, the first: " << (wrong.empty() ? "" : wrong[0]);
  EXPECT_TRUE(logSame) << "nothing reached the adapter";
  EXPECT_TRUE(lineRefused);
  // Each check below matches one refused call. The buffer is unchanged despite MemClear, Fill and
  // Load. v stays 5 despite ReadByte. The module and selection are unchanged despite SelectDLL and
  // SelectDevice. No x.bin exists despite Save.
  EXPECT_EQ(Buffer(), buffer);
  EXPECT_EQ(Var("v"), "5");
  EXPECT_EQ(form->hDll, module);
  EXPECT_EQ(win32::AnsiToUtf8(form->CurDevice), "W25Q80DV");
  EXPECT_EQ(win32::AnsiToUtf8(form->cbInterface->Text()), "SPI");
  EXPECT_FALSE(std::filesystem::exists(folder / "x.bin"));
  EXPECT_FALSE(form->OperationBusy());
  // Idle again, the same calls act.
  EXPECT_EQ(Run("MemClear()"), "");
  EXPECT_TRUE(AllBytes(Buffer(), 0xFF));
}

TEST_F(QelTest, DirectAccessReachesOnlyTheCurrentAdaptersChip) {
  // Two adapters carry the same flash. The nickname selects the second, which makes the current
  // adapter 1.
  Start({{.id = "a", .spi = "W25Q80DV"}, {.id = "b", .spi = "W25Q80DV", .nickname = "BENCH"}});
  Select("SPI", "Winbond", "W25Q80DV");
  Choose(form->cbNickName, "BENCH");
  ASSERT_EQ(form->CurAdapter, 1);
  bus_ = sim::Bus::SPI;
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, Bytes(0x2000, 0x11)));
  ASSERT_TRUE(sim::PokeImage("b", sim::Bus::SPI, 0, Bytes(0x2000, 0x22)));
  const Bytes chipA = Chip("a");
  sim::EnableLog("a");
  sim::ClearLog("a");
  sim::EnableLog("b");
  sim::ClearLog("b");
  EXPECT_EQ(Run("ReadByte(0x10, v)"), "");
  // Adapter b's image is filled with 0x22, so the byte is 34 and the word is 0x2222. Adapter a's
  // 0x11 would show up here if it had been used.
  EXPECT_EQ(Var("v"), "34");
  EXPECT_EQ(Run("ReadWord(0x10, w)"), "");
  EXPECT_EQ(Var("w"), std::to_string(0x2222));
  // The sector erase sets 0x1000..0x1FFF on b to 0xFF. The writes then put 0x5A at 0x1000 and
  // 0x1234 low byte first at 0x1002..0x1003, which builds the expected image below.
  EXPECT_EQ(Run("SectorErase(0x1000)"), "");
  EXPECT_EQ(Run("WriteByte(0x1000, 0x5A)"), "");
  EXPECT_EQ(Run("WriteWord(0x1002, 0x1234)"), "");
  EXPECT_EQ(Run("ReadId(\"id\")"), "");
  EXPECT_EQ(std::stoi(Var("id")) & 0xFF, 0xEF);
  // Adapter a's log stays empty and its image is unchanged, so no direct access went to adapter 0.
  EXPECT_TRUE(sim::Log("a").empty()) << "adapter 0 was never asked";
  EXPECT_FALSE(sim::Log("b").empty());
  EXPECT_EQ(Chip("a"), chipA);
  Bytes expect(0x2000, 0x22);
  std::fill(expect.begin() + 0x1000, expect.end(), 0xFF);
  expect[0x1000] = 0x5A;
  expect[0x1002] = 0x34;
  expect[0x1003] = 0x12;
  EXPECT_EQ(sim::ReadImage("b", sim::Bus::SPI, 0, 0x2000), expect);
}

}  // namespace
