// The tool probe: finds every candidate program of a tool in the extra
// folders and the search path, runs each with "--version" under a time
// limit, and reports the first that succeeds or else the first failure.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include "support/stop_token.h"
#include <string>
#include <vector>

#include "detector/types.h"
#include "process/tools.h"

namespace kinst::detector {

// The process environment as the tool probe sees it, captured once per call.
struct ToolEnvironment {
  // "PATH" exactly as set; empty when unset.
  std::string search_path;
  // "USERPROFILE", else "HOME"; a variable set to an empty value counts.
  std::optional<std::string> home_dir;
  std::chrono::milliseconds command_timeout{std::chrono::seconds(3)};
  // The folders searched before the search path, derived from the home
  // folder when it was captured (only those outside it for an empty home);
  // empty without a home folder.
  std::vector<std::filesystem::path> extra_dirs;
};

// One version run as the probe asks for it.
struct ProgramRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The child's "PATH"; nothing keeps the installer's own.
  std::optional<std::string> path_env;
  std::chrono::milliseconds timeout{std::chrono::seconds(3)};
};

struct ProgramOutput {
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

enum class ProgramRunFailure { PermissionDenied, StartFailed, TimedOut, Cancelled };

// Starts the program, waits for it within its time limit and captures both
// streams.  A run that times out, or whose stop token fires, ends the child
// together with the processes it started.
using ProgramRunner =
    std::function<std::expected<ProgramOutput, ProgramRunFailure>(const ProgramRun&, kinst::StopToken)>;

std::vector<std::filesystem::path> resolve_tool_candidates(ToolId id, const ToolEnvironment& env);

ToolProbeResult tool_failure(ToolId id, ProbeStatus status, std::string_view message, std::string_view reason_code);

// Batch-file candidates are started directly: the process layer runs them
// through the system folder's command interpreter with its quoting rules.
ToolProbeResult probe_tool(ToolId id, const ToolEnvironment& env, const ProgramRunner& runner, kinst::StopToken stop);

}  // namespace kinst::detector
