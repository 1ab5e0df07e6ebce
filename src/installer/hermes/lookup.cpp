/*
 * Finds the Hermes command and reads its version. It first checks four fixed files under the base
 * folder. If none exists, it runs a tool search over those files' folders followed by PATH.
 * read_hermes_version runs the found path through the context's runner and hands the output to
 * parse_hermes_version, so the parsing needs no real run. locate_hermes needs only the
 * environment; a base folder that cannot be resolved ends the lookup before any file is checked.
 */
#include "installer/hermes/lookup.h"

#include <vector>

#include "installer/hermes/base_folder.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "process/tool_locator.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

// Under <base>\hermes, in the order they are tried:
// hermes-agent\venv\Scripts\hermes.exe and hermes.cmd, bin\hermes.exe and
// bin\hermes.cmd.
std::array<fs::path, 4> hermes_executable_candidates(const fs::path& base) {
  const fs::path folder = hermes_folder(base);
  const fs::path scripts = folder / "hermes-agent" / "venv" / "Scripts";
  const fs::path bin = folder / "bin";
  return {scripts / "hermes.exe", scripts / "hermes.cmd", bin / "hermes.exe", bin / "hermes.cmd"};
}

}  // namespace

std::expected<fs::path, InstallError> locate_hermes(const Env& env) {
  const auto base = resolve_local_app_data(env);
  if (!base) return std::unexpected(base.error());
  const auto candidates = hermes_executable_candidates(*base);
  // The first existing regular file wins: the virtual environment before bin, and .exe before
  // .cmd. For example, with both venv\Scripts\hermes.cmd and bin\hermes.exe present, the venv .cmd
  // is returned.
  for (const fs::path& candidate : candidates) {
    if (os::is_regular_file(candidate)) return candidate;
  }
  // The candidates' folders (a folder twice is harmless), then PATH.
  std::vector<std::string> folders;
  // The four candidates give only two distinct folders, Scripts and bin, each listed twice. They
  // come before every PATH entry, so the search looks there first.
  for (const fs::path& candidate : candidates) folders.push_back(path_to_utf8(candidate.parent_path()));
  if (auto path = env.get("PATH")) {
    for (std::string& entry : split_path_list(*path, kNativePathListStyle)) folders.push_back(std::move(entry));
  }
  const std::string search_path = join_path_list(folders, kNativePathListStyle).value_or("");
  return find_tool_on_path(SystemTool::Hermes, search_path);
}

std::expected<std::string, InstallError> parse_hermes_version(const CommandOutput& output) {
  // A failed exit is rejected before the output is looked at, so a version printed by a failing
  // run is ignored.
  if (!output.success) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kHermesVersionFailedMessage));
  }
  // A run that succeeds but prints only blank lines gives the "no version returned" error rather
  // than an empty version.
  std::optional<std::string> line = first_output_line(output);
  if (!line) return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kHermesVersionMissingMessage));
  return std::move(*line);
}

std::expected<std::string, InstallError> read_hermes_version(const InstallContext& ctx, const fs::path& hermes,
                                                             std::chrono::milliseconds timeout) {
  const auto run = ctx.run_program(hermes, {"--version"}, timeout);
  if (!run) return std::unexpected(run.error());
  return parse_hermes_version(*run);
}

}  // namespace kinst::hermes
