// The page command that inspects the computer before an installation.
#pragma once

#include "commands/app.h"
#include "commands/registry.h"
#include "platform/env.h"

namespace kinst {

// Reads the "request" argument, runs the detection and answers with the
// environment report, or rejects with the detector's error record.
CommandOutcome detect_environment(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
