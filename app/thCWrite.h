// The write worker: writes a buffer to a range of the chip page by page
// (chunks end at multiples of the chunk size, so none crosses a page),
// optionally skipping blank pages, or erases the whole chip (by its erase
// command and a bounded wait, or by writing 0xFF), while the creating
// thread polls the cells it handed over.
#pragma once

#include <atomic>

#include "vcl/Thread.h"

class thCWrite : public TThread {
 public:
  thCWrite(bool createSuspended, int adapter, int address, unsigned char* buffer, int size, std::atomic<int>* progress,
           int chunkSize, std::atomic<bool>* done, int writeTime);

  int Adapter;
  int Address;
  unsigned char* Buffer;
  int Size;
  int ChunkSize;
  std::atomic<int>* Progress;
  int Count = 0;
  std::atomic<bool>* Done;
  int Mode = 0;          // 0 write, 1 skip chunks that are all 0xFF, 2 erase
  int WriteTime;         // ms handed to MultiWaitDone after each page; 0 no wait
  int UseFastWrite = 0;  // non-zero: FastWrite, which waits by itself
  bool SwapBytes = false;
  // The chip's erase time in seconds as the device file gives it (0 when it
  // gives none). The creator reads it on its own thread (ReadChipEraseTime):
  // the plug-in's ReadParam keeps one text buffer and is no call for a
  // worker that runs beside others.
  int ChipEraseTime = 0;

 protected:
  void Execute() override;

 private:
  void Run();
  bool EraseWait();
  bool SendChunk(const unsigned char* data, int n);
  bool WaitReady(int total);
};

// The device file's ChipEraseTime of the selected chip through the plug-in
// in seconds, 0 when the plug-in has no ReadParam or the value is no
// number. For the creator's thread.
int ReadChipEraseTime();

// The erase wait of thCWrite in numbers: a poll limit of ChipEraseTime / 10
// (500 when that gives 0) and, for each poll, its share of the erase time.
struct EraseWaitPlan {
  int limit;
  int pollMs;
};
EraseWaitPlan PlanEraseWait(int chipEraseTime);
