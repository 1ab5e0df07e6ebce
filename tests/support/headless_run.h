// Runs the headless host as the page's stand-in would: one command against a
// temporary home, its output kept byte for byte (the runner's masking would
// hide a secret that leaked), with the JSON lines split into the events and
// the answer.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"
#include "support/temp_home.h"

namespace kinst::testing {

struct HeadlessRun {
  std::string out;  // standard output as written
  std::string err;
  std::vector<Json> events;  // each line {"event": ..., "payload": ...}
  Json answer;               // {"resolve": ...} or {"reject": ...}; null when none came
};

// kinst-headless with `args` (options, the command's name, its arguments as
// JSON text) and the home's environment; waits at most `bound_seconds`.
HeadlessRun run_headless(const TempHome& home, const std::vector<std::string>& args, int bound_seconds = 120);

}  // namespace kinst::testing
