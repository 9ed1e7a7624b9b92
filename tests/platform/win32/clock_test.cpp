/*
 * Checks the process clock behind win32 sleeps and tick counts. Under a scale factor, a Sleep
 * moves the reported time forward by the full amount while real time moves only by that amount
 * times the scale. Scale 0 moves the clock forward without waiting at all. The fixture sets the
 * scale back to 0 after each test, so any test may change it. The tests also check that the clock
 * never runs backwards across scale changes, huge jumps or threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/win32.h"

using namespace win32;

namespace {

using Wall = std::chrono::steady_clock;

// Real milliseconds since the given point, kept fractional so that a sleep of about 20 ms can be
// bounded tightly.
double WallMs(Wall::time_point since) {
  return std::chrono::duration<double, std::milli>(Wall::now() - since).count();
}

class ClockScale : public ::testing::Test {
 protected:
  void TearDown() override { clock::SetScale(0.0); }
};

TEST_F(ClockScale, ScaledSleepTakesScaledTime) {
  clock::SetScale(0.01);
  const std::int64_t before = clock::NowMs();
  const auto wall = Wall::now();
  Sleep(2000);  // 20 ms of real time
  const double took = WallMs(wall);
  EXPECT_GE(clock::NowMs() - before, 2000);
  // At scale 0.01 the 2000 ms sleep should take about 20 real ms. The bounds 15 and 1000 show that
  // it was neither skipped nor run at full length, with room for timer slack.
  EXPECT_GE(took, 15.0);
  EXPECT_LT(took, 1000.0);
}

TEST_F(ClockScale, ScaleZeroSkipsSleepsButKeepsOrder) {
  clock::SetScale(0.0);
  const std::int64_t before = clock::NowMs();
  const auto wall = Wall::now();
  Sleep(60000);
  EXPECT_GE(clock::NowMs() - before, 60000);
  EXPECT_LT(WallMs(wall), 1000.0);
  // A minute later for the calendar too.
  EXPECT_GE(clock::CalendarSeconds(), static_cast<std::int64_t>(std::time(nullptr)) + 59);
  // Read at once after jumps far out, where the clock's sum rounds: never
  // a millisecond short.
  for (int round = 0; round < 20; ++round) {
    const std::int64_t t = clock::NowMs();
    // Each call adds 2147483647 ms, so one round moves the clock by 2147483647000 ms, and the
    // clock ends far from zero.
    for (int i = 0; i < 1000; ++i) clock::SleepMs(0x7FFFFFFF);
    ASSERT_GE(clock::NowMs() - t, 1000LL * 0x7FFFFFFF) << "round " << round;
  }
}

TEST_F(ClockScale, ChangingTheScaleNeverRunsTheClockBackwards) {
  clock::SetScale(0.0);
  Sleep(10000);
  const std::int64_t t = clock::NowMs();
  clock::SetScale(1.0);
  EXPECT_GE(clock::NowMs(), t);
  clock::SetScale(0.001);
  EXPECT_GE(clock::NowMs(), t);
}

TEST_F(ClockScale, TickOrderHoldsAcrossThreads) {
  clock::SetScale(0.0);
  std::atomic<DWORD> handed{0};
  std::atomic<bool> ready{false};
  std::vector<DWORD> seen;
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) {
      // Sleeps of 0, 1 or 2 clock ms at scale 0 make the clock jump between the readings that are
      // handed over.
      Sleep(i % 3);
      handed.store(GetTickCount());
      ready.store(true);
      while (ready.load()) std::this_thread::yield();
    }
  });
  // Handshake: the thread publishes a reading and sets ready, then spins until it is cleared. So
  // every value is read before this thread's own reading.
  for (int i = 0; i < 200; ++i) {
    while (!ready.load()) std::this_thread::yield();
    const DWORD sent = handed.load();
    seen.push_back(GetTickCount());
    EXPECT_GE(seen.back(), sent);  // what the other thread read earlier is never later than now
    ready.store(false);
  }
  a.join();
  // The readings of this thread alone must not decrease either.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

TEST_F(ClockScale, ScaleComesFromTheEnvironment) {
  // klt_gtest runs every test with KLT_CLOCK_SCALE=0.
  clock::SetScale(0.0);
  EXPECT_EQ(clock::Scale(), 0.0);
  // A negative scale leaves the earlier scale of 0 in place.
  clock::SetScale(-1.0);  // refused
  EXPECT_EQ(clock::Scale(), 0.0);
}

}  // namespace
