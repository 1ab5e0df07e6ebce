#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "commands/task_runtime.h"

namespace {

// Every task that spawn_task accepts runs, also when many start at once: a
// lost thread start leaves a command unanswered for ever.
TEST(TaskRuntime, EveryAcceptedTaskRuns) {
  constexpr int kTasks = 400;
  struct Count {
    std::mutex mutex;
    std::condition_variable cv;
    int finished = 0;
  };
  auto count = std::make_shared<Count>();  // outlives a task that starts late
  int started = 0;
  for (int i = 0; i < kTasks; ++i) {
    bool accepted = kinst::spawn_task([count] {
      std::lock_guard lock(count->mutex);
      ++count->finished;
      count->cv.notify_all();
    });
    if (accepted) ++started;
  }
  EXPECT_EQ(started, kTasks);
  std::unique_lock lock(count->mutex);
  count->cv.wait_for(lock, std::chrono::seconds(30), [&] { return count->finished == started; });
  EXPECT_EQ(count->finished, started);
}

}  // namespace
