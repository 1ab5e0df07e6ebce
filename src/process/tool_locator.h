// Finds the outside programs the installers run, by full path: first in the
// installer's own list of tool folders, then in the folders of PATH.  Nothing
// is cached; every lookup reads the environment and the file system afresh.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "platform/env.h"
#include "platform/windows_command_line.h"
#include "process/tools.h"

namespace kinst {

inline constexpr std::string_view kSystemToolNotFoundMessage = "Required system tool not found.";
inline constexpr std::string_view kToolNotOnPathMessage = "未找到所需系统工具。";
inline constexpr std::string_view kCodexPrefixRunFailedMessage = "Codex CLI was not found after npm installation.";
inline constexpr std::string_view kNpmPrefixMissingMessage = "npm did not return its global bin directory.";
inline constexpr std::string_view kCodexNotInPrefixMessage = "Codex CLI was not found in npm's global bin directory.";

// How long `npm prefix -g` may take.
inline constexpr std::chrono::seconds kNpmPrefixTimeout{30};

// The tool folders (home: HOME, else USERPROFILE, else empty) with each
// candidate name as the outer loop, then PATH; TOOL_MISSING when neither
// knows the tool.
std::expected<std::filesystem::path, InstallError> resolve_system_tool(SystemTool tool, const Env& env);

// How an installer finds a tool: `resolve_system_tool` over the installer's
// environment in a real run, a stand-in in tests.
using LocateTool = std::function<std::expected<std::filesystem::path, InstallError>(SystemTool)>;

// Only the folders of `search_path` (a PATH value), each folder tried with
// every candidate name before the next folder.  An empty entry stands for
// the current folder, so the name is tested as a relative path.
std::expected<std::filesystem::path, InstallError> find_tool_on_path(
    SystemTool tool, std::string_view search_path, PathListStyle style = kNativePathListStyle);

// The Codex CLI after an npm installation, when neither the tool folders nor
// PATH know it yet: asks `npm` (a full path) for its global prefix and looks
// there and in its "bin" folder.  The runner's own errors pass unchanged.
std::expected<std::filesystem::path, InstallError> locate_codex_cli(
    std::string_view npm, const Env& env, std::chrono::milliseconds prefix_timeout = kNpmPrefixTimeout);

}  // namespace kinst
