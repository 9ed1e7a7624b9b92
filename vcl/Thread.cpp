#include "vcl/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <deque>
#include <future>

namespace {

struct SyncCall {
  std::function<void()> code;
  std::promise<void> done;
};

std::mutex syncMutex;
std::deque<SyncCall*> syncQueue;

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace

bool TThread::CheckSynchronize() {
  bool ran = false;
  for (;;) {
    SyncCall* call = nullptr;
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      if (syncQueue.empty()) return ran;
      call = syncQueue.front();
      syncQueue.pop_front();
    }
    try {
      call->code();
      call->done.set_value();
    } catch (...) {
      call->done.set_exception(std::current_exception());
    }
    ran = true;
  }
}

void TThread::Synchronize(const std::function<void()>& code) {
  if (OnGuiThread()) {
    code();
    return;
  }
  SyncCall call;
  call.code = code;
  std::future<void> done = call.done.get_future();
  {
    std::lock_guard<std::mutex> lock(syncMutex);
    syncQueue.push_back(&call);
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
  done.get();  // rethrows on this thread what the GUI thread raised
}

TThread::TThread(bool createSuspended) {
  (void)createSuspended;
}

TThread::~TThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      terminated_ = true;
      WaitFor();
    }
  }
}

void TThread::Resume() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  // The new thread waits for this lock before it runs, so thread_ is stored
  // before a free-on-terminate worker can delete itself (and detach it).
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    started_ = false;
    throw;
  }
}

void TThread::Run() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  try {
    Execute();
  } catch (const Exception& e) {
    fatal_ = e.Message;
  } catch (const std::exception& e) {
    fatal_ = e.what();
  } catch (...) {
    fatal_ = "";
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
    }
  }
  const bool freeIt = freeOnTerminate_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
  // Nothing of the object is touched after this.
  if (freeIt) delete this;
}

int TThread::WaitFor() {
  if (!started_) return returnValue_;
  const bool gui = OnGuiThread();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    if (gui) {
      lock.unlock();
      CheckSynchronize();
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(5));
    } else {
      cv_.wait(lock);
    }
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}
