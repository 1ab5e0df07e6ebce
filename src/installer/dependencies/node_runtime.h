// The installer's private Node.js runtime: the official archive unpacked into
// a folder of the installer's own, found before any other node and npm.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/dependencies/install_report.h"
#include "installer/dependencies/official_installer.h"
#include "installer/dependencies/options.h"
#include "installer/stages.h"

namespace kinst::dependencies {

inline constexpr std::string_view kNodeArchiveFolder = "node-v22.19.0-win-x64";

// Both node.exe and npm.cmd name files (links followed).
bool node_runtime_complete(const std::filesystem::path& dir);

// A new staging folder name beside the runtime folder; creates nothing.
std::expected<std::filesystem::path, InstallError> node_runtime_staging_dir(const std::filesystem::path& runtime_dir);

std::vector<std::string> expand_archive_arguments(const std::filesystem::path& archive,
                                                  const std::filesystem::path& destination);

// Installs (or confirms) the private runtime.  Two calls in one process
// never run at the same time.
std::expected<NodeEnvironmentInstallResult, InstallError> install_node(const InstallContext& ctx,
                                                                       const InstallOptions& options = {});

}  // namespace kinst::dependencies
