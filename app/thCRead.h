// The read worker: reads a range of the chip into a buffer, or compares it
// with a buffer, or checks that it is blank, one chunk at a time, while the
// creating thread polls the cells it handed over.
#pragma once

#include <atomic>

#include "vcl/Thread.h"

class thCRead : public TThread {
 public:
  // The cells belong to the creator and must outlive the worker's run; the
  // done flag is the worker's last access to any of them.
  thCRead(bool createSuspended, int adapter, int address, unsigned char* buffer, int size, std::atomic<int>* progress,
          int chunkSize, std::atomic<bool>* done);

  int Adapter;
  unsigned char* Buffer;  // the byte at chip address Address at the start
  int Size;
  int ChunkSize;
  std::atomic<int>* Progress;
  int Count = 0;
  std::atomic<bool>* Done;
  int Mode = 0;                     // 0 read, 1 compare with Buffer, 2 blank check
  std::atomic<int>* Sum = nullptr;  // 16-bit sum of the bytes read (modes 1 and 2)
  int Address;
  bool SwapBytes = false;  // swap the bytes of every 16-bit word read

 protected:
  void Execute() override;

 private:
  void Run(unsigned int& sum);
};
