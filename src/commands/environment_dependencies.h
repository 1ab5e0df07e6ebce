// The dependency repair commands: install_environment_dependencies,
// install_node_dependency and install_git_dependency.
#pragma once

#include <string>
#include <vector>

#include "commands/registry.h"
#include "installer/dependencies/dependency_host.h"

namespace kinst {

// A failure answers only its message, as a JSON string.
CommandOutcome install_environment_dependencies_with(const deps::DependencyHost& host,
                                                     const std::vector<std::string>& ids);
CommandOutcome install_node_dependency_with(const deps::DependencyHost& host);

// The registry's bodies: the real runner, locator and environment.
CommandOutcome install_environment_dependencies(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_node_dependency(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_git_dependency(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
