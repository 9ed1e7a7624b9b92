#include "app/thCErase.h"

#include "app/CancelFrm.h"
#include "app/PluginSlots.h"
#include "platform/win32/win32.h"

namespace {
constexpr int kErasePollPauseMs = 10;
}

thCErase::thCErase(bool createSuspended, int adapter, std::atomic<bool>* done, std::atomic<int>* elapsed, int timeLimit)
    : TThread(true), Adapter(adapter), Done(done), Elapsed(elapsed), TimeLimit(timeLimit) {
  TCancelForm::CancelRequest = false;
  SetFreeOnTerminate(true);
  if (!createSuspended) Resume();
}

void thCErase::Execute() {
  // Without the erase (or the ready poll) there is nothing to wait for: the
  // elapsed cell goes to the limit, which the creator reads as a time-out.
  if (MultiChipErase == nullptr || MultiWaitDone == nullptr) {
    Elapsed->store(TimeLimit, std::memory_order_relaxed);
    Done->store(true, std::memory_order_release);
    return;
  }
  MultiChipErase(Adapter);
  const std::int64_t start = win32::clock::CalendarSeconds();
  for (;;) {
    const int elapsed = static_cast<int>(win32::clock::CalendarSeconds() - start);
    Elapsed->store(elapsed, std::memory_order_relaxed);
    if (TCancelForm::CancelRequest) break;
    if (elapsed >= TimeLimit) break;
    if (MultiWaitDone(Adapter, 1) != 0) break;
    win32::Sleep(kErasePollPauseMs);
  }
  Done->store(true, std::memory_order_release);
}
