// The wording of a child run that ended without success (the Codex CLI's npm
// installation, the registry call that stores the API key): what happened, a
// hint at what the user can do, and the tool's own words, cleaned.
#pragma once

#include <string_view>

#include "install_types.h"
#include "process/runner.h"

namespace kinst::codex {

// The exit code of a console program ended by Ctrl+C or by the closing of
// its console (0xC000013A as a signed 32-bit number).
inline constexpr std::int32_t kConsoleInterruptedExitCode = -1073741510;

// COMMAND_FAILED for `output`, a run that did not succeed.  A run that was
// interrupted gets the interruption text; any other gets
// "{label}失败：{hint}（{exit text}: {detail}）", where the detail is standard
// error, else standard output (trimmed, masked and cut again), and the hint is
// chosen from the detail's words.
InstallError describe_npm_failure(std::string_view label, const CommandOutput& output);

}  // namespace kinst::codex
