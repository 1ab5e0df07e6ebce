// The Codex Desktop installation: three steps over the install context, each
// a stage that either goes on or ends the flow with the page's result.
#include "installer/codex_desktop/install.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

#include "installer/codex/progress.h"
#include "installer/codex_desktop/launch.h"
#include "support/case_fold.h"

namespace kinst::codex_desktop {
namespace {

constexpr std::string_view kDetectFailedMessage = "Codex 桌面端包检测失败。";

constexpr std::array<std::string_view, 5> kSourceUnavailableMarkers = {
    "failed when opening source", "source named 'msstore' was not found", "no source found matching input criteria",
    "msstore source is unavailable", "0x8a15005e"};
constexpr std::array<std::string_view, 5> kUserActionMarkers = {
    "requires user interaction", "user action is required", "open the microsoft store", "microsoft store to continue",
    "ms-windows-store://"};

// Failed, naming the package when one was found.
CodexDesktopResult failed_desktop_result(InstallErrorCode code, std::string_view message,
                                         const CodexDesktopInstallation* installation = nullptr) {
  CodexDesktopResult result;
  result.status = CodexDesktopStatus::Failed;
  if (installation != nullptr) {
    result.packageName = installation->packageName;
    result.version = installation->version;
    result.applicationUserModelId = installation->applicationUserModelId;
  }
  result.errorCode = std::string(to_text(code));
  result.message = std::string(message);
  return result;
}

// A package that can be started gives the status; one without a usable
// launch id is a failed result that still names the package.
CodexDesktopResult installed_desktop_result(const CodexDesktopInstallation& installation, CodexDesktopStatus status) {
  const auto& id = installation.applicationUserModelId;
  if (!id || appx_launch_command(*id).empty()) {
    return failed_desktop_result(InstallErrorCode::CodexDesktopLaunchFailed,
                                 "Codex 桌面端已安装，但未找到有效的启动入口。", &installation);
  }
  CodexDesktopResult result;
  result.status = status;
  result.packageName = installation.packageName;
  result.version = installation.version;
  result.applicationUserModelId = id;
  return result;
}

// The user finishes in the Store: its address, the code and the message.
CodexDesktopResult store_action_result(InstallErrorCode code, std::string_view message) {
  CodexDesktopResult result;
  result.status = CodexDesktopStatus::NeedsUserAction;
  result.storeUri = std::string(kCodexStoreUri);
  result.errorCode = std::string(to_text(code));
  result.message = std::string(message);
  return result;
}

// winget's standard output, a line feed and its standard error, with A to Z
// turned into a to z.
std::string store_output_text(const CommandOutput& output) {
  return ascii_lower(output.stdout_text + "\n" + output.stderr_text);
}

template <std::size_t N>
bool output_contains_any(const CommandOutput& output, const std::array<std::string_view, N>& markers) {
  const std::string text = store_output_text(output);
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string::npos; });
}

bool is_store_source_unavailable(const CommandOutput& output) {
  return output_contains_any(output, kSourceUnavailableMarkers);
}

bool requires_store_user_action(const CommandOutput& output) { return output_contains_any(output, kUserActionMarkers); }

// The result after the Store step: a package found now wins over whatever
// winget did; then a run not finished, a source marker, a user-action
// marker, exit code 0, any other exit code.
CodexDesktopResult classify_store_outcome(const StoreStepOutcome& outcome,
                                          const std::optional<CodexDesktopInstallation>& installation) {
  if (installation) return installed_desktop_result(*installation, CodexDesktopStatus::Installed);
  if (!outcome) {
    return store_action_result(InstallErrorCode::CodexDesktopUserActionRequired,
                               "自动安装命令不可用，请打开 Microsoft Store 完成 Codex 桌面端安装。");
  }
  if (is_store_source_unavailable(*outcome)) {
    return store_action_result(InstallErrorCode::CodexDesktopStoreUnavailable,
                               "Microsoft Store 安装源当前不可用，请打开 Microsoft Store 完成安装。");
  }
  if (requires_store_user_action(*outcome)) {
    return store_action_result(InstallErrorCode::CodexDesktopUserActionRequired,
                               "需要你在 Microsoft Store 中确认并完成 Codex 桌面端安装。");
  }
  if (outcome->success) {
    return failed_desktop_result(InstallErrorCode::CodexDesktopInstallFailed,
                                 "Microsoft Store 安装后仍未检测到 Codex 桌面端。");
  }
  return failed_desktop_result(InstallErrorCode::CodexDesktopInstallFailed, "Microsoft Store 安装 Codex 桌面端失败。");
}

// install --id 9PLM9XGG6VKS --source msstore, agreements accepted.
std::vector<std::string> winget_install_arguments() {
  return {"install", "--id", std::string(kCodexStoreProductId), "--source", "msstore",
          "--accept-package-agreements", "--accept-source-agreements"};
}

// What one run carries from step to step: the result once a step has
// decided it, and winget's outcome for the verification.
struct DesktopState {
  const DesktopLimits& limits;
  std::optional<CodexDesktopResult> result{};
  StoreStepOutcome outcome{};
};

using Run = StageRun<DesktopState>;

// Ends the flow with `result`, closing the step by the result's status; the
// result's own message carries the detail.
StageResult end_with(Run& run, CodexDesktopResult result) {
  switch (result.status) {
    case CodexDesktopStatus::AlreadyInstalled:
    case CodexDesktopStatus::Installed:
      run.success("Codex 桌面端已安装并可以启动。");
      break;
    case CodexDesktopStatus::NeedsUserAction:
      run.warning("Codex 桌面端需要在 Microsoft Store 中继续处理。");
      break;
    case CodexDesktopStatus::Failed:
      run.failed("Codex 桌面端安装失败。");
      break;
  }
  run.state.result = std::move(result);
  return StageEnd::AnswerNow;
}

// First detection: the flow ends here unless the package is missing.
StageResult detect_before_store(Run& run) {
  auto probe = probe_package(run.ctx, run.state.limits);
  if (!probe) {
    run.failed(kDetectFailedMessage);
    run.state.result = failed_desktop_result(InstallErrorCode::CodexDesktopInstallFailed, kDetectFailedMessage);
    return StageEnd::AnswerNow;
  }
  if (*probe) return end_with(run, installed_desktop_result(**probe, CodexDesktopStatus::AlreadyInstalled));
  run.success("Codex 桌面端尚未安装，需要通过 Microsoft Store 安装。");
  return StageEnd::Continue;
}

// Runs winget and reports how it went; the report does not decide the result.
// Without winget the flow ends with no "running" event: nothing was started.
StageResult run_store_step(Run& run) {
  auto winget = run.ctx.locate_tool(SystemTool::Winget);
  if (!winget) {
    return end_with(run, store_action_result(InstallErrorCode::CodexDesktopWingetMissing,
                                             "未检测到 Windows 包管理器，请打开 Microsoft Store 完成安装。"));
  }
  run.running("正在从 Microsoft Store 安装 Codex 桌面端。");
  auto ran = run.ctx.run_program(*winget, winget_install_arguments(), run.state.limits.winget);
  if (!ran) {
    run.warning("无法自动启动 Microsoft Store 安装命令，请点击“打开 Microsoft Store”继续。");
    return StageEnd::Continue;
  }
  if (is_store_source_unavailable(*ran) || requires_store_user_action(*ran)) {
    run.warning("需要你在 Microsoft Store 中完成安装步骤。");
  } else if (ran->success) {
    run.success("Microsoft Store 安装命令已完成。");
  } else {
    run.failed("Microsoft Store 安装命令失败。");
  }
  run.state.outcome = std::move(*ran);
  return StageEnd::Continue;
}

StageResult verify_after_store(Run& run) {
  auto probe = probe_package(run.ctx, run.state.limits);
  return end_with(run, probe ? classify_store_outcome(run.state.outcome, *probe)
                             : failed_desktop_result(InstallErrorCode::CodexDesktopInstallFailed,
                                                     "Codex 桌面端验证失败：" + probe.error().message));
}

// Every step ends the flow with a result or goes on; none fails.
std::span<const InstallStage<DesktopState>> desktop_install_stages() {
  using Stage = InstallStage<DesktopState>;
  static const std::array<Stage, 3> stages = {{
      {"desktop-detect", "正在检测 Codex 桌面端 AppX 包。", detect_before_store},
      {"desktop-store", std::nullopt, run_store_step},
      {"desktop-verify", "正在验证 Codex 桌面端 AppX 包和启动注册。", verify_after_store},
  }};
  return stages;
}

}  // namespace

CodexDesktopResult install(const InstallContext& ctx, const DesktopLimits& limits) {
  DesktopState state{.limits = limits};
  // No step fails, so the run ends with a result in the state.
  (void)run_install_stages<DesktopState>(ctx, codex::kCodexProgress, desktop_install_stages(), state);
  return std::move(*state.result);
}

}  // namespace kinst::codex_desktop
