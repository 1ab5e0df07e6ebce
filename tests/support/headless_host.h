// Runs the headless host the way a test needs it: started straight through
// the process layer, with no command interpreter in between (one more program
// that can fail to start and whose failure would look like a silent host),
// with both output streams and the exit code kept for the test's messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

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
                          std::optional<EnvEntries> environment = std::nullopt);

// Everything about a run, for a failed expectation's message.
std::string describe(const HostRun& run);

}  // namespace kinst::testing
