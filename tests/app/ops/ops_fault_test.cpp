// The device operations when things go wrong: cancel, a failed power-on,
// chips that fail a write, read back wrong bits or stay busy, the fast-write
// adapter error, an adapter unplugged in the middle, and the one-operation-
// at-a-time interlock.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/MWriteFrm.h"
#include "app/MsgFrm.h"
#include "tests/app/ops/ops_fixture.h"

using namespace opstest;

namespace {

constexpr win32::UINT kCompletionBeep = 0x40;  // SelectCmpSound item 3
constexpr win32::UINT kErrorBeep = 0x30;       // SelectErrSound item 2
constexpr int kBulkOut = 0x01, kBulkIn = 0x82;  // the adapter's data endpoints

class FaultTest : public OpsTest {
 protected:
  // One adapter with the chip on its bus, selected.
  void StartChip(sim::Bus bus, const char* simChip, const char* type, const char* maker, const char* chip,
                 int firmware = sim::kDefaultFirmware) {
    sim::AdapterSpec spec;
    spec.id = "a";
    spec.firmware = firmware;
    (bus == sim::Bus::SPI ? spec.spi : bus == sim::Bus::I2C ? spec.i2c : spec.mcw) = simChip;
    bus_ = bus;
    Start({spec});
    Select(type, maker, chip);
    // Sounds on, each its own.
    ProgSetForm->chCompSound->SetChecked(true);
    ProgSetForm->SelectCmpSound->SetItemIndex(3);
    ProgSetForm->chErrorSound->SetChecked(true);
    ProgSetForm->SelectErrSound->SetItemIndex(2);
    Beeps().clear();
  }
  Bytes Chip() const { return sim::ReadImage("a", bus_); }
  // The error light is the LED's red bit.
  bool ErrorLight() const {
    sim::AdapterState state;
    return sim::GetState("a", &state) && (state.led & 0x10) != 0;
  }
  // Runs a command with Cancel pressed in the middle of its operation:
  // while its worker waits at the adapter, or, for an operation that waits
  // on the window's own thread (the chip erase), at the first pass of the
  // message pump that it lets through.
  void CancelDuring(const std::function<void()>& command, bool worker = true) {
    if (worker)
      WhileHeld("a", 0, [this] { PressCancel(); });
    else
      When([this] { return !form->Enabled(); }, [this] { PressCancel(); });
    command();
    StopTimers();
  }

  sim::Bus bus_ = sim::Bus::SPI;
};

// --- Cancel ---------------------------------------------------------------------

TEST_F(FaultTest, CancelStopsEachOperationBetweenChunksAndIsReportedLikeASuccess) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  const int size = form->DataBufSize;
  const Bytes image = Pattern(size, 4);
  struct Case {
    const char* what;
    std::function<void()> command;
    bool worker;
  };
  const Case cases[] = {
      {"read", [&] { form->ReadClick(form->tbRead); }, true},
      {"write", [&] { form->WriteClick(form->tbWrite); }, true},
      {"verify", [&] { form->VerifyClick(form->tbComp); }, true},
      {"blank check", [&] { form->BlankChkBtnClick(form->BlankChkBtn); }, true},
      {"chip erase", [&] { form->mnClearDeviceClick(form->tbChipErase); }, false},
      {"program", [&] { form->ProgramClick(form->tbProgram); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(sim::FillImage("a", sim::Bus::SPI, 0xFF));
    SetBuffer(image);
    Beeps().clear();
    CancelDuring(k.command, k.worker);
    EXPECT_EQ(Status(), ErrorNameTable[9]);
    EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kCompletionBeep})) << "no error sound";
    EXPECT_FALSE(ErrorLight());
    EXPECT_TRUE(form->Enabled());
    EXPECT_FALSE(CompForm->Visible());
    EXPECT_FALSE(form->OperationBusy());
  }
  // The write stopped short: only a part of the chip took the data.
  const Bytes chip = Chip();
  EXPECT_NE(chip, image);
}

TEST_F(FaultTest, ACancelledReadLeavesTheRestOfTheBufferAndReturnsNine) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  const int size = form->DataBufSize;
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, Pattern(size, 8)));
  WhileHeld("a", 0, [] { TCancelForm::CancelRequest = true; });
  const int code = form->DeviceRead(0, 0, 0);
  StopTimers();
  EXPECT_EQ(code, 9);
  EXPECT_NE(form->ProgBar->BarColor(), kRed);
  const Bytes buf = Buffer();
  EXPECT_TRUE(AllBytes(Bytes(buf.end() - form->SelDevice.ReadSize, buf.end()), 0xFF)) << "the last chunk never came";
}

// --- Power ---------------------------------------------------------------------------

TEST_F(FaultTest, AFailedPowerOnEndsWithThreeBeforeAnyWorkerOrPowerOff) {
  StartChip(sim::Bus::SPI, "25LC640A", "SPI", "Microchip", "25LC640A");
  // How many requests one refused power-on takes.
  sim::FailRequests("a", 100000);
  sim::EnableLog("a");
  sim::ClearLog("a");
  ASSERT_EQ(MultiSetPower(form->CurAdapter, form->MainPowerWord()), 0);
  const std::size_t perPowerOn = sim::Log("a").size();
  ASSERT_GT(perPowerOn, 0u);

  struct Case {
    const char* what;
    std::function<int()> op;
    AnsiString statusAfter;
  };
  const Case cases[] = {
      {"read", [&] { return form->DeviceRead(0, 0, 0); }, "before"},
      {"verify", [&] { return form->DeviceVerify(); }, "before"},
      {"write", [&] { return form->DeviceWrite(0, 0, 0); }, ""},
      {"erase by writing", [&] { return form->DeviceEraseByWrite(); }, ""},
      {"chip erase", [&] { return form->DeviceErase(form->CurAdapter); }, WriteStatusTexts[2]},
  };
  const Bytes before = Buffer();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetStatus("before");
    sim::ClearLog("a");
    EXPECT_EQ(k.op(), 3);
    EXPECT_EQ(sim::Log("a").size(), perPowerOn) << "one power-on, nothing after it";
    EXPECT_EQ(Status(), k.statusAfter);
  }
  EXPECT_EQ(Buffer(), before);
  // The command reports it as a hardware error.
  form->ReadClick(form->tbRead);
  EXPECT_EQ(Status(), ResultReportText(3));
  EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kErrorBeep}));
  sim::ClearFaults("a");
}

TEST_F(FaultTest, WithoutAPlugInNoOperationStarts) {
  // The library of the type chosen at start-up is missing.
  std::filesystem::remove(folder / "QELSPI.so");
  Start({{.id = "a", .spi = "25LC640A"}});
  ASSERT_FALSE(form->PluginBound());
  EXPECT_EQ(form->DeviceRead(0, 0, 0), 3);
  EXPECT_EQ(form->DeviceWrite(0, 0, 0), 3);
  EXPECT_EQ(form->DeviceVerify(), 3);
  EXPECT_EQ(form->DeviceErase(0), 3);
  EXPECT_EQ(form->DeviceEraseByWrite(), 3);
  form->WriteClick(form->tbWrite);
  EXPECT_EQ(Status(), ResultReportText(3));
  EXPECT_TRUE(form->Enabled());
}

// --- Chips that fail -------------------------------------------------------------------

TEST_F(FaultTest, AChipThatStopsAnsweringMidWriteFailsWithSixAndARedBar) {
  StartChip(sim::Bus::I2C, "24C256", "I2C", "Microchip", "24LC256");
  const Bytes data = Pattern(form->DataBufSize, 5);
  SetBuffer(data);
  // A few pages in.
  WhileHeld("a", 20, [] { sim::SetChipAbsent("a", sim::Bus::I2C, true); }, kBulkOut);
  EXPECT_EQ(form->DeviceWrite(0, 0, 0), 6);
  StopTimers();
  EXPECT_EQ(form->ProgBar->BarColor(), kRed);
  EXPECT_GT(form->ProgBar->Position(), 0);
  EXPECT_LT(form->ProgBar->Position(), form->DataBufSize);

  // From the command: the error text, the error light and sound.
  form->WriteClick(form->tbWrite);
  EXPECT_EQ(Status(), ResultReportText(6));
  EXPECT_TRUE(ErrorLight());
  EXPECT_EQ(Beeps(), (std::vector<win32::UINT>{kErrorBeep}));
  EXPECT_NE(form->ProgBar->BarColor(), kRed) << "normal again once idle";
  sim::SetChipAbsent("a", sim::Bus::I2C, false);
}

TEST_F(FaultTest, BitErrorsFailTheVerifyAndTheFullVerifyShowsTheFirstDifference) {
  StartChip(sim::Bus::SPI, "25LC512", "SPI", "Microchip", "25LC512");
  const int size = form->DataBufSize;
  const Bytes data = Pattern(size, 6);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, data));
  SetBuffer(data);

  // Stop mode: the first wrong byte ends the verify; no compare window.
  ProgSetForm->chVerifyStop->SetChecked(true);
  sim::FlipReadBits("a", 0x10, 1);
  EXPECT_EQ(form->DeviceVerify(), 7);
  EXPECT_EQ(form->ProgBar->BarColor(), kRed);
  form->VerifyClick(form->tbComp);
  EXPECT_EQ(Status(), ResultReportText(0)) << "no bits flipped this time";
  sim::FlipReadBits("a", 0x10, 1);
  form->VerifyClick(form->tbComp);
  EXPECT_EQ(Status(), ResultReportText(7));
  EXPECT_FALSE(CompForm->Visible());

  // Full mode: the whole chip is read, and the bar turns red as soon as the
  // wrong byte came in (here the first one).
  ProgSetForm->chVerifyStop->SetChecked(false);
  sim::FlipReadBits("a", 0x01, 1);
  win32::DWORD barWhileReading = 0;
  int positionWhileReading = 0;
  // Before the fourth chunk.
  WhileHeld(
      "a", 3,
      [&] {
        barWhileReading = form->ProgBar->BarColor();
        positionWhileReading = form->ProgBar->Position();
      },
      kBulkIn);
  EXPECT_EQ(form->DeviceVerify(), 7);
  StopTimers();
  EXPECT_GT(positionWhileReading, 0);
  EXPECT_LT(positionWhileReading, size);
  EXPECT_EQ(barWhileReading, kRed);

  // A byte that went wrong in the chip: the compare window opens scrolled
  // to it, and the grid cannot be edited meanwhile.
  const int wrong = 0x8123;
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, wrong, {static_cast<std::uint8_t>(data[wrong] ^ 0x40)}));
  form->VerifyClick(form->tbComp);
  EXPECT_EQ(Status(), ResultReportText(7));
  EXPECT_EQ(form->FirstDifference(), wrong);
  EXPECT_TRUE(CompForm->Visible());
  EXPECT_EQ(form->DGrid->TopRow(), wrong / 16 + 1);
  EXPECT_EQ(form->DGrid->Tag(), 0) << "no editing while it is open";
  CompForm->OkBtn->Click();
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, wrong, {data[wrong]}));

  // A compare of a range fails with 5, not 7.
  sim::FlipReadBits("a", 0x01, 1);
  EXPECT_EQ(form->DeviceRead(1, 0x100, 0x100), 5);
  EXPECT_EQ(form->DeviceRead(1, 0x100, 0x100), 0);
}

TEST_F(FaultTest, FastWriteThatSentEveryByteButLeftAnAdapterErrorFails) {
  StartChip(sim::Bus::I2C, "24C256", "I2C", "Microchip", "24LC256", 0x0300);
  ProgSetForm->chFastWrite->SetChecked(true);
  SetBuffer(Pattern(form->DataBufSize, 7));
  EXPECT_EQ(form->DeviceWrite(0, 0, 0), 0);
  EXPECT_EQ(Chip(), Buffer()) << "through the packet stream";
  // The chip does not acknowledge: the packets go out, the adapter notes it.
  sim::SetChipAbsent("a", sim::Bus::I2C, true);
  EXPECT_EQ(form->DeviceWrite(0, 0, 0), 6);
  EXPECT_EQ(form->ProgBar->Position(), form->DataBufSize) << "every chunk was sent";
  EXPECT_EQ(form->ProgBar->BarColor(), kRed);
  sim::SetChipAbsent("a", sim::Bus::I2C, false);
}

TEST_F(FaultTest, AChipStuckBusyIsBoundedReportedAndTheWindowStaysResponsive) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");  // ChipEraseTime 6
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);
  const int* pumps = CountPumps();

  auto start = win32::clock::NowMs();
  form->mnClearDeviceClick(form->tbChipErase);
  auto took = win32::clock::NowMs() - start;
  EXPECT_EQ(Status(), ResultReportText(10));
  EXPECT_GE(took, 6000);  // the whole six seconds, wherever in a second it started
  EXPECT_LT(took, 9000);
  EXPECT_GT(*pumps, 10);

  // Erase by writing, through the erase command and its bounded wait.
  start = win32::clock::NowMs();
  EXPECT_EQ(form->DeviceWrite(2, 0, 0), 6);
  took = win32::clock::NowMs() - start;
  EXPECT_GE(took, 6000);
  EXPECT_LT(took, 9000);

  // A write: the first page leaves the chip busy, the write fails at once.
  const int before = *pumps;
  start = win32::clock::NowMs();
  form->WriteClick(form->tbWrite);
  EXPECT_EQ(Status(), ResultReportText(6));
  EXPECT_LT(win32::clock::NowMs() - start, 3000);
  EXPECT_GT(*pumps, before);
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
}

// --- The adapter unplugged -------------------------------------------------------------

TEST_F(FaultTest, AnAdapterUnpluggedMidOperationEndsItAndWorksAgainOncePluggedBack) {
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");
  const int size = form->DataBufSize;
  const Bytes image = Pattern(size, 9);
  struct Case {
    const char* what;
    std::function<void()> command;
    int code;
  };
  const Case cases[] = {
      {"read", [&] { form->ReadClick(form->tbRead); }, 5},
      {"write", [&] { form->WriteClick(form->tbWrite); }, 6},
      {"verify", [&] { form->VerifyClick(form->tbComp); }, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
    const int* pumps = CountPumps();
    WhileHeld("a", 0, [] { sim::Unplug("a"); });
    k.command();
    StopTimers();
    EXPECT_EQ(Status(), ResultReportText(k.code));
    EXPECT_TRUE(form->Enabled());
    EXPECT_GT(*pumps, 0);

    ASSERT_TRUE(sim::Plug("a"));
    SetBuffer(Bytes(size, 0x00));
    form->ReadClick(form->tbRead);
    EXPECT_EQ(Status(), ErrorNameTable[0]);
    EXPECT_EQ(Buffer(), image);
  }
}

// --- No chip in the window -------------------------------------------------------------

TEST_F(FaultTest, WithoutAChipInTheWindowNothingReachesTheChipThePlugInStillHas) {
  // Two ways to end without a chip after the flash was selected: a maker
  // without chips, and a chip too large for the edit buffer.
  AddTestMaker("QELSPI.ini", "SPI", "", "Empty");
  AddTestMaker("QELSPI.ini", "SPI",
               "[Huge]\nMakerName=Test\nRomSize=0x20000000\nPageSize=256\nReadSize=0x8000\nDevMode=1\n"
               "WriteTime=3\nAdrBitLen=24\nDeviceType=2\nExtDevType=2\nVcc1=330\nMaxClock=104000\nChipErase=0xC7\n");
  StartChip(sim::Bus::SPI, "W25Q80DV", "SPI", "Winbond", "W25Q80DV");  // has a chip erase
  for (TCheckBox* box : {ProgSetForm->chErase, ProgSetForm->chBlankCheck, ProgSetForm->chWrite, ProgSetForm->chVerify})
    box->SetChecked(true);
  ProgSetForm->Inteval->SetPosition(0);
  const Bytes image = Pattern(sim::ImageSize("a", sim::Bus::SPI), 13);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  const std::function<void()> commands[] = {
      [&] { form->mnClearDeviceClick(form->tbChipErase); }, [&] { form->ProgramClick(form->tbProgram); },
      [&] { form->BlankChkBtnClick(form->BlankChkBtn); },  [&] { form->ReadClick(form->tbRead); },
      [&] { form->WriteClick(form->tbWrite); },             [&] { form->VerifyClick(form->tbComp); },
  };
  struct Case {
    const char* maker;
    int chips;
  } const cases[] = {{"Empty", 0}, {"Test", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.maker);
    Select("SPI", "Winbond", "W25Q80DV");
    Choose(form->cbVendor, k.maker);
    ASSERT_EQ(form->cbDevice->Items()->Count(), k.chips);
    ASSERT_EQ(form->DeviceIndex, -1);
    macros.clear();
    sim::EnableLog("a");
    sim::ClearLog("a");
    for (const auto& command : commands) {
      SetStatus("");
      command();
      EXPECT_EQ(Status(), SF_DSEL_ERR);
      EXPECT_TRUE(form->Enabled());
    }
    EXPECT_TRUE(macros.empty()) << "nothing was done, nothing is recorded";
    const std::vector<int> codes = {form->DeviceErase(form->CurAdapter), form->DeviceEraseByWrite(),
                                    form->DeviceProgram(),               form->DeviceRead(0, 0, 0),
                                    form->DeviceRead(1, 0, 0),           form->DeviceRead(2, 0, 0),
                                    form->DeviceWrite(0, 0, 0),          form->DeviceWrite(1, 0, 0),
                                    form->DeviceWrite(2, 0, 0),          form->DeviceVerify()};
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 4));
    EXPECT_TRUE(sim::Log("a").empty()) << "no request to the adapter";
    EXPECT_EQ(Chip(), image);
  }
}

// --- Write mode over an unplug ---------------------------------------------------------

TEST_F(FaultTest, AFastWriteAfterAnUnplugMidWriteSwitchesTheRepluggedAdapterAgain) {
  StartChip(sim::Bus::I2C, "24C256", "I2C", "Microchip", "24LC256", 0x0300);
  ProgSetForm->chFastWrite->SetChecked(true);
  SetBuffer(Pattern(form->DataBufSize, 14));
  WhileHeld("a", 0, [] { sim::Unplug("a"); });
  form->WriteClick(form->tbWrite);
  StopTimers();
  EXPECT_EQ(Status(), ResultReportText(6));

  // Plugged back, the adapter is in normal mode again: the next fast write
  // switches it (the packet stream carries the data), whatever the window
  // had last asked for.
  ASSERT_TRUE(sim::Plug("a"));
  const Bytes data = Pattern(form->DataBufSize, 15);
  SetBuffer(data);
  sim::AdapterState state;
  ASSERT_TRUE(sim::GetState("a", &state));
  ASSERT_EQ(state.writeMode, 0);
  sim::EnableLog("a");
  sim::ClearLog("a");
  form->WriteClick(form->tbWrite);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  // The mode each data transfer went out in, as the mode requests the
  // adapter received had set it.
  constexpr std::uint8_t kSetWriteMode = 0xC4;
  int mode = 0;
  std::set<int> dataModes;
  for (const sim::LogEntry& e : sim::Log("a")) {
    if (e.IsVendorOut(kSetWriteMode))
      mode = e.setup.wValue == 0 ? 0 : e.setup.wValue - 0x100;
    else if (e.kind == sim::LogEntry::Kind::BulkOut)
      dataModes.insert(mode);
  }
  EXPECT_EQ(dataModes, std::set<int>{1}) << "every byte in the packet stream";
  ASSERT_TRUE(sim::GetState("a", &state));
  EXPECT_EQ(state.writeMode, 0);
  EXPECT_EQ(Chip(), data);
  EXPECT_EQ(form->WriteModes[form->CurAdapter], 0) << "normal mode again afterwards";
}

// --- Page waits --------------------------------------------------------------------

TEST_F(FaultTest, AHugePageWaitFromTheDeviceFileIsBoundedAndACancelEndsItAtOnce) {
  // A Microwire chip takes the page and then never gets ready.
  AddTestMaker("QELMCW.ini", "MCW",
               "[Slow]\nMakerName=Test\nRomSize=512\nPageSize=1\nReadSize=256\nDevMode=0\nWriteTime=2147483647\n"
               "AdrBitLen=8\nExtDevType=2\nVcc1=500\nVcc2=250\nMaxClock=2000\nChipErase=1\nChipEraseTime=1\n");
  StartChip(sim::Bus::MCW, "93C66", "MCW", "Test", "Slow");
  sim::SetChipStuckBusy("a", sim::Bus::MCW, true);
  using win32::clock::NowMs;
  // A chip that stays busy after the first page fails the write in seconds.
  std::int64_t start = NowMs();
  EXPECT_EQ(form->DeviceWrite(0, 0, 0), 6);
  EXPECT_LT(NowMs() - start, 20000);

  // Cancel seen in the middle of the wait, not after it: in the adapter's
  // own time, or the wait jumps the clock to its end before the pump looks.
  const ClockAtScale slow(1.0);
  std::int64_t cancelled = -1;
  start = NowMs();
  When([&] { return !form->Enabled() && NowMs() - start > 3000; },
       [&] {
         cancelled = NowMs();
         PressCancel();
       });
  form->WriteClick(form->tbWrite);
  StopTimers();
  EXPECT_EQ(Status(), ErrorNameTable[9]);
  ASSERT_GE(cancelled, 0);
  EXPECT_LT(NowMs() - cancelled, 1000);
  sim::SetChipStuckBusy("a", sim::Bus::MCW, false);
}

// --- One operation at a time -----------------------------------------------------------

TEST_F(FaultTest, WhileAnOperationRunsNoOtherEntryStartsOne) {
  StartChip(sim::Bus::SPI, "25LC640A", "SPI", "Microchip", "25LC640A");
  const Bytes image = Pattern(form->DataBufSize, 10);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  SetBuffer(Bytes(form->DataBufSize, 0x00));
  std::vector<int> codes;
  bool busy = false;
  WhileHeld("a", 0, [&] {
    busy = form->OperationBusy();
    // What another window might do meanwhile.
    form->WriteClick(nullptr);
    form->ProgramClick(nullptr);
    form->mnClearDeviceClick(nullptr);
    codes = {form->DeviceWrite(0, 0, 0), form->DeviceErase(0),       form->DeviceRead(0, 0, 0),
             form->DeviceVerify(),       form->DeviceEraseByWrite(), form->DeviceProgram()};
  });
  form->ReadClick(form->tbRead);
  StopTimers();
  EXPECT_TRUE(busy);
  EXPECT_EQ(codes, (std::vector<int>(6, 4)));
  EXPECT_EQ(macros, (std::vector<MacroLine>{{"Read", "", false}}));
  EXPECT_EQ(Chip(), image);
  EXPECT_EQ(Buffer(), image);
  EXPECT_FALSE(form->OperationBusy());

  // Nor does one change the selection, the buffer, the adapter or the
  // plug-in under it.
  const unsigned char* buffer = form->DataBuf.get();
  const auto module = form->hDll;
  const int adapter = form->CurAdapter;
  const auto file = folder / "data.bin";
  std::ofstream(file, std::ios::binary) << std::string(16, '\x55');
  bool loaded = true;
  WhileHeld("a", 0, [&] {
    form->cbDevice->SetItemIndex(0);
    form->cbDeviceChange(nullptr);
    form->cbInterface->SetItemIndex(1);
    form->cbInterfaceChange(nullptr);
    form->cbPortChange(nullptr);
    form->cbVendorChange(nullptr);
    form->cbNickNameChange(nullptr);
    form->cbNickNameDropDown(nullptr);
    form->chkBtnClick(nullptr);
    form->cbDataMode->SetItemIndex(1);
    form->cbDataModeChange(nullptr);
    form->ClearClick(nullptr);
    loaded = form->LoadDataFile(file.string());
  });
  form->ReadClick(form->tbRead);
  StopTimers();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(form->DataBuf.get(), buffer);
  EXPECT_EQ(form->hDll, module);
  EXPECT_EQ(form->CurAdapter, adapter);
  EXPECT_EQ(Buffer(), image);
  EXPECT_EQ(win32::AnsiToUtf8(form->CurDevice), "25LC640A");
  EXPECT_EQ(macros.back(), (MacroLine{"Read", "", false}));

  // A modal report window belongs to the operation too.
  form->DlgModes[0] = 2;
  bool busyInReport = false;
  When([] { return MsgForm->Visible(); },
       [&] {
         busyInReport = form->OperationBusy();
         MsgForm->Close();
       });
  form->ReadClick(form->tbRead);
  StopTimers();
  EXPECT_TRUE(busyInReport);
  EXPECT_FALSE(form->OperationBusy());
}

TEST_F(FaultTest, WhileAnOperationRunsSavingTheGangWindowAndADroppedFileDoNothing) {
  // A second adapter that only an adapter scan would talk to.
  Start({{.id = "a", .spi = "25LC640A"}, {.id = "b", .spi = "25LC640A"}});
  Select("SPI", "Microchip", "25LC640A");
  ASSERT_EQ(form->AdapterCount, 2);
  const Bytes image = Pattern(form->DataBufSize, 16);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));
  const auto saved = folder / "saved.bin", dropped = folder / "dropped.bin";
  std::ofstream(dropped, std::ios::binary) << std::string(16, '\x55');
  auto drop = [&] {
    form->Perform(win32::WM_DROPFILES, reinterpret_cast<win32::WPARAM>(win32::CreateDropHandle({dropped.string()})),
                  0);
  };
  sim::EnableLog("b");
  sim::ClearLog("b");
  bool saveResult = true, inside = false;
  WhileHeld("a", 0, [&] {
    inside = form->OperationBusy();
    saveResult = form->SaveDataFile(saved.string());
    form->mnMWriteClick(nullptr);
    form->RefreshAdapters();
    drop();
  });
  form->ReadClick(form->tbRead);
  StopTimers();
  ASSERT_TRUE(inside);
  EXPECT_FALSE(saveResult);
  EXPECT_FALSE(std::filesystem::exists(saved));
  EXPECT_FALSE(MWriteForm->Visible());
  EXPECT_TRUE(sim::Log("b").empty()) << "no adapter scan";
  EXPECT_EQ(form->AdapterCount, 2);
  EXPECT_EQ(macros, (std::vector<MacroLine>{{"Read", "", false}}));
  EXPECT_EQ(Buffer(), image) << "the read, not the dropped file";

  // Idle, the same calls act.
  EXPECT_TRUE(form->SaveDataFile(saved.string()));
  form->RefreshAdapters();
  EXPECT_FALSE(sim::Log("b").empty());
  drop();
  EXPECT_EQ(macros.back(), (MacroLine{"Load", dropped.string(), true}));
}

}  // namespace
