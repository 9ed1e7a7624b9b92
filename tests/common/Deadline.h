// A bound on something that must not hang: when the scope is not left in
// time, the test program ends at once with a message, as a hang cannot be
// recovered from in-process. Not a speed check: the bound is generous.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace klt_test {

class Deadline {
 public:
  explicit Deadline(std::string what, int seconds = 10) : what_(std::move(what)) {
    watcher_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return left_; })) {
        std::fprintf(stderr, "FAILED: %s did not end within %d s\n", what_.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool left_ = false;
  std::thread watcher_;
};

}  // namespace klt_test
