// A one-shot meeting point for test threads: each arrives and waits until
// all have.  The standard latch waits through atomic notifications, which can
// lose a wake-up with the MinGW toolchain and hang the test; this one waits on
// a mutex and a condition variable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kinst::testing {

class Countdown {
 public:
  explicit Countdown(std::size_t count) : left_(count) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (left_ > 0 && --left_ == 0) cv_.notify_all();
    cv_.wait(lock, [&] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t left_;
};

}  // namespace kinst::testing
