// Repairing the dependencies the agents stand on: the ids a repair may ask
// for, and the whole list installed in order.  Node.js and Git each have
// their own entry point beside it (node_runtime.h, git_install.h).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "install_types.h"
#include "installer/dependencies/git_install.h"
#include "installer/dependencies/install_report.h"
#include "installer/dependencies/node_runtime.h"
#include "installer/dependencies/options.h"
#include "installer/stages.h"

namespace kinst::dependencies {

// Exactly "node" or "git"; repeats dropped, first appearance kept.  An
// unknown id anywhere, or an empty list, is refused before anything runs.
std::expected<std::vector<std::string>, InstallError> normalize_dependency_list(const std::vector<std::string>& ids);

// The checked list, one after another: one report per dependency in list
// order.  The first failure ends the run and what earlier steps installed
// stays in place.
std::expected<std::vector<NodeEnvironmentInstallResult>, InstallError> install(const InstallContext& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const InstallOptions& options = {});

}  // namespace kinst::dependencies
