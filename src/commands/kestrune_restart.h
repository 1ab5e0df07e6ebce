// The result page's "restart the gateway" command: makes sure the agent's
// gateway runs on its configured port, starting it when the port is free.
// It never stops, restarts or ends a running program, whatever its name.
#pragma once

#include "commands/app.h"
#include "commands/registry.h"

namespace kinst {

// The registry's body: null when the gateway runs on its port at the end,
// else the error record.
CommandOutcome restart_kestrune(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
