// The worker threads against the SPI plug-in and simulated chips: reading,
// comparing and blank-checking by chunks with their sums, writing with the
// page wait, skipping blank pages, erasing by command with a bounded wait
// or by writing, retries, cancel and an adapter that drops off the bus.
#include <gtest/gtest.h>

#include "app/MainFrm.h"
#include "app/thCErase.h"
#include "app/thCRead.h"
#include "app/thCWrite.h"
#include "tests/app/ops/ops_fixture.h"
#include "tests/app/ops/worker_fixture.h"

using namespace opstest;

namespace {

constexpr int kEeprom = 8192;  // 25LC640A: 32-byte pages

std::size_t BulkInBytes(const std::string& id) {
  std::size_t n = 0;
  for (const auto& e : sim::Log(id))
    if (e.kind == sim::LogEntry::Kind::BulkIn) n += e.data.size();
  return n;
}

class EepromWorkerTest : public WorkerTest {
 protected:
  void SetUp() override {
    Bind({{.id = "e", .spi = "25LC640A"}}, "QELSPI.so", "SPI", "Microchip", "25LC640A");
    ASSERT_EQ(MultiSetPower(0, 1), 1);
    image = Pattern(kEeprom, 7);
    ASSERT_TRUE(sim::PokeImage("e", sim::Bus::SPI, 0, image));
    sim::ClearLog("e");
  }
  thCRead* Reader(Cells& c, unsigned char* buffer, int size, int chunk, int mode = 0, int address = 0) {
    auto* w = new thCRead(true, 0, address, buffer, size, &c.progress, chunk, &c.done);
    w->Mode = mode;
    w->Sum = &c.sum;
    return w;
  }
  thCWrite* Writer(Cells& c, unsigned char* buffer, int size, int chunk, int mode = 0) {
    auto* w = new thCWrite(true, 0, 0, buffer, size, &c.progress, chunk, &c.done, record.WriteTime);
    w->Mode = mode;
    return w;
  }
  Bytes Chip() { return sim::ReadImage("e", sim::Bus::SPI); }
  Bytes image;
};

TEST_F(EepromWorkerTest, ReadFillsOnlyItsRangeChunkByChunkWithAShortLastChunk) {
  Bytes buf(kEeprom, 0x00);
  Cells& c = NewCells();
  // 3000 bytes from 100 in chunks of 1000: three full chunks, no fourth.
  ASSERT_TRUE(Run(Reader(c, buf.data() + 100, 3000, 1000, 0, 100), c));
  EXPECT_EQ(c.progress, 3000);
  EXPECT_EQ(c.sum, 0) << "mode 0 leaves the sum cell at 0";
  EXPECT_TRUE(std::equal(buf.begin() + 100, buf.begin() + 3100, image.begin() + 100));
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 100, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(buf.begin() + 3100, buf.end(), [](auto b) { return b == 0; }));

  Cells& whole = NewCells();
  Bytes all(kEeprom, 0x00);
  ASSERT_TRUE(Run(Reader(whole, all.data(), kEeprom, 3000), whole));
  EXPECT_EQ(whole.progress, kEeprom);
  EXPECT_EQ(all, image);
}

TEST_F(EepromWorkerTest, CompareAndBlankCheckStopAfterTheChunkOfTheFirstDifference) {
  constexpr int kChunk = 1024;
  struct Case {
    const char* what;
    int mode;
    bool blankChip;
    int differAt;  // -1: none
    int progress;
    int sumFrom, sumTo;  // chunk range of the expected sum
    std::size_t bytesRead;
  };
  const Case cases[] = {
      {"blank chip checks blank", 2, true, -1, kEeprom, 0, kEeprom, kEeprom},
      {"equal compare", 1, false, -1, kEeprom, 0, kEeprom, kEeprom},
      {"difference in the first chunk", 1, false, 10, 0, 0, kChunk, kChunk},
      {"difference in the third chunk", 1, false, 2 * kChunk + 5, 0, 2 * kChunk, 3 * kChunk, 3 * kChunk},
      {"programmed byte in a blank check", 2, false, 0, 0, 0, kChunk, kChunk},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes chip = k.blankChip ? Bytes(kEeprom, 0xFF) : image;
    ASSERT_TRUE(sim::PokeImage("e", sim::Bus::SPI, 0, chip));
    Bytes expected = chip;
    if (k.mode == 1 && k.differAt >= 0) expected[k.differAt] ^= 0x01;
    sim::ClearLog("e");
    Cells& c = NewCells();
    const Bytes kept = expected;
    ASSERT_TRUE(Run(Reader(c, expected.data(), kEeprom, kChunk, k.mode), c));
    EXPECT_EQ(c.progress, k.progress);
    EXPECT_EQ(c.sum, Sum16(chip, k.sumFrom, k.sumTo));
    EXPECT_EQ(BulkInBytes("e"), k.bytesRead);
    EXPECT_EQ(expected, kept) << "the buffer compared with is not written";
  }
  EXPECT_EQ(Sum16(Bytes(kEeprom, 0xFF)), 255 * kEeprom % 65536);
}

TEST_F(EepromWorkerTest, NoChunkSizeOrNoBytesEndsAtOnceWithoutTouchingTheChip) {
  Bytes buf(kEeprom, 0x00);
  for (int size : {kEeprom, 0}) {
    Cells& r = NewCells();
    ASSERT_TRUE(Run(Reader(r, buf.data(), size, size == 0 ? 64 : 0), r));
    EXPECT_EQ(r.progress, 0);
    Cells& w = NewCells();
    ASSERT_TRUE(Run(Writer(w, buf.data(), size, size == 0 ? 32 : 0), w));
    EXPECT_EQ(w.progress, 0);
  }
  EXPECT_TRUE(sim::Log("e").empty());
  EXPECT_EQ(Chip(), image);
}

TEST_F(EepromWorkerTest, ReadRetriesShortAnswersAndGivesUpOnTheThird) {
  Bytes buf(kEeprom, 0x00);
  // One failed bulk read: the chunk is asked again and the read completes.
  sim::FailRequests("e", 1, usb::Status::Stall, -1, 0x82);
  Cells& once = NewCells();
  ASSERT_TRUE(Run(Reader(once, buf.data(), kEeprom, 4096), once));
  EXPECT_EQ(once.progress, kEeprom);
  EXPECT_EQ(buf, image);
  // Three in one chunk end the worker before any byte counts.
  sim::FailRequests("e", 3, usb::Status::Stall, -1, 0x82);
  Cells& thrice = NewCells();
  ASSERT_TRUE(Run(Reader(thrice, buf.data(), kEeprom, 4096), thrice));
  EXPECT_EQ(thrice.progress, 0);
}

TEST_F(EepromWorkerTest, AnAdapterThatDropsOffInTheThirdChunkLeavesTheFirstTwo) {
  constexpr int kChunk = 1024;
  Bytes buf(kEeprom, 0x00);
  // How many requests one chunk takes, so the adapter can go in the middle
  // of the third.
  ASSERT_EQ(MultiRead(0, 0, buf.data(), kChunk), kChunk);
  const int perChunk = static_cast<int>(sim::Log("e").size());
  ASSERT_GT(perChunk, 1);
  sim::UnplugAfter("e", 2 * perChunk + 1);
  Cells& c = NewCells();
  ASSERT_TRUE(Run(Reader(c, buf.data(), kEeprom, kChunk), c));
  EXPECT_EQ(c.progress, 2 * kChunk);
  EXPECT_FALSE(sim::IsPlugged("e"));
  // The write worker gives up the same way on an adapter that is gone.
  Cells& w = NewCells();
  ASSERT_TRUE(Run(Writer(w, buf.data(), kEeprom, 32), w));
  EXPECT_EQ(w.progress, 0);
  // The host hears of the removal from another thread: let it finish, so
  // the next rig starts on a bus without this adapter.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    win32::HANDLE h =
        win32::CreateFileA("\\\\.\\KltUsb2Device0", win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (h == win32::INVALID_HANDLE_VALUE) break;
    win32::CloseHandle(h);
    ASSERT_LT(std::chrono::steady_clock::now(), cap);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(EepromWorkerTest, SwappedWordsGoToTheChipAndComeBackWithoutTouchingTheSource) {
  Bytes source = Pattern(kEeprom, 3);
  const Bytes original = source;
  Cells& w = NewCells();
  thCWrite* writer = Writer(w, source.data(), kEeprom, 32);
  writer->SwapBytes = true;
  ASSERT_TRUE(Run(writer, w));
  EXPECT_EQ(w.progress, kEeprom);
  EXPECT_EQ(source, original) << "the swap works on a copy";
  Bytes swapped = original;
  TMainForm::SwapBufferBytes(swapped.data(), kEeprom);
  EXPECT_EQ(Chip(), swapped);

  Bytes back(kEeprom, 0x00);
  Cells& r = NewCells();
  thCRead* reader = Reader(r, back.data(), kEeprom, 1000);  // chunks stay even
  reader->SwapBytes = true;
  ASSERT_TRUE(Run(reader, r));
  EXPECT_EQ(back, original);
}

TEST(SwapBufferBytes, SwapsPairsAndLeavesAnOddLastByte) {
  Bytes four{1, 2, 3, 4}, three{1, 2, 3}, one{9};
  TMainForm::SwapBufferBytes(four.data(), 4);
  TMainForm::SwapBufferBytes(three.data(), 3);
  TMainForm::SwapBufferBytes(one.data(), 1);
  EXPECT_EQ(four, (Bytes{2, 1, 4, 3}));
  EXPECT_EQ(three, (Bytes{2, 1, 3}));
  EXPECT_EQ(one, (Bytes{9}));
}

TEST_F(EepromWorkerTest, WriteSendsEveryPageAndSkipModeSendsOnlyPagesWithData) {
  Bytes data = Pattern(kEeprom, 11);
  Cells& w = NewCells();
  ASSERT_TRUE(Run(Writer(w, data.data(), kEeprom, 32), w));
  EXPECT_EQ(w.progress, kEeprom);
  EXPECT_EQ(Chip(), data);

  // Skip mode over a chip of zeros: the blank pages stay zero, so they were
  // not sent; a page with one byte set is sent whole.
  ASSERT_TRUE(sim::FillImage("e", sim::Bus::SPI, 0x00));
  Bytes sparse(kEeprom, 0xFF);
  sparse[32 * 5 + 7] = 0x12;
  Cells& s = NewCells();
  ASSERT_TRUE(Run(Writer(s, sparse.data(), kEeprom, 32, 1), s));
  EXPECT_EQ(s.progress, kEeprom);
  Bytes expected(kEeprom, 0x00);
  std::copy(sparse.begin() + 160, sparse.begin() + 192, expected.begin() + 160);
  EXPECT_EQ(Chip(), expected);

  // All blank: nothing goes out and the whole range counts.
  sim::ClearLog("e");
  Bytes blank(kEeprom, 0xFF);
  Cells& b = NewCells();
  ASSERT_TRUE(Run(Writer(b, blank.data(), kEeprom, 32, 1), b));
  EXPECT_EQ(b.progress, kEeprom);
  EXPECT_TRUE(sim::Log("e").empty());
}

TEST_F(EepromWorkerTest, WriteRetriesARefusedPageAndStopsUncountedOnTheThird) {
  Bytes data = Pattern(kEeprom, 5);
  sim::FailRequests("e", 1, usb::Status::Stall, -1, 0x01);
  Cells& once = NewCells();
  ASSERT_TRUE(Run(Writer(once, data.data(), kEeprom, 32), once));
  EXPECT_EQ(once.progress, kEeprom);
  EXPECT_EQ(Chip(), data);

  // Every transfer of a page failing: three attempts, then nothing counts.
  ASSERT_TRUE(sim::PokeImage("e", sim::Bus::SPI, 0, image));
  sim::FailRequests("e", 1000, usb::Status::Stall, -1, 0x01);
  Cells& never = NewCells();
  ASSERT_TRUE(Run(Writer(never, data.data(), kEeprom, 32), never));
  EXPECT_EQ(never.progress, 0);
  sim::ClearFaults("e");
}

TEST_F(EepromWorkerTest, APageLeftBusyFailsTheWriteInsteadOfSendingTheNextOne) {
  Bytes data = Pattern(kEeprom, 9);
  sim::SetChipStuckBusy("e", sim::Bus::SPI, true);
  const auto start = win32::clock::NowMs();
  Cells& w = NewCells();
  ASSERT_TRUE(Run(Writer(w, data.data(), kEeprom, 32), w));
  EXPECT_EQ(w.progress, 0) << "the page after which the chip stayed busy does not count";
  // The page wait and one longer wait, no more.
  EXPECT_LT(win32::clock::NowMs() - start, 2000);
  sim::SetChipStuckBusy("e", sim::Bus::SPI, false);
}

TEST_F(EepromWorkerTest, ACancelMadeBeforeTheWorkerIsDroppedOneMadeAfterStopsIt) {
  Bytes buf(kEeprom, 0x00);
  TCancelForm::CancelRequest = true;
  Cells& before = NewCells();
  thCRead* r = Reader(before, buf.data(), kEeprom, 1024);
  EXPECT_FALSE(TCancelForm::CancelRequest) << "the constructor drops it";
  ASSERT_TRUE(Run(r, before));
  EXPECT_EQ(before.progress, kEeprom);

  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    sim::ClearLog("e");
    Cells& c = NewCells();
    TThread* worker = write ? static_cast<TThread*>(Writer(c, buf.data(), kEeprom, 32))
                            : static_cast<TThread*>(Reader(c, buf.data(), kEeprom, 1024));
    TCancelForm::CancelRequest = true;  // after creation: seen before the first chunk
    worker->Resume();
    ASSERT_TRUE(WaitDone(c));
    EXPECT_EQ(c.progress, 0);
    EXPECT_TRUE(sim::Log("e").empty());
  }
}

class FlashWorkerTest : public WorkerTest {
 protected:
  void SetUp() override {
    Bind({{.id = "f", .spi = "W25Q80DV"}}, "QELSPI.so", "SPI", "Winbond", "W25Q80DV");
    ASSERT_EQ(MultiSetPower(0, 1), 1);
    ASSERT_TRUE(sim::FillImage("f", sim::Bus::SPI, 0x00));
  }
  thCWrite* Eraser(Cells& c, int chipEraseTime) {
    auto* w =
        new thCWrite(true, 0, 0, nullptr, record.RomSize, &c.progress, record.PageSize, &c.done, record.WriteTime);
    w->Mode = 2;
    w->ChipEraseTime = chipEraseTime;
    return w;
  }
  bool Blank() {
    const Bytes chip = sim::ReadImage("f", sim::Bus::SPI);
    return std::all_of(chip.begin(), chip.end(), [](auto b) { return b == 0xFF; });
  }
};

TEST_F(FlashWorkerTest, TheEraseTimeIsReadOnTheCreatorsThreadAndPlansTheWait) {
  EXPECT_EQ(ReadChipEraseTime(), 6);  // W25Q80DV
  struct Case {
    int seconds, limit, pollMs;
  } const cases[] = {{100, 10, 10000}, {200, 20, 10000}, {5, 500, 10}, {0, 500, 20}, {-3, 500, 20}};
  for (const Case& k : cases) {
    const EraseWaitPlan plan = PlanEraseWait(k.seconds);
    EXPECT_EQ(plan.limit, k.limit) << k.seconds;
    EXPECT_EQ(plan.pollMs, k.pollMs) << k.seconds;
  }
}

TEST_F(FlashWorkerTest, EraseModeUsesTheChipsEraseCommandAndWaitsForIt) {
  Cells& c = NewCells();
  ASSERT_TRUE(Run(Eraser(c, ReadChipEraseTime()), c));
  EXPECT_EQ(c.progress, record.RomSize);
  EXPECT_TRUE(Blank());
}

TEST_F(FlashWorkerTest, AChipThatNeverGetsReadyEndsTheEraseWaitWithinTheEraseTime) {
  sim::SetChipStuckBusy("f", sim::Bus::SPI, true);
  const auto start = win32::clock::NowMs();
  Cells& c = NewCells();
  ASSERT_TRUE(Run(Eraser(c, 6), c));
  const auto took = win32::clock::NowMs() - start;
  EXPECT_GE(took, 6000);
  EXPECT_LT(took, 6000 + 1000);
  EXPECT_GT(c.progress, 0) << "the estimate moved on";
  EXPECT_LT(c.progress, record.RomSize);
  sim::SetChipStuckBusy("f", sim::Bus::SPI, false);
}

TEST_F(FlashWorkerTest, ACancelEndsTheEraseWaitAtOnce) {
  // In the adapter's own time: at scale 0 the worker's waits jump the clock
  // through every poll before this thread gets to cancel.
  const ClockAtScale slow(1.0);
  sim::SetChipStuckBusy("f", sim::Bus::SPI, true);
  const auto start = win32::clock::NowMs();
  Cells& c = NewCells();
  thCWrite* w = Eraser(c, 200);  // 20 polls of 10 s each
  w->Resume();
  // A second into the first poll.
  while (win32::clock::NowMs() - start < 1000 && !c.done) std::this_thread::yield();
  TCancelForm::CancelRequest = true;
  ASSERT_TRUE(WaitDone(c));
  // Before the first 10 s poll would end; a sanitized build is slow enough
  // that the host's own time fills a few seconds of it.
  EXPECT_LT(win32::clock::NowMs() - start, 9000) << "seen within the poll, not at its end";
  EXPECT_EQ(c.progress, 0);
  sim::SetChipStuckBusy("f", sim::Bus::SPI, false);
}

TEST_F(FlashWorkerTest, TheChipEraseWorkerWaitsForReadyOrTheTimeLimit) {
  Cells& ok = NewCells();
  ASSERT_TRUE(Run(new thCErase(true, 0, &ok.done, &ok.elapsed, 10), ok));
  EXPECT_LT(ok.elapsed, 10);
  EXPECT_TRUE(Blank());

  sim::SetChipStuckBusy("f", sim::Bus::SPI, true);
  const auto start = win32::clock::NowMs();
  Cells& stuck = NewCells();
  ASSERT_TRUE(Run(new thCErase(true, 0, &stuck.done, &stuck.elapsed, 10), stuck));
  EXPECT_EQ(stuck.elapsed, 10);
  EXPECT_GE(win32::clock::NowMs() - start, 9000);

  Cells& cancelled = NewCells();
  thCErase* e = new thCErase(true, 0, &cancelled.done, &cancelled.elapsed, 10);
  TCancelForm::CancelRequest = true;
  ASSERT_TRUE(Run(e, cancelled));
  EXPECT_EQ(cancelled.elapsed, 0);
  sim::SetChipStuckBusy("f", sim::Bus::SPI, false);
}

}  // namespace
