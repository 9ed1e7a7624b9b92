// Worker threads: created suspended, started with Resume, optionally freed
// when they end; Terminate only raises a flag the worker reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

class TThread : public TObject {
 public:
  // The thread waits for Resume (or Start). A worker is always created
  // suspended: its Execute may only run once its object is complete.
  explicit TThread(bool createSuspended = true);
  // Destroying a thread that still runs terminates it and waits for it
  // (not for a free-on-terminate thread, which destroys itself).
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Start() { Resume(); }
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Suspended() const { return !started_; }
  bool Finished() const { return finished_; }
  // Waits until Execute has returned; returns ReturnValue. On the GUI
  // thread it keeps serving Synchronize calls meanwhile.
  int WaitFor();
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  void SetFreeOnTerminate(bool v) { freeOnTerminate_ = v; }
  int ReturnValue() const { return returnValue_; }
  // The message of an exception that ended Execute (none leaves the worker).
  const AnsiString& FatalException() const { return fatal_; }

  // Runs on the GUI thread (from the message loop) when Execute has ended.
  TNotifyEvent OnTerminate;

  // Runs code on the GUI thread and waits for it.
  void Synchronize(const std::function<void()>& code);
  // Runs the Synchronize calls waiting for the GUI thread; true if any ran.
  static bool CheckSynchronize();

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(int v) { returnValue_ = v; }

 private:
  void Run();
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
  std::atomic<int> returnValue_{0};
  AnsiString fatal_;
};
