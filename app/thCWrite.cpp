#include "app/thCWrite.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app/CancelFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/WorkerRetry.h"

namespace {

// An erase poll is split into waits of at most this long, so a cancel is
// seen within a fraction of a second even while a large flash erases.
constexpr int kEraseSliceMs = 100;
// The erase time assumed when the device file names none.
constexpr int kDefaultEraseSeconds = 10;
// After a page wait that ran out, one more wait of this many page times (at
// least kMinPageRewaitMs) before the chip counts as stuck.
constexpr int kPageRewaitFactor = 10;
constexpr int kMinPageRewaitMs = 100;
// A page wait is split into waits of at most this long (ms, or acknowledge
// polls on I2C), so a cancel ends a long wait on a chip that stays busy.
constexpr int kPageWaitSlice = 100;

bool AllBlank(const unsigned char* data, int n) {
  return std::all_of(data, data + n, [](unsigned char b) { return b == 0xFF; });
}

}  // namespace

int ReadChipEraseTime() {
  if (ReadParam == nullptr) return 0;
  const char* text = ReadParam("ChipEraseTime");
  return text == nullptr ? 0 : NumberTextDef(text, 0);
}

EraseWaitPlan PlanEraseWait(int chipEraseTime) {
  EraseWaitPlan plan{};
  plan.limit = chipEraseTime / 10;
  if (plan.limit <= 0) plan.limit = 500;
  const long long totalMs = 1000LL * (chipEraseTime > 0 ? chipEraseTime : kDefaultEraseSeconds);
  plan.pollMs = static_cast<int>(std::max<long long>(1, totalMs / plan.limit));
  return plan;
}

thCWrite::thCWrite(bool createSuspended, int adapter, int address, unsigned char* buffer, int size,
                   std::atomic<int>* progress, int chunkSize, std::atomic<bool>* done, int writeTime)
    : TThread(true),
      Adapter(adapter),
      Address(address),
      Buffer(buffer),
      Size(size),
      ChunkSize(chunkSize),
      Progress(progress),
      Done(done),
      WriteTime(writeTime) {
  TCancelForm::CancelRequest = false;
  SetFreeOnTerminate(true);
  if (!createSuspended) Resume();
}

void thCWrite::Execute() {
  Count = 0;
  try {
    Run();
  } catch (...) {
    // Out of memory for a scratch chunk: the range ends short.
  }
  Progress->store(Count, std::memory_order_relaxed);
  Done->store(true, std::memory_order_release);
}

void thCWrite::Run() {
  if (ChunkSize <= 0 || Size < 0 || MultiWrite == nullptr || MultiWaitDone == nullptr || MultiWriteControl == nullptr)
    return;

  std::vector<unsigned char> scratch;
  bool eraseWait = false;
  if (Mode == 2) {
    if (MultiWriteControl(Adapter, 2) != 0) {
      eraseWait = true;
    } else {
      scratch.assign(static_cast<std::size_t>(ChunkSize), 0xFF);
    }
  } else {
    if (Size > 0 && Buffer == nullptr) return;
    if (SwapBytes) scratch.resize(static_cast<std::size_t>(ChunkSize));
  }
  if (eraseWait) {
    EraseWait();
    return;
  }

  while (!Terminated() && Count < Size) {
    if (TCancelForm::CancelRequest) break;
    // A chunk ends at a page boundary: a page write that crosses one wraps
    // inside its page on the chip and overwrites bytes before the range.
    const int n = std::min(ChunkSize - Address % ChunkSize, Size - Count);
    const unsigned char* data = nullptr;
    if (Mode == 2) {
      data = scratch.data();
    } else if (SwapBytes) {
      std::memcpy(scratch.data(), Buffer + Count, static_cast<std::size_t>(n));
      TMainForm::SwapBufferBytes(scratch.data(), n);
      data = scratch.data();
    } else {
      data = Buffer + Count;
    }
    if (!(Mode == 1 && AllBlank(data, n)) && !SendChunk(data, n)) break;
    Count += n;
    Address += n;
    Progress->store(Count, std::memory_order_relaxed);
  }
}

// Sends one chunk and, after MultiWrite, waits for the chip. False when the
// chunk did not go out in three attempts, the chip stayed busy after it (a
// page sent to a busy chip would be lost, so the write must not go on) or
// a cancel ended the wait.
bool thCWrite::SendChunk(const unsigned char* data, int n) {
  const bool fast = UseFastWrite != 0 && FastWrite != nullptr;
  for (int failures = 0;;) {
    const int sent = fast ? FastWrite(Adapter, Address, data, n) : MultiWrite(Adapter, Address, data, n);
    if (sent == n) break;
    if (++failures >= kTransferAttempts) return false;
    win32::Sleep(kRetryPauseMs);
  }
  if (fast || WriteTime <= 0) return true;
  if (WaitReady(WriteTime)) return true;
  if (TCancelForm::CancelRequest) return false;
  const int rewait = static_cast<int>(std::clamp<long long>(static_cast<long long>(WriteTime) * kPageRewaitFactor,
                                                             kMinPageRewaitMs, INT_MAX));
  return WaitReady(rewait);
}

// MultiWaitDone for up to total, in slices; false when the chip is still
// busy at the end or a cancel came first.
bool thCWrite::WaitReady(int total) {
  for (int left = total; left > 0;) {
    const int slice = std::min(left, kPageWaitSlice);
    if (MultiWaitDone(Adapter, slice) != 0) return true;
    left -= slice;
    if (TCancelForm::CancelRequest) return false;
  }
  return false;
}

// The chip erases by its own command: poll until it is ready, moving the
// progress on by an estimate. The wait is cut into polls of the erase time's
// share (limit + 1 of them at most) and each poll into short waits, so a chip
// that never gets ready ends the worker after the erase time and a cancel
// is seen at once.
bool thCWrite::EraseWait() {
  const EraseWaitPlan plan = PlanEraseWait(ChipEraseTime);
  const int step = Size / plan.limit;
  const std::int64_t start = win32::clock::NowMs();
  int polls = 0;
  while (!Terminated() && Count < Size) {
    if (TCancelForm::CancelRequest) return false;
    if (polls > plan.limit) return false;
    const std::int64_t pollEnd = start + static_cast<std::int64_t>(polls + 1) * plan.pollMs;
    bool ready = false;
    do {
      const std::int64_t left = pollEnd - win32::clock::NowMs();
      const int wait = static_cast<int>(std::clamp<std::int64_t>(left, 1, kEraseSliceMs));
      ready = MultiWaitDone(Adapter, wait) != 0;
    } while (!ready && !TCancelForm::CancelRequest && win32::clock::NowMs() < pollEnd);
    if (ready) {
      Count = Size;
      Progress->store(Count, std::memory_order_relaxed);
      return true;
    }
    if (TCancelForm::CancelRequest) return false;
    // Polls whose time went by while this one waited count as polled.
    polls = std::max(polls + 1, static_cast<int>((win32::clock::NowMs() - start) / plan.pollMs));
    const long long estimate = static_cast<long long>(step) * polls;
    if (estimate < Size) {
      Count = static_cast<int>(estimate);
      Progress->store(Count, std::memory_order_relaxed);
    }
  }
  return false;
}
