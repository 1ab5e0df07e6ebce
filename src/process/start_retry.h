// Trying a program's start again when it failed for a passing reason: a
// virus scanner that still holds a program just written, or Wine ending a new
// process in its own start-up while many start at once.  A failed start ran
// none of the program, so a second try cannot run it twice.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/processes.h"
#include "support/stop_token.h"

namespace kinst {

struct StartRetry {
  // Tries in all, the first one included.
  int tries = 4;
  // The pause before the second try, doubled before each later one (so about
  // 0.7 s in all by default).
  std::chrono::milliseconds pause{100};
};

// Calls `try_start` (one start of `program`: the system's error, or none
// when it started) until it starts, fails with an error that
// os::is_transient_start_error does not count as passing, the tries are used
// up, or `stop` is asked for.  The error of the last try, or none.
std::error_code start_with_retry(const std::filesystem::path& program, const StartRetry& retry,
                                 const std::function<std::error_code()>& try_start, const StopToken& stop = {});

// os::start_process, tried again as start_with_retry does.
std::expected<os::ChildProcess, std::error_code> start_process_with_retry(const os::ProcessSpec& spec,
                                                                          const StartRetry& retry = {},
                                                                          const StopToken& stop = {});

}  // namespace kinst
