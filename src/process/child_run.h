// Starting a child with a deadline and a stop token, and ending its whole
// process tree when either comes first.  Both output streams are read from
// the start so neither can fill up while the child runs.  The command runner
// and the detector's tool runs are both built on this one loop.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <system_error>

#include "platform/env.h"
#include "platform/processes.h"
#include "process/start_retry.h"
#include "support/stop_token.h"

namespace kinst {

struct ChildRunLimits {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // A stop ends the tree at once; the default token never stops.
  StopToken stop{};
  // How long ending a tree may wait for the system to report it done.
  std::chrono::milliseconds tree_end_wait{std::chrono::seconds(30)};
  // A stream that cannot be read: true ends the run with ReadFailed as soon
  // as that happens; false keeps what was read (nothing) and waits for the
  // other stream.
  bool read_failure_ends_run = true;
  // A start that fails for a passing reason is tried again.
  StartRetry start_retry{};
};

struct ChildRunError {
  enum class Kind { StartFailed, WaitFailed, TimedOut, Cancelled, ReadFailed };
  Kind kind;
  // The system's error when the child could not be started (of the last try).
  std::error_code start_error{};
};

struct ChildRunOutput {
  int code = 0;
  // The kept head of each stream, and whether the stream went on past it.
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool stdout_cut = false;
  bool stderr_cut = false;
};

// Starts `spec` (its output captured) and waits for the exit and the end of
// both streams within `limits.timeout`.  At the deadline, on a stop, or when
// waiting fails, the child's whole tree is ended before this returns.
// A stop is reported as Cancelled when it came before the child's exit was
// seen.
std::expected<ChildRunOutput, ChildRunError> run_child(os::ProcessSpec spec, const ChildRunLimits& limits);

// `entries` with every spelling of PATH replaced by one PATH set to `path`.
EnvEntries with_search_path(EnvEntries entries, const std::string& path);

}  // namespace kinst
