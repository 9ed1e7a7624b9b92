// The device operations of the main window on every bus, run from its
// commands as the operator runs them, down to the simulated chips.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/app/ops/ops_fixture.h"

using namespace opstest;

namespace {

struct BusChip {
  const char* type;
  const char* maker;
  const char* chip;
  sim::Bus bus;
  const char* simChip;
};

class EndToEnd : public OpsTest, public ::testing::WithParamInterface<BusChip> {};

TEST_P(EndToEnd, ReadWriteVerifyBlankCheckEraseAndProgram) {
  const BusChip& p = GetParam();
  StartOne(p.bus, p.simChip, p.type, p.maker, p.chip);
  const int size = form->DataBufSize;
  ASSERT_EQ(static_cast<int>(sim::ImageSize("a", p.bus)), size);

  // Read.
  const Bytes image = Pattern(size, 1);
  ASSERT_TRUE(sim::PokeImage("a", p.bus, 0, image));
  form->mnRead->Action()->trigger();
  EXPECT_EQ(Buffer(), image);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(form->ProgBar->Position(), 0) << "idle again";
  EXPECT_TRUE(form->Enabled());

  // Chip erase (by the chip's command or by writing), then blank.
  form->tbChipErase->Click();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_TRUE(AllBytes(sim::ReadImage("a", p.bus), 0xFF));
  form->mnBlankCheck->Action()->trigger();
  EXPECT_EQ(Status(), ErrorNameTable[0]);

  // Write, verify, and a blank check that fails.
  const Bytes data = Pattern(size, 2);
  SetBuffer(data);
  form->tbWrite->Click();
  EXPECT_EQ(sim::ReadImage("a", p.bus), data);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  form->tbComp->Click();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  form->BlankChkBtn->Click();
  EXPECT_EQ(Status(), ResultReportText(11));

  // Program: erase, blank check, write, verify.
  ProgSetForm->chErase->SetChecked(true);
  ProgSetForm->chBlankCheck->SetChecked(true);
  ProgSetForm->Inteval->SetPosition(0);
  const Bytes program = Pattern(size, 3);
  SetBuffer(program);
  form->tbProgram->Click();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(sim::ReadImage("a", p.bus), program);

  const std::vector<MacroLine> expected = {{"Read", "", false},   {"ChipErase", "", false}, {"BlankCheck", "", false},
                                           {"Write", "", false},  {"Verify", "", false},    {"BlankCheck", "", false},
                                           {"Program", "", false}};
  EXPECT_EQ(macros, expected);
}

INSTANTIATE_TEST_SUITE_P(Buses, EndToEnd,
                         ::testing::Values(BusChip{"SPI", "Microchip", "25LC640A", sim::Bus::SPI, "25LC640A"},
                                           BusChip{"SPI", "Winbond", "W25Q80DV", sim::Bus::SPI, "W25Q80DV"},
                                           BusChip{"I2C", "Microchip", "24LC256", sim::Bus::I2C, "24C256"},
                                           BusChip{"MCW", "Microchip", "93LC66C", sim::Bus::MCW, "93C66"}),
                         [](const auto& info) { return std::string(info.param.type) + "_" + info.param.simChip; });

class OpsCase : public OpsTest {
 protected:
  void StartSpi(const char* simChip, const char* maker, const char* chip, int firmware = sim::kDefaultFirmware) {
    Start({{.id = "a", .spi = simChip, .firmware = firmware}});
    Select("SPI", maker, chip);
    sim::EnableLog("a");
  }
  Bytes Chip() const { return sim::ReadImage("a", sim::Bus::SPI); }
  // What the status panel, the bar and the lock show while a command runs
  // (its worker, if any, waits at its first request until they were seen).
  struct Seen {
    std::vector<AnsiString> statuses;
    int max = -1;
    bool locked = false, cancelShown = false;
  };
  Seen Watch(const std::function<void()>& command) {
    Seen seen;
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [&] {
      if (form->Enabled()) return;
      if (seen.statuses.empty() || seen.statuses.back() != Status()) seen.statuses.push_back(Status());
      seen.max = form->ProgBar->Max();
      seen.locked = true;
      seen.cancelShown = CancelForm->Visible();
      ReleaseWorker("a", false);
    });
    timer->start(0);
    sim::HoldAfter("a", 0);
    command();
    sim::ReleaseHold("a");
    return seen;
  }
  // Request lengths of the bulk reads since the log was cleared.
  static std::vector<std::uint32_t> BulkReads() {
    std::vector<std::uint32_t> n;
    for (const auto& e : sim::Log("a"))
      if (e.kind == sim::LogEntry::Kind::BulkIn) n.push_back(e.requested);
    return n;
  }
};

TEST_F(OpsCase, EachCommandShowsItsStatusAndBarWhileItRunsAndItsResultAfter) {
  StartSpi("25LC512", "Microchip", "25LC512");  // with an erase command, ChipEraseTime 1
  const int size = form->DataBufSize;
  struct Case {
    const char* what;
    std::function<void()> command;
    AnsiString running;
    int max;
  };
  const Case cases[] = {
      {"read", [&] { form->ReadClick(form->tbRead); }, ReadStatusTexts[0], size},
      {"blank check", [&] { form->BlankChkBtnClick(form->BlankChkBtn); }, ReadStatusTexts[2], size},
      {"chip erase", [&] { form->mnClearDeviceClick(form->tbChipErase); }, WriteStatusTexts[2], 1},
      {"write", [&] { form->WriteClick(form->tbWrite); }, WriteStatusTexts[0], size},
      {"verify", [&] { form->VerifyClick(form->tbComp); }, ReadStatusTexts[1], size},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Seen seen = Watch(k.command);
    EXPECT_TRUE(seen.locked);
    EXPECT_TRUE(seen.cancelShown);
    ASSERT_FALSE(seen.statuses.empty());
    EXPECT_EQ(seen.statuses.front(), k.running);
    EXPECT_EQ(seen.max, k.max);
    EXPECT_EQ(Status(), ErrorNameTable[0]);
    EXPECT_TRUE(form->Enabled());
    EXPECT_FALSE(CancelForm->Visible());
    EXPECT_FALSE(form->lbElapsedTime->Visible());
  }
}

TEST_F(OpsCase, RangesStayInsideTheBufferAndTheChip) {
  StartSpi("25LC640A", "Microchip", "25LC640A");
  const int size = form->DataBufSize;
  const Bytes image = Pattern(size, 12);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, image));

  // Size 0 is the whole chip, whatever the start.
  EXPECT_EQ(form->DeviceRead(0, 0x123, 0), 0);
  EXPECT_EQ(Buffer(), image);
  EXPECT_EQ(form->ProgBar->Max(), size);

  // A range reads and writes only its own bytes.
  SetBuffer(Bytes(size, 0x00));
  EXPECT_EQ(form->DeviceRead(0, 0x100, 0x80), 0);
  Bytes expected(size, 0x00);
  std::copy_n(image.begin() + 0x100, 0x80, expected.begin() + 0x100);
  EXPECT_EQ(Buffer(), expected);
  EXPECT_EQ(form->DeviceWrite(0, 0x40, 0x20), 0);
  Bytes chip = image;
  std::fill_n(chip.begin() + 0x40, 0x20, 0x00);
  EXPECT_EQ(Chip(), chip);

  // Outside the buffer: the operation's error code, nothing sent, nothing read.
  struct Bad {
    int start, size;
  } const bad[] = {{-1, 0x10}, {0, -5}, {size - 0x10, 0x11}, {size, 1}, {0x7FFFFFF0, 0x20}};
  const Bytes before = Buffer();
  sim::ClearLog("a");
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.start);
    EXPECT_EQ(form->DeviceRead(0, b.start, b.size), 5);
    EXPECT_EQ(form->DeviceRead(1, b.start, b.size), 5);
    EXPECT_EQ(form->DeviceRead(2, b.start, b.size), 11);
    EXPECT_EQ(form->DeviceWrite(0, b.start, b.size), 6);
  }
  EXPECT_TRUE(sim::Log("a").empty());
  EXPECT_EQ(Buffer(), before);
  EXPECT_EQ(Chip(), chip);
  // Modes that do not exist do nothing.
  EXPECT_EQ(form->DeviceRead(3, 0, 0), 4);
  EXPECT_EQ(form->DeviceWrite(-1, 0, 0), 4);
  EXPECT_TRUE(sim::Log("a").empty());
}

// A range that starts inside a page: a page write crossing the page's end
// would wrap on the chip and overwrite bytes before the range.
class RangeWrite : public OpsTest, public ::testing::WithParamInterface<BusChip> {};

TEST_P(RangeWrite, FromEveryOffsetInsideAPageChangesOnlyTheRange) {
  const BusChip& p = GetParam();
  StartOne(p.bus, p.simChip, p.type, p.maker, p.chip);
  const int size = form->DataBufSize;
  const int unit = form->WordMode() ? 2 : 1;
  const int page = form->SelDevice.PageSize * unit;
  const Bytes data = Pattern(size, 21);
  for (const bool fast : {false, true}) {
    ProgSetForm->chFastWrite->SetChecked(fast);
    for (int offset = 0; offset < page; offset += unit) {
      SCOPED_TRACE(testing::Message() << (fast ? "fast" : "normal") << " write at page offset " << offset);
      const Bytes image = Pattern(size, 22 + offset);
      ASSERT_TRUE(sim::PokeImage("a", p.bus, 0, image));
      SetBuffer(data);
      // A page before the range, two boundaries inside it.
      const int start = page + offset, length = 2 * page;
      ASSERT_EQ(form->DeviceWrite(0, start, length), 0);
      Bytes expected = image;
      std::copy_n(data.begin() + start, length, expected.begin() + start);
      EXPECT_EQ(sim::ReadImage("a", p.bus), expected);
    }
    // The range that ends at the chip's end.
    SCOPED_TRACE(fast ? "fast, last bytes" : "normal, last bytes");
    const Bytes image = Pattern(size, 20);
    ASSERT_TRUE(sim::PokeImage("a", p.bus, 0, image));
    const int start = size - page - 2 * unit;
    ASSERT_EQ(form->DeviceWrite(0, start, size - start), 0);
    Bytes expected = image;
    std::copy(data.begin() + start, data.end(), expected.begin() + start);
    EXPECT_EQ(sim::ReadImage("a", p.bus), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Buses, RangeWrite,
                         ::testing::Values(BusChip{"SPI", "Microchip", "25LC020A", sim::Bus::SPI, "25LC020A"},
                                           BusChip{"I2C", "Microchip", "24LC256", sim::Bus::I2C, "24C256"},
                                           BusChip{"MCW", "Microchip", "93LC46C", sim::Bus::MCW, "93C46"}),
                         [](const auto& info) { return std::string(info.param.type) + "_" + info.param.simChip; });

struct ChunkCase {
  const char* simChip;
  const char* section;  // of the test device file
  bool verify;
  std::uint32_t chunk;
};

class ReadChunks : public OpsCase, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReadChunks, ComeFromTheReadSizeOrASixteenthOfTheChip) {
  const ChunkCase& k = GetParam();
  // 25LC1024 and 25LC256 alike, without a read size or with one of 512.
  AddTestMaker("QELSPI.ini", "SPI",
               "[Big]\nMakerName=Test\nRomSize=131072\nPageSize=256\nReadSize=0\nDevMode=1\nWriteTime=6\n"
               "AdrBitLen=24\nDeviceType=2\nExtDevType=2\nVcc1=500\nMaxClock=20000\n"
               "[Mid]\nMakerName=Test\nRomSize=32768\nPageSize=64\nReadSize=0\nDevMode=1\nWriteTime=5\n"
               "AdrBitLen=16\nDeviceType=2\nExtDevType=2\nVcc1=500\nMaxClock=10000\n"
               "[Mid512]\nDefault=Mid\nReadSize=512\n");
  StartSpi(k.simChip, "Test", k.section);
  sim::ClearLog("a");
  // The blank chip differs from nothing: a verify reads it all as well.
  EXPECT_EQ(k.verify ? form->DeviceVerify() : form->DeviceRead(0, 0, 0), 0);
  std::vector<std::uint32_t> reads;
  for (std::uint32_t n : BulkReads())
    if (n > 64) reads.push_back(n);  // the data, not the status polls
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), k.chunk);
  EXPECT_EQ(std::accumulate(reads.begin(), reads.end(), 0u), static_cast<std::uint32_t>(form->DataBufSize));
}

INSTANTIATE_TEST_SUITE_P(Chips, ReadChunks,
                         ::testing::Values(ChunkCase{"25LC1024", "Big", false, 4096},  // 128 KiB / 16 = 8192, capped
                                           ChunkCase{"25LC256", "Mid", false, 2048},   // 32 KiB / 16
                                           ChunkCase{"25LC256", "Mid", true, 4096},    // the verify's own default
                                           ChunkCase{"25LC256", "Mid512", false, 512},
                                           ChunkCase{"25LC256", "Mid512", true, 512}));

// Status texts with the clock at which a pass of the message pump saw them.
struct Timeline {
  std::vector<std::pair<std::int64_t, AnsiString>> seen;
  // Clock of the first and the last pass that showed text (-1 when none).
  std::int64_t First(const AnsiString& text) const {
    for (const auto& [t, s] : seen)
      if (s == text) return t;
    return -1;
  }
  std::int64_t Last(const AnsiString& text) const {
    std::int64_t last = -1;
    for (const auto& [t, s] : seen)
      if (s == text) last = t;
    return last;
  }
};

class ProgramTest : public OpsCase {
 protected:
  void Steps(std::initializer_list<TCheckBox*> on, int interval) {
    for (TCheckBox* box : {ProgSetForm->chSerialNo, ProgSetForm->chErase, ProgSetForm->chBlankCheck,
                           ProgSetForm->chWrite, ProgSetForm->chDataSkip, ProgSetForm->chVerify})
      box->SetChecked(false);
    for (TCheckBox* box : on) box->SetChecked(true);
    ProgSetForm->Inteval->SetPosition(interval);
  }
  // Runs Program; returns the clock when it came back. Each request of a
  // step's worker waits for a pass of the pump, so every step is seen.
  std::int64_t RunProgram(Timeline& line) {
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [&] {
      line.seen.emplace_back(win32::clock::NowMs(), Status());
      ReleaseWorker("a", true);
    });
    timer->start(0);
    sim::HoldAfter("a", 0);
    form->ProgramClick(form->tbProgram);
    sim::ReleaseHold("a");
    return win32::clock::NowMs();
  }
};

TEST_F(ProgramTest, StepsPauseForTheIntervalAfterEachAndAFailureEndsTheSequence) {
  // The timeline is what the message pump sees; a small chip keeps each
  // step well inside the second of slack.
  StartSpi("25LC010A", "Microchip", "25LC010A");
  const Bytes data = Pattern(form->DataBufSize, 20);
  SetBuffer(data);

  // Write and verify, two seconds apart and two seconds after.
  Steps({ProgSetForm->chWrite, ProgSetForm->chVerify}, 2);
  Timeline ok;
  const std::int64_t end = RunProgram(ok);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), data);
  const std::int64_t writeEnd = ok.Last(WriteStatusTexts[0]), verifyStart = ok.First(ReadStatusTexts[1]);
  ASSERT_GE(writeEnd, 0);
  ASSERT_GE(verifyStart, 0);
  EXPECT_GE(verifyStart - writeEnd, 2000);
  EXPECT_LT(verifyStart - writeEnd, 3000);
  EXPECT_GE(end - ok.Last(ReadStatusTexts[1]), 2000);
  EXPECT_EQ(macros, (std::vector<MacroLine>{{"Program", "", false}}));

  // A write that fails still pauses, then nothing else runs.
  sim::SetChipStuckBusy("a", sim::Bus::SPI, true);
  Timeline failed;
  const std::int64_t failedEnd = RunProgram(failed);
  sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
  EXPECT_EQ(Status(), ResultReportText(6));
  EXPECT_EQ(failed.First(ReadStatusTexts[1]), -1) << "no verify";
  EXPECT_GE(failedEnd - failed.Last(WriteStatusTexts[0]), 2000);
  EXPECT_LT(failedEnd - failed.Last(WriteStatusTexts[0]), 3000);
  EXPECT_FALSE(CompForm->Visible());
}

TEST_F(ProgramTest, EraseBlankCheckWriteAndASkippingWriteWithItsVerify) {
  StartSpi("25LC040A", "Microchip", "25LC040A");  // no erase command: erased by writing
  const int size = form->DataBufSize;
  ASSERT_TRUE(sim::FillImage("a", sim::Bus::SPI, 0x00));
  const Bytes data = Pattern(size, 21);
  SetBuffer(data);
  Steps({ProgSetForm->chErase, ProgSetForm->chBlankCheck, ProgSetForm->chWrite, ProgSetForm->chVerify}, 0);
  Timeline full;
  RunProgram(full);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), data);
  for (const AnsiString& step : {WriteStatusTexts[2], ReadStatusTexts[2], WriteStatusTexts[0], ReadStatusTexts[1]})
    EXPECT_GE(full.First(step), 0) << win32::AnsiToUtf8(step);

  // Skip mode leaves the chip's old bytes where the buffer is blank, so
  // the verify fails and the compare window opens where the grid stands.
  ASSERT_TRUE(sim::FillImage("a", sim::Bus::SPI, 0x00));
  Bytes sparse(size, 0xFF);
  std::copy_n(data.begin(), 0x100, sparse.begin());
  SetBuffer(sparse);
  Steps({ProgSetForm->chDataSkip, ProgSetForm->chVerify}, 0);
  const int top = form->DGrid->TopRow();
  Timeline skip;
  RunProgram(skip);
  EXPECT_EQ(Status(), ResultReportText(7));
  Bytes expected(size, 0x00);
  std::copy_n(data.begin(), 0x100, expected.begin());
  EXPECT_EQ(Chip(), expected);
  EXPECT_TRUE(CompForm->Visible());
  EXPECT_EQ(form->DGrid->TopRow(), top);
  CompForm->OkBtn->Click();

  // The serial-number step alone changes nothing until numbers exist.
  Steps({ProgSetForm->chSerialNo}, 1);
  const std::int64_t start = win32::clock::NowMs();
  form->ProgramClick(form->tbProgram);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_GE(win32::clock::NowMs() - start, 1000);
}

TEST_F(OpsCase, ChipEraseWaitsForTheDeviceFilesTimeOrTenSeconds) {
  // A chip of the Winbond kind under several erase times.
  std::string ini;
  for (const char* name : {"NoTime", "ZeroTime", "Commented", "TwoSeconds", "FiveSeconds"}) {
    ini += std::string("[") + name +
           "]\nMakerName=Test\nRomSize=8Mbit\nPageSize=256\nReadSize=0x8000\nDevMode=1\nWriteTime=3\n"
           "AdrBitLen=24\nDeviceType=2\nExtDevType=2\nVcc1=330\nVcc2=270\nMaxClock=104000\n"
           "ChipErase=0xC7\n";
    if (std::string(name) == "ZeroTime") ini += "ChipEraseTime=0\n";
    if (std::string(name) == "Commented") ini += "ChipEraseTime=20 ; seconds\n";
    if (std::string(name) == "TwoSeconds") ini += "ChipEraseTime=2\n";
    if (std::string(name) == "FiveSeconds") ini += "ChipEraseTime=5\n";
  }
  AddTestMaker("QELSPI.ini", "SPI", ini);
  Start({{.id = "a", .spi = "W25Q80DV"}});
  struct Case {
    const char* chip;
    bool stuck;
    int code;
    std::int64_t atLeast, below;
  } const cases[] = {
      // Whole seconds of the calendar clock: a limit of n ends after n - 1 to n.
      {"NoTime", true, 10, 9000, 11000},    {"Commented", true, 10, 9000, 11000},
      {"TwoSeconds", true, 10, 1000, 3000}, {"ZeroTime", true, 10, 0, 1000},
      {"ZeroTime", false, 10, 0, 1000},     {"FiveSeconds", false, 0, 2000, 5000},  // erases in 2.5 s
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.chip) + (k.stuck ? " stuck" : ""));
    Select("SPI", "Test", k.chip);
    sim::SetChipStuckBusy("a", sim::Bus::SPI, k.stuck);
    const std::int64_t start = win32::clock::NowMs();
    EXPECT_EQ(form->DeviceErase(form->CurAdapter), k.code);
    const std::int64_t took = win32::clock::NowMs() - start;
    EXPECT_GE(took, k.atLeast);
    EXPECT_LT(took, k.below);
    EXPECT_EQ(form->ProgBar->Position(), form->ProgBar->Max());
    EXPECT_NE(form->ProgBar->BarColor(), kRed) << "a chip erase keeps the bar's colour";
    sim::SetChipStuckBusy("a", sim::Bus::SPI, false);
    // Let an erase still running end before the next case.
    form->DeviceErase(form->CurAdapter);
  }
}

TEST_F(OpsCase, AutoAddressIncrementWritesTheFlashInChunksOfASixteenthUpTo2048) {
  StartSpi("SST25VF080B", "SST", "SST25VF080B", 0x0300);
  ProgSetForm->chFastWrite->SetChecked(true);
  ProgSetForm->chUseAAI->SetChecked(true);
  const Bytes data = Pattern(form->DataBufSize, 22);
  SetBuffer(data);
  std::vector<int> positions;
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, [&] {
    if (!form->Enabled() && form->ProgBar->Position() > 0) positions.push_back(form->ProgBar->Position());
  });
  timer->start(0);
  form->WriteClick(form->tbWrite);
  timer.reset();
  EXPECT_EQ(Status(), ErrorNameTable[0]);
  EXPECT_EQ(Chip(), data);
  ASSERT_GT(positions.size(), 10u);
  EXPECT_TRUE(std::all_of(positions.begin(), positions.end(), [](int p) { return p % 2048 == 0; }));
  EXPECT_FALSE(std::all_of(positions.begin(), positions.end(), [](int p) { return p % 4096 == 0; }));
  EXPECT_EQ(form->WriteModes[form->CurAdapter], 0) << "normal mode again afterwards";
}

TEST_F(OpsCase, WordModeWithLittleEndianBufferSwapsEveryWordBothWays) {
  Start({{.id = "a", .mcw = "93C66"}});
  Select("MCW", "Microchip", "93LC66C");
  Choose(form->cbDataMode, form->cbDataMode->Items()->Get(1));
  const Bytes data = Pattern(form->DataBufSize, 23);
  SetBuffer(data);
  form->WriteClick(form->tbWrite);
  ASSERT_EQ(Status(), ErrorNameTable[0]);
  const Bytes plain = sim::ReadImage("a", sim::Bus::MCW);

  form->BufLEndian = true;
  form->WriteClick(form->tbWrite);
  ASSERT_EQ(Status(), ErrorNameTable[0]);
  Bytes swapped = plain;
  TMainForm::SwapBufferBytes(swapped.data(), static_cast<int>(swapped.size()));
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::MCW), swapped);
  EXPECT_EQ(Buffer(), data) << "the buffer itself is not swapped";

  SetBuffer(Bytes(form->DataBufSize, 0x00));
  form->ReadClick(form->tbRead);
  EXPECT_EQ(Buffer(), data);
  form->VerifyClick(form->tbComp);
  EXPECT_EQ(Status(), ErrorNameTable[0]);
}

}  // namespace
