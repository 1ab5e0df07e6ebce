// Runs of the Kestrune agent's command-line tool (and of node for its
// version): the standard time limit, a failed run turned into an error whose
// message carries a readable diagnostic, and the installed agent's version.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "install_types.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"
#include "process/runner.h"

namespace kinst::kestrune {

// The runner's output of a successful run; a run that exits without success
// becomes command_failure_error; the runner's own errors pass unchanged.
std::expected<CommandOutput, InstallError> run_kestrune_command(const InstallContext& ctx,
                                                                const std::filesystem::path& program,
                                                                const std::vector<std::string>& args,
                                                                milliseconds limit);

// "gateway uninstall --json": clears a service registration the agent may
// have made itself.  Whatever it answers, the caller's own start-up entry
// takes its place, so the outcome is not returned.
void remove_agent_service(const InstallContext& ctx, const std::filesystem::path& agent,
                          const KestruneTimings& timings);

// The arguments for a message, the value after "--port" hidden.
std::string display_command_args(const std::vector<std::string>& args);

// COMMAND_FAILED for a run that did not succeed: the interruption message, or
// the arguments, the exit code and the first non-blank stream.
InstallError command_failure_error(std::string_view displayed_args, const CommandOutput& output);

struct VersionFound {
  std::string version;
  bool operator==(const VersionFound&) const = default;
};
struct NotInstalled {
  bool operator==(const NotInstalled&) const = default;
};
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
using InstalledKestruneVersion = std::variant<VersionFound, NotInstalled, Unreadable>;

// Looks the agent's tool up and asks it for its version.
InstalledKestruneVersion detect_installed_kestrune_version(const InstallContext& ctx, const KestruneTimings& timings);

}  // namespace kinst::kestrune
