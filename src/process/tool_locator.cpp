#include "process/tool_locator.h"

#include <array>
#include <vector>

#include "platform/folders.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "process/runner.h"
#include "support/unicode_space.h"

namespace kinst {

namespace fs = std::filesystem;

namespace {

// npm writes a shell shim without extension next to the Windows shims.
// Windows cannot start that shim, so there the runnable forms come first.
#ifdef _WIN32
constexpr std::array<std::string_view, 4> kCodexInPrefix = {"codex.cmd", "codex.exe", "codex.ps1", "codex"};
#else
constexpr std::array<std::string_view, 4> kCodexInPrefix = {"codex", "codex.cmd", "codex.exe", "codex.ps1"};
#endif

InstallError tool_missing(std::string_view message) {
  return make_install_error(InstallErrorCode::ToolMissing, message);
}

// An empty folder leaves the bare name: a path relative to the current folder.
fs::path in_folder(const fs::path& folder, std::string_view name) { return folder / path_from_utf8(name); }

}  // namespace

std::expected<fs::path, InstallError> resolve_system_tool(SystemTool tool, const Env& env) {
  const std::string search_path = env.get("PATH").value_or("");
  const std::vector<fs::path> folders = tool_search_dirs(tool_home_dir(env), env);
  // The name is the outer loop: a preferred name in a late folder beats a
  // lesser name in an early one.
  for (std::string_view name : candidate_names(tool)) {
    for (const fs::path& folder : folders) {
      fs::path candidate = in_folder(folder, name);
      if (os::is_regular_file(candidate)) return candidate;
    }
  }
  if (auto found = find_tool_on_path(tool, search_path)) return found;
  return std::unexpected(tool_missing(kSystemToolNotFoundMessage));
}

std::expected<fs::path, InstallError> find_tool_on_path(SystemTool tool, std::string_view search_path,
                                                        PathListStyle style) {
  // Here the folder is the outer loop, as a shell searches PATH.
  for (const std::string& entry : split_path_list(search_path, style)) {
    const fs::path folder = path_from_utf8(entry);
    for (std::string_view name : candidate_names(tool)) {
      fs::path candidate = in_folder(folder, name);
      if (os::is_regular_file(candidate)) return candidate;
    }
  }
  return std::unexpected(tool_missing(kToolNotOnPathMessage));
}

std::expected<fs::path, InstallError> locate_codex_cli(std::string_view npm, const Env& env,
                                                       std::chrono::milliseconds prefix_timeout) {
  if (auto found = resolve_system_tool(SystemTool::Codex, env)) return found;
  if (auto found = find_tool_on_path(SystemTool::Codex, env.get("PATH").value_or(""))) return found;

  const auto run = run_command(npm, {"prefix", "-g"}, prefix_timeout, env);
  if (!run) return std::unexpected(run.error());
  if (!run->success) return std::unexpected(tool_missing(kCodexPrefixRunFailedMessage));
  // npm may print notices (a newer npm is available, ...) before the prefix;
  // the prefix is what it prints last.
  const std::optional<std::string> line = last_nonempty_line(run->stdout_text);
  if (!line) return std::unexpected(tool_missing(kNpmPrefixMissingMessage));

  const fs::path prefix = path_from_utf8(*line);
  const std::array<fs::path, 2> folders = {prefix, prefix / "bin"};
  for (std::string_view name : kCodexInPrefix) {
    for (const fs::path& folder : folders) {
      fs::path candidate = in_folder(folder, name);
      if (os::is_regular_file(candidate)) return candidate;
    }
  }
  return std::unexpected(tool_missing(kCodexNotInPrefixMessage));
}

}  // namespace kinst
