// The dependency repair commands: install_environment_dependencies,
// install_node_dependency and install_git_dependency.
#pragma once

#include "commands/registry.h"

namespace kinst {

// Each runs the installer on the settings' environment, remote addresses and
// transport; a failure answers only its message, as a JSON string.
CommandOutcome install_environment_dependencies(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_node_dependency(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_git_dependency(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
