// Ten of the eleven Hermes stages are stages of the Hermes project's official
// PowerShell install script: PowerShell downloads the script afresh and runs
// it for that one stage, non-interactively and with JSON output.  Here are
// the command line of a stage (with the statements that point it at
// mirrors), its time limit, and the judging of its outcome: which failures
// only warn, which switch to the repository download or a rerun through the
// mirrors, and which end the installation.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/endpoints.h"
#include "installer/hermes/options.h"
#include "installer/stages.h"

namespace kinst::hermes {

// PowerShell statements put before the script's download; each ends in "; ".
// The Python packages (rerun of stage dependencies) and the npm packages
// (rerun of stage node-deps).
std::string python_packages_prefix(const Endpoints& endpoints);
std::string npm_packages_prefix(const Endpoints& endpoints);

// "-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
// "-Command" and the command text: the prefix, the script's download and its
// run for the stage with -NonInteractive -Json.
std::vector<std::string> official_stage_args(std::string_view key, std::string_view prefix,
                                             const Endpoints& endpoints);

// The stage's first run: the Python builds prefix for "python", none for
// every other key.
std::vector<std::string> official_stage_command(std::string_view key, const Endpoints& endpoints);

// repository 300 s, system-packages 180 s, every other stage 900 s (by
// default; the reruns take the limit of their stage).
std::chrono::seconds stage_time_limit(std::string_view key, const HermesTimeLimits& limits);

// How a stage ended when it did not end in a plain failure.
enum class StageOutcome {
  Done,                  // the script's stage succeeded
  KeptRepository,        // fetching failed on the network; the intact local repository is used
  DownloadedRepository,  // the repository download fallback placed the source tree
  SkippedSystemPackages, // the optional system tools are missing; only a warning
  DoneThroughMirrors,    // the rerun through the mirrors succeeded
};

// Runs one script stage (its "running" event has been sent) and judges it,
// sending the stage's further events itself through the context.  A run that fails goes, by the
// first rule that holds: stage repository with a Git network failure and an
// intact local repository is kept; stage repository otherwise goes to the
// download fallback (also after a runner failure or time-out); stage
// system-packages only warns; stages dependencies and node-deps run once more
// through the mirrors; anything else is reported "failed" and returned as the
// error that ends the installation (COMMAND_FAILED; its message begins with
// "Hermes 安装阶段").
std::expected<StageOutcome, InstallError> run_official_stage(const InstallContext& ctx, const HermesTimeLimits& limits,
                                                             const std::filesystem::path& powershell,
                                                             std::string_view key, std::string_view label,
                                                             std::string_view task_id);

// True when <base>\hermes\hermes-agent has a .git entry (a folder, or a file
// as a linked work tree has), Git finds a commit at HEAD and the work tree has
// no changed or untracked file.  Any failure along the way gives false.
bool is_repository_intact(const InstallContext& ctx, const HermesTimeLimits& limits);

// True when the local repository is intact, the key is "repository" and the
// stage error names a Git network failure.
bool is_repository_network_failure(std::string_view key, const InstallError& stage_error, bool intact);

}  // namespace kinst::hermes
