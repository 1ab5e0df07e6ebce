// When the install script cannot fetch the Hermes source tree, the installer
// fetches it another way: a PowerShell script it carries as text downloads
// the zip archive of the main branch through the GitHub download proxy and
// puts its content in place of <base>\hermes\hermes-agent, through a staging
// folder, keeping the old tree as a backup until the new one stands and
// putting it back on failure.  The installer then checks the result itself.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/hermes/options.h"
#include "installer/stages.h"

namespace kinst::hermes {

// "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
// "-Command" and the script: 31 lines joined by line feeds, with the install
// folder <base>\hermes\hermes-agent (as a PowerShell literal) in line 2 and
// the archive's address in line 12.
std::vector<std::string> repository_download_args(const std::filesystem::path& base, std::string_view zip_url);

// Sends "running", runs the script and checks that the install folder holds
// pyproject.toml; then "success", or "failed" with the stage's error
// (COMMAND_FAILED, worded for the stage "repository"), which is returned.
std::expected<void, InstallError> download_repository_fallback(const InstallContext& ctx,
                                                               const HermesTimeLimits& limits,
                                                               const std::filesystem::path& powershell,
                                                               std::string_view task_id);

}  // namespace kinst::hermes
