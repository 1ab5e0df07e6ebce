/*
 * Finds a tool's candidate programs and probes them by running each with "--version".
 * resolve_tool_candidates walks the extra folders (only when a home folder was captured) and then
 * the search path entries, and keeps each existing non-folder file once, in the order found.
 * probe_tool runs those candidates in that order through the supplied runner, giving each child a
 * search path that starts with the candidate's own folder. The first run that exits with zero
 * gives an available result with a cleaned version line and path hint; otherwise the first failure
 * seen is reported, always built from the shared reason table through tool_failure.
 */
#include "detector/tool.h"

#include <array>

#include "detector/sanitize.h"
#include "platform/windows_command_line.h"

namespace kinst::detector {
namespace {

namespace fs = std::filesystem;

// Component by component, case-sensitive; a trailing separator adds nothing.
bool same_path(const fs::path& a, const fs::path& b) {
  // Empty components, such as the one a trailing separator produces, are skipped on both sides
  // before each comparison, so "a/b/" equals "a/b" while "A/b" does not.
  auto ia = a.begin(), ib = b.begin();
  auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  while (true) {
    skip_empty(ia, a);
    skip_empty(ib, b);
    // Equal only when both run out together, so a path that is a prefix of the other compares
    // different.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia->native() != ib->native()) return false;
    ++ia;
    ++ib;
  }
}

// Any error from the status query, a missing file included, means no candidate; status follows
// links, so a link to a file qualifies and a link to a folder does not.
bool existing_non_folder(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// A cancelled run is reported as a timeout; a start failure, like any value outside the listed
// cases, falls through to the start-failed reason after the switch, so a result is always
// returned.
std::optional<ToolProbeResult> failure_of(ToolId id, ProgramRunFailure f) {
  switch (f) {
    case ProgramRunFailure::PermissionDenied: {
      const auto& r = reason_info(ReasonCode::ToolPermissionDenied);
      return tool_failure(id, r.status, r.message, r.code);
    }
    case ProgramRunFailure::TimedOut:
    case ProgramRunFailure::Cancelled: {
      const auto& r = reason_info(ReasonCode::ToolTimeout);
      return tool_failure(id, r.status, r.message, r.code);
    }
    case ProgramRunFailure::StartFailed:
      break;
  }
  const auto& r = reason_info(ReasonCode::ToolStartFailed);
  return tool_failure(id, r.status, r.message, r.code);
}

// The system tool a probed id stands for; its file names, in the order tried
// within a folder, are that tool's.
SystemTool system_tool_of(ToolId id) {
  // In the order of ToolId.
  static constexpr std::array<SystemTool, 4> kTools = {SystemTool::Node, SystemTool::Npm, SystemTool::Git,
                                                       SystemTool::Codex};
  // Indexed by the enumerator's value, so this table must keep ToolId's order and length; Codex
  // (3) picks the fourth entry.
  return kTools[static_cast<std::size_t>(id)];
}

}  // namespace

std::vector<fs::path> resolve_tool_candidates(ToolId id, const ToolEnvironment& env) {
  std::vector<fs::path> folders;
  // Extra folders are used whenever a home folder was captured, even an empty one, and come first
  // so their candidates are tried before the search path's.
  if (env.home_dir) folders = env.extra_dirs;
  for (const std::string& entry : split_path_list(env.search_path, kNativePathListStyle)) {
    folders.push_back(fs::path(std::u8string(entry.begin(), entry.end())));
  }
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    for (std::string_view name : candidate_names(system_tool_of(id))) {
      // An empty search path entry gives the bare file name, which the status check resolves
      // against the current folder.
      fs::path candidate = folder.empty() ? fs::path(name) : folder / name;
      // The same file reached twice, for example through a repeated entry or one ending in a
      // separator, is kept once at its first position; each check is linear over what is kept.
      if (!existing_non_folder(candidate)) continue;
      bool seen = false;
      for (const fs::path& kept : out) {
        if (same_path(kept, candidate)) {
          seen = true;
          break;
        }
      }
      if (!seen) out.push_back(std::move(candidate));
    }
  }
  return out;
}

namespace {

// The candidate's folder comes first, then every search path entry not naming that folder, so the
// tool finds its siblings first; with ':' separating entries, /opt/n/bin/node under
// "/usr/bin:/opt/n/bin" gets "/opt/n/bin:/usr/bin". A bare name has no folder and leaves the
// child's path unset.
std::optional<std::string> build_tool_path_env(const ToolEnvironment& env, const fs::path& candidate) {
  fs::path folder = candidate.parent_path();
  if (folder.empty()) return std::nullopt;
  std::vector<std::string> entries;
  const std::u8string folder_u8 = folder.u8string();
  entries.emplace_back(folder_u8.begin(), folder_u8.end());
  for (std::string& entry : split_path_list(env.search_path, kNativePathListStyle)) {
    if (same_path(fs::path(std::u8string(entry.begin(), entry.end())), folder)) continue;
    entries.push_back(std::move(entry));
  }
  return join_path_list(entries, kNativePathListStyle);
}

}  // namespace

ToolProbeResult tool_failure(ToolId id, ProbeStatus status, std::string_view message, std::string_view reason_code) {
  return ToolProbeResult{id, failed(status, reason_code, message), std::nullopt, std::nullopt};
}

ToolProbeResult probe_tool(ToolId id, const ToolEnvironment& env, const ProgramRunner& runner,
                           kinst::StopToken stop) {
  const std::vector<fs::path> candidates = resolve_tool_candidates(id, env);
  if (candidates.empty()) {
    const auto& r = reason_info(ReasonCode::ToolNotFound);
    return tool_failure(id, r.status, r.message, r.code);
  }
  std::optional<ToolProbeResult> first_failure;
  for (const fs::path& candidate : candidates) {
    // A stop request ends the loop; when it comes before any run finished, no failure was recorded
    // and the timeout reason below is returned.
    if (stop.stop_requested()) break;
    ProgramRun run;
    run.program = candidate;
    run.args = {"--version"};
    run.path_env = build_tool_path_env(env, candidate);
    run.timeout = env.command_timeout;

    auto result = runner(run, stop);
    if (result && result->exit_code == 0) {
      // Standard output is used when it has any bytes, otherwise standard error.
      const std::string& source = result->stdout_bytes.empty() ? result->stderr_bytes : result->stdout_bytes;
      ToolProbeResult ok{id, available(kToolAvailableMessage), std::nullopt, sanitize_path(candidate, env.home_dir)};
      std::string version = sanitize_text(source, env.home_dir);
      // A version line that cleans to empty leaves version unset while the result stays available.
      if (!version.empty()) ok.version = std::move(version);
      return ok;
    }
    std::optional<ToolProbeResult> failure;
    if (result) {
      const auto& r = reason_info(ReasonCode::ToolExitNonzero);
      failure = tool_failure(id, r.status, r.message, r.code);
    } else {
      failure = failure_of(id, result.error());
    }
    // Later candidates may still succeed, but a later failure never replaces the first failure's
    // reason.
    if (!first_failure) first_failure = std::move(failure);
  }
  if (!first_failure) {
    const auto& r = reason_info(ReasonCode::ToolTimeout);
    return tool_failure(id, r.status, r.message, r.code);
  }
  return *first_failure;
}

}  // namespace kinst::detector
