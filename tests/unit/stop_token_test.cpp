#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/stop_token.h"

namespace kinst {
namespace {

TEST(StopToken, CallbacksRunOnceWhenStopIsAsked) {
  StopSource source;
  StopToken token = source.get_token();
  int early = 0, late = 0;
  StopCallback before(token, [&] { ++early; });
  EXPECT_FALSE(token.stop_requested());
  EXPECT_TRUE(source.request_stop());
  EXPECT_FALSE(source.request_stop());
  EXPECT_TRUE(token.stop_requested());
  EXPECT_EQ(early, 1);
  StopCallback after(token, [&] { ++late; });  // already stopped: runs at once
  EXPECT_EQ(late, 1);

  StopToken none;
  StopCallback never(none, [&] { ++late; });
  EXPECT_FALSE(none.stop_requested());
  EXPECT_EQ(late, 1);
}

TEST(StopToken, UnregisteredCallbackDoesNotRun) {
  StopSource source;
  int calls = 0;
  { StopCallback gone(source.get_token(), [&] { ++calls; }); }
  source.request_stop();
  EXPECT_EQ(calls, 0);
}

// A callback's owner that goes away while the stop runs on another thread
// must wait for the callback and never hang; repeated to catch lost wake-ups.
TEST(StopToken, DestructionRacingAStopNeverHangsOrRunsLate) {
  for (int round = 0; round < 2000; ++round) {
    StopSource source;
    std::atomic<bool> ran{false};
    std::atomic<bool> owner_gone{false};
    auto callback = std::make_unique<StopCallback>(source.get_token(), [&] {
      EXPECT_FALSE(owner_gone.load());
      ran = true;
    });
    std::thread stopper([&] { source.request_stop(); });
    callback.reset();
    owner_gone = true;
    stopper.join();
    (void)ran.load();
  }
}

}  // namespace
}  // namespace kinst
