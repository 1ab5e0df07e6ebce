// Which Codex CLI is there and which one npm would install: the installed
// CLI's own --version line (through PowerShell when npm left only a .ps1
// shim) and the version npm's registry publishes.  Both feed the
// keep-or-overwrite decision; the installed line is also the result's version.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/stages.h"
#include "process/runner.h"

namespace kinst::codex {

inline constexpr std::string_view kCodexPackage = "@openai/codex";
inline constexpr std::string_view kCodexVersionLabel = "Codex";
inline constexpr std::string_view kPowershellShimMissingMessage =
    "PowerShell is required to run the Codex PowerShell shim.";

struct CodexVersionLimits {
  std::chrono::milliseconds node_version{std::chrono::seconds(30)};
  std::chrono::milliseconds cli_version{std::chrono::seconds(30)};
  std::chrono::milliseconds published_version{std::chrono::seconds(60)};
};

struct ProgramCall {
  std::filesystem::path program;
  std::vector<std::string> args;
  bool operator==(const ProgramCall&) const = default;
};

// The CLI with "--version", or PowerShell running the shim with it.  A shim
// without PowerShell is TOOL_MISSING.
std::expected<ProgramCall, InstallError> codex_version_command(const std::filesystem::path& cli,
                                                               const std::optional<std::filesystem::path>& powershell);

// The first non-blank line of standard output, else of standard error,
// trimmed and otherwise as printed.  COMMAND_FAILED "{label} 版本检查失败。"
// for a run that did not succeed, "{label} 版本检查没有返回版本。" when no
// line has text.
std::expected<std::string, InstallError> version_from_output(const CommandOutput& output, std::string_view label);

// Runs the CLI's --version (PowerShell looked up only for a shim) and reads
// its line with version_from_output; the runner's errors pass unchanged.
std::expected<std::string, InstallError> codex_version_line(const InstallContext& ctx,
                                                            const std::filesystem::path& cli,
                                                            const CodexVersionLimits& limits);

// What is installed: nothing when npm's folders hold no CLI; the version
// line, or an empty text when a CLI is there but says no version.  Only the
// CLI lookup's own failures (npm not starting, timing out) are errors.
using InstalledCodexVersion = std::expected<std::optional<std::string>, InstallError>;
InstalledCodexVersion installed_codex_version(const InstallContext& ctx, const std::filesystem::path& npm,
                                              const CodexVersionLimits& limits);

// What npm's "view ... version --json" answered: the last non-blank line of
// its standard output, trimmed and otherwise as printed (a quoted number).
// npm may print notices before the answer, and a notice names npm's own
// version, which must not pass for the package's.  Nothing for a run that
// did not succeed or printed nothing there.
std::optional<std::string> published_version_from_output(const CommandOutput& output);

// The line npm prints for the package's version in JSON (a quoted number),
// through the mirror when the default registry is out of reach; nothing
// when neither answers.
std::optional<std::string> published_codex_version(const InstallContext& ctx, const std::filesystem::path& npm,
                                                   const CodexVersionLimits& limits);

}  // namespace kinst::codex
