// Ends what a test started through the stand-ins: every stand-in gateway of
// a temporary home is asked to stop, and any stand-in process of that home
// still alive afterwards is ended and reported, so that no test leaves a
// process of its own behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/temp_home.h"

namespace kinst::testing {

// The process ids, from the stand-ins' call log, that had to be ended.
std::vector<std::uint32_t> end_standin_processes(const TempHome& home,
                                                 std::chrono::milliseconds grace = std::chrono::seconds(10));

// Starts the stand-in agent at `agent` as "gateway run --port PORT",
// detached as the product starts it (a start that failed for a passing
// reason tried again), and waits until it accepts a connection there, as the
// product's health wait does.  A wait that tried to take the port itself
// would hold it for a moment now and then, and a gateway binding just then
// would fail and end.  False when it never listened.
bool start_standin_gateway(const TempHome& home, const std::filesystem::path& agent, std::uint16_t port);

// The process id the stand-in's grandchild wrote to its started marker
// `started` (see the stand-in's "grandchild" rule), waited for at most
// `limit`; none when it never appeared.
std::optional<std::uint32_t> started_grandchild(const std::filesystem::path& started,
                                                std::chrono::milliseconds limit);

// Whether the process ends within `limit`.  One still running then is ended,
// so that no test leaves it behind.
bool ends_within(std::uint32_t pid, std::chrono::milliseconds limit);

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
