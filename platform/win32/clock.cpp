#include "clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace win32::clock {
namespace {

using Wall = std::chrono::steady_clock;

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
// skipped what it did not wait.
struct State {
  std::mutex mutex;
  double scale = ScaleFromEnvironment();
  Wall::time_point anchorWall = Wall::now();
  double anchorMs = 0.0;
  double skippedMs = 0.0;
  std::int64_t lastMs = 0;  // the clock never runs backwards, even across a scale change
  std::int64_t epochAtStart = static_cast<std::int64_t>(std::time(nullptr));
};

State& S() {
  static State s;
  return s;
}

double ReadLocked(State& s) {
  double wallMs = std::chrono::duration<double, std::milli>(Wall::now() - s.anchorWall).count();
  if (s.scale == 0.0) return s.anchorMs + wallMs + s.skippedMs;
  return s.anchorMs + wallMs / s.scale;
}

std::int64_t NowLocked(State& s) {
  auto now = static_cast<std::int64_t>(ReadLocked(s));
  if (now < s.lastMs) now = s.lastMs;
  s.lastMs = now;
  return now;
}

}  // namespace

double Scale() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().scale;
}

void SetScale(double scale) {
  if (!(scale >= 0.0)) return;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.anchorMs = static_cast<double>(NowLocked(s));
  s.anchorWall = Wall::now();
  s.skippedMs = 0.0;
  s.scale = scale;
}

std::int64_t NowMs() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return NowLocked(s);
}

void SleepMs(std::int64_t ms) {
  State& s = S();
  double scale;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    scale = s.scale;
    if (scale == 0.0) {
      if (ms > 0) {
        // Jump the clock so that it reads at least now + ms for everyone.
        const std::int64_t target = NowLocked(s) + ms;
        const double reading = ReadLocked(s);
        if (reading < static_cast<double>(target)) s.skippedMs += static_cast<double>(target) - reading;
        // The sum may round a hair below the target, and nothing else may
        // run before the next reading: the target is a floor for it.
        if (s.lastMs < target) s.lastMs = target;
      }
    }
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
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.epochAtStart + NowLocked(s) / 1000;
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
