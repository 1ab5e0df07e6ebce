// Finds the installed Hermes command and reads its version.  The official
// install script puts it into the virtual environment or the bin folder of
// the Hermes folder; an installation made some other way is found on PATH.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "install_types.h"
#include "installer/stages.h"
#include "platform/env.h"
#include "process/runner.h"

namespace kinst::hermes {

inline constexpr std::string_view kHermesVersionFailedMessage = "Hermes 版本检查失败。";
inline constexpr std::string_view kHermesVersionMissingMessage = "Hermes 版本检查没有返回版本。";

// How long `hermes --version` may take.
inline constexpr std::chrono::seconds kHermesVersionTimeout{30};

// The first candidate that is a regular file; else the first Hermes command
// in the candidates' folders and then PATH's (TOOL_MISSING
// "未找到所需系统工具。" when there is none).  No base folder gives its
// CONFIG_WRITE_FAILED.
std::expected<std::filesystem::path, InstallError> locate_hermes(const Env& env);

// The first non-blank line of a successful version run, standard output
// before standard error, trimmed and otherwise as printed (a whole line with
// the product name, not a bare number).
std::expected<std::string, InstallError> parse_hermes_version(const CommandOutput& output);

// Runs `hermes --version` through the context and parses what it prints;
// the runner's errors pass unchanged.
std::expected<std::string, InstallError> read_hermes_version(const InstallContext& ctx,
                                                             const std::filesystem::path& hermes,
                                                             std::chrono::milliseconds timeout = kHermesVersionTimeout);

}  // namespace kinst::hermes
