// Codex CLI version readings.
#include "installer/codex/cli_version.h"

#include "process/npm.h"
#include "process/tool_locator.h"
#include "platform/utf8_path.h"
#include "support/unicode_space.h"
#include "support/case_fold.h"

namespace kinst::codex {
namespace {

// Joins the label and the rest directly, so the rest carries its own leading space.
InstallError command_failed(std::string_view label, std::string_view rest) {
  return make_install_error_with_text(InstallErrorCode::CommandFailed, std::string(label) + std::string(rest));
}

// A path whose extension is ".ps1" in any letter case.
bool is_powershell_shim(const std::filesystem::path& cli) {
  // The extension includes its dot, so the four-character check admits only three-letter
  // extensions before lowering: "x.PS1" matches, "x.ps" and "x.cmd" do not.
  const std::string extension = path_to_utf8(cli.extension());
  if (extension.size() != 4) return false;
  return ascii_lower(extension) == ".ps1";
}

}  // namespace

std::expected<ProgramCall, InstallError> codex_version_command(const std::filesystem::path& cli,
                                                               const std::optional<std::filesystem::path>& powershell) {
  // Anything but a .ps1 shim is run directly with --version.
  if (!is_powershell_shim(cli)) return ProgramCall{cli, {"--version"}};
  if (!powershell) return std::unexpected(make_install_error(InstallErrorCode::ToolMissing, kPowershellShimMissingMessage));
  // A .ps1 shim is run as a script file by PowerShell without logo, profile or prompts, and
  // --version goes to the script.
  return ProgramCall{*powershell,
                     {"-NoLogo", "-NoProfile", "-NonInteractive", "-File", path_text_lossy(cli), "--version"}};
}

std::expected<std::string, InstallError> version_from_output(const CommandOutput& output, std::string_view label) {
  if (!output.success) return std::unexpected(command_failed(label, " 版本检查失败。"));
  // The first output line is the version; a successful run with no line is its own error.
  if (auto line = first_output_line(output)) return std::move(*line);
  return std::unexpected(command_failed(label, " 版本检查没有返回版本。"));
}

std::optional<std::string> published_version_from_output(const CommandOutput& output) {
  if (!output.success) return std::nullopt;
  // The answer is taken from the last non-empty line of stdout; a failed run means no published
  // version.
  return last_nonempty_line(output.stdout_text);
}

std::expected<std::string, InstallError> codex_version_line(const InstallContext& ctx,
                                                            const std::filesystem::path& cli,
                                                            const CodexVersionLimits& limits) {
  std::optional<std::filesystem::path> powershell;
  // PowerShell is looked up only for a shim; a lookup error is dropped, and codex_version_command
  // then reports TOOL_MISSING with the shim message.
  if (is_powershell_shim(cli)) {
    if (auto found = ctx.locate_tool(SystemTool::Powershell)) powershell = std::move(*found);
  }
  auto call = codex_version_command(cli, powershell);
  if (!call) return std::unexpected(std::move(call.error()));
  auto run = ctx.run_program(call->program, call->args, limits.cli_version);
  if (!run) return std::unexpected(std::move(run.error()));
  return version_from_output(*run, kCodexVersionLabel);
}

InstalledCodexVersion installed_codex_version(const InstallContext& ctx, const std::filesystem::path& npm,
                                              const CodexVersionLimits& limits) {
  auto cli = locate_codex_cli(path_to_utf8(npm), ctx.env);
  if (!cli) {
    // A CLI that cannot be found means none is installed; any other locate error is passed to the
    // caller.
    if (cli.error().is(InstallErrorCode::ToolMissing)) return std::nullopt;
    return std::unexpected(std::move(cli.error()));
  }
  // A CLI that is there but says no version still counts as installed.
  return codex_version_line(ctx, *cli, limits).value_or(std::string());
}

std::optional<std::string> published_codex_version(const InstallContext& ctx, const std::filesystem::path& npm,
                                                   const CodexVersionLimits& limits) {
  // Any runner error or failed run gives nullopt rather than an error.
  auto run = run_npm_with_fallback(ctx.run_program, npm, {"view", std::string(kCodexPackage), "version", "--json"},
                                   limits.published_version, ctx.endpoints.npm_mirror_registry);
  if (!run) return std::nullopt;
  return published_version_from_output(*run);
}

}  // namespace kinst::codex
