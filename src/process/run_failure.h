// The wording of an installation run that ended without success (an npm
// installation, the registry call that stores an API key): whether it was
// interrupted, what happened, a hint at what the user can do, and the tool's
// own words, cleaned.  Every installer words an interrupted run alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "install_types.h"
#include "process/runner.h"

namespace kinst {

// The exit code of a console program ended by Ctrl+C or by the closing of
// its console (0xC000013A as a signed 32-bit number).
inline constexpr std::int32_t kConsoleInterruptedExitCode = -1073741510;

// Ended by Ctrl+C or the closing of its console: that exit code, or "^C" alone
// on either stream.
bool run_interrupted(const CommandOutput& output);

// COMMAND_FAILED telling that `label`'s installation was interrupted and can
// be retried.
InstallError interrupted_installation_error(std::string_view label);

// "exit code N", or "unknown exit code" when the run has none.
std::string exit_code_text(const CommandOutput& output);

// What the tool said about its failure: standard error trimmed, else standard
// output trimmed; empty when both are blank.
std::string_view failure_detail(const CommandOutput& output);

// COMMAND_FAILED for `output`, a run that did not succeed.  A run that was
// interrupted gets the interruption text; any other gets
// "{label}失败：{hint}（{exit text}: {detail}）", where the detail is standard
// error, else standard output (trimmed, masked and cut again), and the hint is
// chosen from the detail's words.
InstallError describe_npm_failure(std::string_view label, const CommandOutput& output);

}  // namespace kinst
