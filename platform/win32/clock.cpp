#include "clock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace win32::clock {
namespace {

using Wall = std::chrono::steady_clock;

std::int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Wall::now().time_since_epoch()).count();
}

double ScaleFromEnvironment() {
  const char* env = std::getenv("KLT_CLOCK_SCALE");
  if (!env || !*env) return 1.0;
  char* end = nullptr;
  double s = std::strtod(env, &end);
  if (end == env || !(s >= 0.0) || s > 1000.0) return 1.0;
  return s;
}

// The clock reads anchorMs + (wall - anchorWall) / scale, or at scale 0
// anchorMs + (wall - anchorWall) + skipped, where every Sleep adds to
// skipped what it did not wait. The simulated chips read it for every
// status byte, so a reading takes no lock: writers (a scale change, a jump)
// hold the mutex and make the sequence odd while they change the figures,
// and a reader that saw it change reads again.
struct State {
  std::mutex mutex;  // writers only
  std::atomic<std::uint64_t> sequence{0};
  std::atomic<double> scale{ScaleFromEnvironment()};
  std::atomic<std::int64_t> anchorWallNs{WallNs()};
  std::atomic<double> anchorMs{0.0};
  std::atomic<double> skippedMs{0.0};
  std::atomic<std::int64_t> lastMs{0};  // the clock never runs backwards, even across a scale change
  const std::int64_t epochAtStart = static_cast<std::int64_t>(std::time(nullptr));
};

State& S() {
  static State s;
  return s;
}

struct Figures {
  double scale, anchorMs, skippedMs;
  std::int64_t anchorWallNs;
};

Figures Load(const State& s) {
  for (;;) {
    const std::uint64_t before = s.sequence.load(std::memory_order_acquire);
    const Figures f{s.scale.load(std::memory_order_relaxed), s.anchorMs.load(std::memory_order_relaxed),
                    s.skippedMs.load(std::memory_order_relaxed), s.anchorWallNs.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && s.sequence.load(std::memory_order_relaxed) == before) return f;
  }
}

double Read(const State& s) {
  const Figures f = Load(s);
  const double wallMs = static_cast<double>(WallNs() - f.anchorWallNs) / 1e6;
  if (f.scale == 0.0) return f.anchorMs + wallMs + f.skippedMs;
  return f.anchorMs + wallMs / f.scale;
}

// Raises lastMs to at least ms; returns the new floor.
std::int64_t Floor(State& s, std::int64_t ms) {
  std::int64_t last = s.lastMs.load(std::memory_order_relaxed);
  while (last < ms && !s.lastMs.compare_exchange_weak(last, ms, std::memory_order_relaxed)) {
  }
  return std::max(last, ms);
}

std::int64_t Now(State& s) { return Floor(s, static_cast<std::int64_t>(Read(s))); }

// Changes the figures under the mutex, seen by readers as one step.
template <class F>
void Change(State& s, F f) {
  s.sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  f();
  s.sequence.fetch_add(1, std::memory_order_release);
}

}  // namespace

double Scale() { return S().scale.load(std::memory_order_relaxed); }

void SetScale(double scale) {
  if (!(scale >= 0.0)) return;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const double now = static_cast<double>(Now(s));
  Change(s, [&] {
    s.anchorMs.store(now, std::memory_order_relaxed);
    s.anchorWallNs.store(WallNs(), std::memory_order_relaxed);
    s.skippedMs.store(0.0, std::memory_order_relaxed);
    s.scale.store(scale, std::memory_order_relaxed);
  });
}

std::int64_t NowMs() { return Now(S()); }

void SleepMs(std::int64_t ms) {
  State& s = S();
  const double scale = Scale();
  if (scale == 0.0 && ms > 0) {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Jump the clock so that it reads at least now + ms for everyone.
    const std::int64_t target = Now(s) + ms;
    const double reading = Read(s);
    if (reading < static_cast<double>(target))
      Change(s, [&] {
        s.skippedMs.store(s.skippedMs.load(std::memory_order_relaxed) + static_cast<double>(target) - reading,
                          std::memory_order_relaxed);
      });
    // The sum may round a hair below the target, and nothing else may
    // run before the next reading: the target is a floor for it.
    Floor(s, target);
  }
  if (ms <= 0) {
    std::this_thread::yield();  // Sleep(0): the rest of the slice to whoever is ready
    return;
  }
  // At scale 0 the jump is the whole sleep. Yielding here would hand the
  // processor away on every simulated millisecond of a write, which on a
  // busy machine costs a scheduler slice each time.
  if (scale == 0.0) return;
  const std::int64_t deadline = NowMs() + ms;
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(static_cast<double>(ms) * scale));
  // sleep_for may wake a hair early against the clock's own reading.
  while (NowMs() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

std::int64_t CalendarSeconds() {
  State& s = S();
  return s.epochAtStart + Now(s) / 1000;
}

std::chrono::nanoseconds RealWaitFor(std::int64_t ms) {
  if (ms <= 0) return std::chrono::nanoseconds(0);
  const double scale = Scale();
  // Something done for real by another thread needs real time; at small
  // scales a time-out still leaves it a short real window.
  constexpr double kRealWindowMs = 50.0;
  double real = static_cast<double>(ms) * scale;
  real = std::max(real, std::min(static_cast<double>(ms), kRealWindowMs));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(real * 1e6));
}

}  // namespace win32::clock
