// The page commands of the Kestrune agent that serve the result page.
#pragma once

#include "commands/app.h"
#include "commands/registry.h"

namespace kinst {

// Installs the agent at its pinned version, merges the request into its
// configuration and brings its gateway up, reporting each stage on
// "kestrune-install-progress"; answers the install result, or rejects with
// the install error record after a closing "install" event.
CommandOutcome install_kestrune(AppHandle& app, const Json& args, const CommandSettings& settings);

// Answers the dashboard address (it carries the gateway's access token, made
// and written first when kestrune.json has none), or rejects with the
// install error record.
CommandOutcome get_kestrune_dashboard_url(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
