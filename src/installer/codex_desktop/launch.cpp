#include "installer/codex_desktop/launch.h"

#include <algorithm>
#include <optional>

#include "installer/codex/progress.h"
#include "installer/codex_desktop/detection.h"

namespace kinst::codex_desktop {
namespace {

constexpr std::string_view kFamilyPrefix = "OpenAI.Codex_";
constexpr std::string_view kLaunchTask = "desktop-launch";

// ASCII only: a byte of a multi-byte character is never allowed.
bool is_id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool all_id_characters(std::string_view text) { return std::all_of(text.begin(), text.end(), is_id_character); }

// The Explorer argument for the installed package, or nothing when it is not
// installed, the probe failed or its id is missing or refused.
std::optional<std::string> launch_argument(const InstallContext& ctx, const DesktopLimits& limits) {
  auto probe = probe_package(ctx, limits);
  if (!probe || !*probe || !(*probe)->applicationUserModelId) return std::nullopt;
  auto command = appx_launch_command(*(*probe)->applicationUserModelId);
  if (command.size() != 2) return std::nullopt;
  return command[1];
}

bool run_explorer(const InstallContext& ctx, const DesktopLimits& limits, const std::string& argument) {
  auto explorer = ctx.locate_tool(SystemTool::Explorer);
  if (!explorer) return false;
  auto run = ctx.run_program(*explorer, {argument}, limits.launch);
  return run && run->success;
}

}  // namespace

std::vector<std::string> appx_launch_command(std::string_view id) {
  const std::size_t bang = id.find('!');
  if (bang == std::string_view::npos || std::count(id.begin(), id.end(), '!') != 1) return {};
  const std::string_view family = id.substr(0, bang);
  const std::string_view application = id.substr(bang + 1);
  if (!family.starts_with(kFamilyPrefix) || !all_id_characters(family)) return {};
  if (application.empty() || !all_id_characters(application)) return {};
  return {"explorer.exe", "shell:AppsFolder\\" + std::string(id)};
}

InstallError launch_error() { return make_install_error(InstallErrorCode::CodexDesktopLaunchFailed, kLaunchFailedMessage); }

std::expected<void, InstallError> launch(const InstallContext& ctx, const DesktopLimits& limits) {
  codex::emit_module_progress(ctx.events, kLaunchTask, "running", "正在启动已检测到的 Codex 桌面端。");
  // The cause of a failure (probe, id, locator, runner) is not passed on.
  const std::optional<std::string> argument = launch_argument(ctx, limits);
  if (!argument || !run_explorer(ctx, limits, *argument)) {
    codex::emit_module_progress(ctx.events, kLaunchTask, "failed", kLaunchFailedMessage);
    return std::unexpected(launch_error());
  }
  codex::emit_module_progress(ctx.events, kLaunchTask, "success", "已发起 Codex 桌面端启动。");
  return {};
}

}  // namespace kinst::codex_desktop
