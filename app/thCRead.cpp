#include "app/thCRead.h"

#include <algorithm>
#include <vector>

#include "app/CancelFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/WorkerRetry.h"

thCRead::thCRead(bool createSuspended, int adapter, int address, unsigned char* buffer, int size,
                 std::atomic<int>* progress, int chunkSize, std::atomic<bool>* done)
    : TThread(true),
      Adapter(adapter),
      Buffer(buffer),
      Size(size),
      ChunkSize(chunkSize),
      Progress(progress),
      Done(done),
      Address(address) {
  // A request made before this operation started is not meant for it.
  TCancelForm::CancelRequest = false;
  SetFreeOnTerminate(true);
  if (!createSuspended) Resume();
}

void thCRead::Execute() {
  unsigned int sum = 0;
  Count = 0;
  try {
    Run(sum);
  } catch (...) {
    // Out of memory for the scratch chunk: the range ends short.
  }
  Progress->store(Count, std::memory_order_release);
  if (Sum && Mode != 0) Sum->store(static_cast<int>(sum & 0xFFFF), std::memory_order_relaxed);
  // Last access to the creator's cells: it may return as soon as it sees this.
  Done->store(true, std::memory_order_release);
}

void thCRead::Run(unsigned int& sum) {
  if (ChunkSize <= 0 || Size <= 0 || Buffer == nullptr || MultiRead == nullptr) return;
  std::vector<unsigned char> scratch;
  if (Mode != 0) scratch.resize(static_cast<std::size_t>(ChunkSize));
  if (Sum) Sum->store(0, std::memory_order_relaxed);

  while (!Terminated() && Count < Size) {
    if (TCancelForm::CancelRequest) break;
    const int chunkStart = Count;
    const int n = std::min(ChunkSize, Size - Count);
    unsigned char* dest = Mode == 0 ? Buffer + chunkStart : scratch.data();

    // Short reads keep what came back and ask for the rest at the new
    // address; the third short answer within one chunk ends the worker.
    int got = 0;
    int failures = 0;
    while (got < n) {
      const int want = n - got;
      const int r = std::clamp(MultiRead(Adapter, Address, dest + got, want), 0, want);
      got += r;
      Count += r;
      Address += r;
      if (r == want) break;
      if (++failures >= kTransferAttempts) break;
      win32::Sleep(kRetryPauseMs);
    }
    if (got < n) break;

    if (SwapBytes) TMainForm::SwapBufferBytes(dest, n);
    if (Mode != 0) {
      const unsigned char* expected = Buffer + chunkStart;
      for (int i = 0; i < n; ++i) {
        if (dest[i] != (Mode == 1 ? expected[i] : 0xFF)) {
          Count = 0;
          sum = 0;
          Terminate();
          break;
        }
      }
    }
    // Release: a creator that loads the progress may read the bytes up to it.
    Progress->store(Count, std::memory_order_release);
    for (int i = 0; i < n; ++i) sum += dest[i];
  }
}
