// The chip-erase worker: starts the chip's own erase and waits, within a
// time limit, until the chip is ready again.
#pragma once

#include <atomic>

#include "vcl/Thread.h"

class thCErase : public TThread {
 public:
  thCErase(bool createSuspended, int adapter, std::atomic<bool>* done, std::atomic<int>* elapsed, int timeLimit);

  int Adapter;
  std::atomic<bool>* Done;
  std::atomic<int>* Elapsed;  // seconds since the erase started
  int TimeLimit;              // seconds

 protected:
  void Execute() override;
};
