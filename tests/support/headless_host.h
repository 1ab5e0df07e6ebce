// Runs one command through the headless host (kinst-headless) as the page
// would reach it, in a test's environment, and splits what the host prints
// into the events it sent and the command's answer.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "support/json.h"

namespace kinst::testing {

struct HeadlessRun {
  // {"event": name, "payload": ...} in the order they were sent.
  std::vector<Json> events;
  // {"resolve": ...} or {"reject": ...}; null when the host printed neither.
  Json answer;
  // What the host wrote to standard error, for failure messages.
  std::string errors;
};

// The host's arguments (options, the command's name, its JSON arguments)
// with `env` as its whole environment; the host must end within `seconds`.
HeadlessRun run_headless(const Env& env, const std::vector<std::string>& args, int seconds = 120);

}  // namespace kinst::testing
