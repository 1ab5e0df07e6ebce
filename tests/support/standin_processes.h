// Ends what a test started through the stand-ins: every stand-in gateway of
// a temporary home is asked to stop, and any stand-in process of that home
// still alive afterwards is ended and reported, so that no test leaves a
// process of its own behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "support/temp_home.h"

namespace kinst::testing {

// The process ids, from the stand-ins' call log, that had to be ended.
std::vector<std::uint32_t> end_standin_processes(const TempHome& home,
                                                 std::chrono::milliseconds grace = std::chrono::seconds(10));

// Calls end_standin_processes when it goes, and fails the test when a
// process had to be ended.
class StandinProcessGuard {
 public:
  explicit StandinProcessGuard(const TempHome& home) : home_(home) {}
  ~StandinProcessGuard();
  StandinProcessGuard(const StandinProcessGuard&) = delete;
  StandinProcessGuard& operator=(const StandinProcessGuard&) = delete;

 private:
  const TempHome& home_;
};

}  // namespace kinst::testing
