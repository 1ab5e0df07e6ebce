// The page commands of the Hermes Agent.
#pragma once

#include "commands/app.h"
#include "commands/registry.h"

namespace kinst {

// Installs Hermes for the request in `args` and answers the result record, or
// rejects with the install error record; progress goes to the page as
// "module-install-progress" events.
CommandOutcome install_hermes(AppHandle& app, const Json& args, const CommandSettings& settings);

// Opens Hermes in a console window of its own and answers null at once, or
// rejects with the install error record.
CommandOutcome launch_hermes(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
