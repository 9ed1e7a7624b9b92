// The process clock. Every wait and tick read of the system goes through it,
// so tests can run the clock fast while every ordering stays real.
//
// Scale s > 0: one clock millisecond takes s real milliseconds.
// Scale 0: the clock runs at wall speed, and every Sleep jumps it forward
// by the time slept instead of waiting (no one waits on the wall clock for
// what the clock can skip).
// The scale comes from the environment variable KLT_CLOCK_SCALE (default 1).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace win32::clock {

double Scale();
void SetScale(double scale);

// Milliseconds on the process clock since the process started.
std::int64_t NowMs();
// Sleeps ms clock milliseconds.
void SleepMs(std::int64_t ms);
// Seconds since the epoch on the process clock (wall time at start-up plus
// clock time since).
std::int64_t CalendarSeconds();

// How long to wait in real time for something that another thread does for
// real, with a time-out of ms clock milliseconds. At scale 0 a real event
// still gets a short real window before the time-out counts as passed.
std::chrono::nanoseconds RealWaitFor(std::int64_t ms);

// Waits on cv until pred holds or ms clock milliseconds have passed; returns
// pred(). After a time-out the clock is at least ms further on.
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t ms, Pred pred) {
  const std::int64_t deadline = NowMs() + ms;
  if (cv.wait_for(lock, RealWaitFor(ms), pred)) return true;
  if (!pred()) {
    lock.unlock();
    const std::int64_t left = deadline - NowMs();
    if (left > 0) SleepMs(left);
    lock.lock();
  }
  return pred();
}

}  // namespace win32::clock
