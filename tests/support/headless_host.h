// Runs the headless host the way a test needs it: started straight through
// the process layer, with no command interpreter in between (one more program
// that can fail to start and whose failure would look like a silent host),
// with both output streams and the exit code kept for the test's messages.
// A command's run is also split into the events it sent and its answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/json.h"

namespace kinst::testing {

struct HostRun {
  // Standard output; on Windows the C runtime's CR LF line ends read as LF.
  std::string out;
  std::string err;
  // Absent when the host could not be started or did not end in time.
  std::optional<int> exit_code;
  // What went wrong running it, for the failure message; empty when it ran.
  std::string failure;
};

// `environment`: the host's whole environment; absent: this process's.
HostRun run_headless_host(const std::vector<std::string>& args,
                          std::optional<EnvEntries> environment = std::nullopt,
                          std::chrono::seconds bound = std::chrono::minutes(2));

// Everything about a run, for a failed expectation's message.
std::string describe(const HostRun& run);

struct HeadlessRun {
  // Both streams byte for byte: the runner's masking would hide a secret
  // that leaked, and its cut would hide long event lists.
  std::string out;
  std::string err;
  // {"event": name, "payload": ...} in the order they were sent.
  std::vector<Json> events;
  // {"resolve": ...} or {"reject": ...}; null when the host printed neither.
  Json answer;
};

// One command as the page would send it (options, the command's name, its
// JSON arguments) with `env` as the host's whole environment; a host that
// does not start, end within `seconds` or exit with 0, or prints a line that
// is not JSON, fails the test.
HeadlessRun run_headless(const Env& env, const std::vector<std::string>& args, int seconds = 120);

}  // namespace kinst::testing
