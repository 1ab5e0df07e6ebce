// The Codex CLI's six install stages.
#include "installer/codex/cli_install.h"

#include "detector/sanitize.h"
#include "installer/codex/api_key.h"
#include "installer/codex/config_toml.h"
#include "installer/codex/npm_failure.h"
#include "installer/codex/progress.h"
#include "installer/codex/request_check.h"
#include "installer/config/config_files.h"
#include "installer/config/kestrune_config.h"
#include "process/npm.h"
#include "process/tool_locator.h"
#include "process/version_policy.h"
#include "platform/utf8_path.h"

namespace kinst::codex {
namespace {

namespace fs = std::filesystem;

// Passed to check_version_overwrite as the product being checked.
constexpr std::string_view kProductName = "Codex CLI";

using Step = std::expected<void, InstallError>;

// What one run of the flow learns on its way.
struct CliState {
  // Held by reference, so the request and limits must outlive the run; the other members are
  // filled stage by stage and read by later stages, which is why the order in kStages matters.
  const CodexInstallRequest& request;
  const CodexCliLimits& limits;
  fs::path npm{};
  std::string version{};
  fs::path config_path{};
  std::optional<fs::path> backup_path{};
  CodexCompatibility compatibility = CodexCompatibility::Unverified;
};

// Wraps an error as a failed Step so each stage can return it directly.
std::unexpected<InstallError> failure(InstallError error) { return std::unexpected(std::move(error)); }

Step check_prerequisites(const InstallContext& ctx, CliState& state) {
  // A failed run or a version node_version_supported refuses both give NODE_VERSION_TOO_OLD, while
  // a locate or start error passes through unchanged.
  auto node = ctx.locate_tool(SystemTool::Node);
  if (!node) return failure(std::move(node.error()));
  auto run = ctx.run_program(*node, {"--version"}, state.limits.versions.node_version);
  if (!run) return failure(std::move(run.error()));
  if (!run->success || !node_version_supported(run->stdout_text)) {
    return failure(make_install_error(InstallErrorCode::NodeVersionTooOld, kNodeTooOldMessage));
  }
  auto npm = ctx.locate_tool(SystemTool::Npm);
  if (!npm) return failure(std::move(npm.error()));
  state.npm = std::move(*npm);
  // The home folder is resolved here only so a failure ends the flow early; the value is dropped
  // and find_config resolves it again.
  if (auto home = resolve_home_dir(ctx.env); !home) return failure(std::move(home.error()));
  emit_module_progress(ctx.app, "prerequisites", "success", "Codex CLI 环境检查通过。");
  return {};
}

// Keep or overwrite, before the package stage says anything: with no CLI
// installed there is nothing to keep and the registry is not asked.
Step decide_overwrite(const InstallContext& ctx, CliState& state) {
  // An error reading the installed version ends the flow; an empty optional means no CLI, and the
  // flow goes on without asking the registry.
  auto installed = installed_codex_version(ctx, state.npm, state.limits.versions);
  if (!installed) return failure(std::move(installed.error()));
  if (!*installed) return {};
  // If the npm lookup fails, the overwrite check gets no target version.
  const std::optional<std::string> published = published_codex_version(ctx, state.npm, state.limits.versions);
  const std::optional<std::string_view> target = published ? std::optional<std::string_view>(*published) : std::nullopt;
  if (auto refused = check_version_overwrite(kProductName, **installed, target, state.request.allowOverwrite)) {
    return failure(std::move(*refused));
  }
  return {};
}

Step install_package(const InstallContext& ctx, CliState& state) {
  // The lambda scopes the npm global lock to the npm run alone, so it is released before errors
  // are rewritten and before the progress event.
  std::expected<CommandOutput, InstallError> run = [&] {
    const NpmGlobalGuard held = lock_npm_global();
    return run_npm_with_fallback(path_to_utf8(state.npm), codex_npm_install_arguments(), state.limits.install,
                                 ctx.env, ctx.endpoints);
  }();
  // A timeout becomes the npm install timeout message; any other runner error passes unchanged.
  if (!run) return failure(rewrite_npm_timeout_error(std::move(run.error())));
  // npm ran but failed, which describe_npm_failure words under the install label.
  if (!run->success) return failure(describe_npm_failure(kNpmInstallLabel, *run));
  emit_module_progress(ctx.app, "package", "success", "Codex CLI 安装完成。");
  return {};
}

Step verify_version(const InstallContext& ctx, CliState& state) {
  // Looked up again after the package stage rather than reused from the overwrite check.
  auto cli = locate_codex_cli(path_to_utf8(state.npm), ctx.env);
  if (!cli) return failure(std::move(cli.error()));
  auto run = run_codex_version(ctx, *cli, state.limits.versions);
  if (!run) return failure(std::move(run.error()));
  auto line = version_from_output(*run, kCodexVersionLabel);
  if (!line) return failure(std::move(line.error()));
  state.version = std::move(*line);
  emit_module_progress(ctx.app, "version", "success", "Codex CLI 版本校验通过。");
  return {};
}

// Runs before the backup stage's "running" event.
Step find_config(const InstallContext& ctx, CliState& state) {
  auto home = resolve_home_dir(ctx.env);
  if (!home) return failure(std::move(home.error()));
  state.config_path = codex_config_path(*home);
  return {};
}

Step back_up_config(const InstallContext& ctx, CliState& state) {
  // Backs up into the folder backup_folder_for derives from the config path, stamped with the
  // current time; an empty backup result leaves backup_path empty, and the result then reports no
  // backup path.
  auto backup = backup_config_file(state.config_path, backup_folder_for(state.config_path), backup_timestamp(),
                                   kCodexConfigLabel);
  if (!backup) return failure(std::move(backup.error()));
  state.backup_path = std::move(*backup);
  emit_module_progress(ctx.app, "backup", "success", "Codex 配置备份完成。");
  return {};
}

Step write_config(const InstallContext& ctx, CliState& state) {
  // A read error ends the stage; an empty optional passes no existing text to the merge.
  auto existing = read_codex_config(state.config_path);
  if (!existing) return failure(std::move(existing.error()));
  const std::optional<std::string_view> text =
      *existing ? std::optional<std::string_view>(**existing) : std::nullopt;
  auto merged = merge_codex_config(text, state.request);
  if (!merged) return failure(std::move(merged.error()));
  // The config file is written before the key is stored, so a key-store failure leaves the new
  // config in place.
  if (auto written = write_config_atomically(state.config_path, *merged, kCodexConfigLabel); !written) {
    return failure(std::move(written.error()));
  }
  if (auto stored = store_codex_api_key(ctx, state.request.apiKey, state.limits.registry); !stored) {
    return failure(std::move(stored.error()));
  }
  emit_module_progress(ctx.app, "config", "success", "Codex TOVREL 配置写入完成。");
  return {};
}

Step check_compatibility(const InstallContext& ctx, CliState& state) {
  // Never fails the flow: whatever check_responses_endpoint returns is recorded, and its status
  // and message come from compatibility_note.
  state.compatibility = check_responses_endpoint(state.request.baseUrl, state.request.modelId, state.request.apiKey,
                                                 ResponsesCheckSettings{state.limits.endpoint, ctx.transport});
  const CompatibilityNote note = compatibility_note(state.compatibility);
  emit_module_progress(ctx.app, "compatibility", note.status, note.message);
  return {};
}

// One row of the flow: key names the stage in progress events, running is its running message,
// body does the work.
struct Stage {
  std::string_view key;
  std::string_view running;
  Step (*body)(const InstallContext&, CliState&);
  // Work done before the "running" event, whose failure ends the flow
  // without one.
  Step (*before)(const InstallContext&, CliState&) = nullptr;
};

// Run in this order; a stage's before step, when present, runs ahead of its running event, so an
// overwrite refusal ends the flow with no package event at all.
constexpr Stage kStages[] = {
    {"prerequisites", "正在检查 Node.js、npm 和 Codex CLI 环境。", check_prerequisites},
    {"package", "正在安装最新官方 Codex CLI。", install_package, decide_overwrite},
    {"version", "正在校验 Codex CLI 版本。", verify_version},
    {"backup", "正在备份现有 Codex 配置。", back_up_config, find_config},
    {"config", "正在写入 TOVREL Codex provider 配置。", write_config},
    {"compatibility", "正在检测 Kairn /v1/responses 兼容性。", check_compatibility},
};

}  // namespace

std::expected<CodexCliResult, InstallError> install_codex_cli(const InstallContext& ctx,
                                                             const CodexInstallRequest& request,
                                                             const CodexCliLimits& limits) {
  // The request is checked before any stage, so an invalid request emits no event.
  if (auto valid = validate_codex_request(request); !valid) return std::unexpected(std::move(valid.error()));
  CliState state{.request = request, .limits = limits};
  // The first failing step ends the flow with its error and no later stage runs; a stage whose
  // body fails has emitted running but no success.
  for (const Stage& stage : kStages) {
    if (stage.before) {
      if (auto done = stage.before(ctx, state); !done) return std::unexpected(std::move(done.error()));
    }
    emit_module_progress(ctx.app, stage.key, "running", stage.running);
    if (auto done = stage.body(ctx, state); !done) return std::unexpected(std::move(done.error()));
  }
  std::optional<std::string> backup;
  // Paths become text through path_text_lossy for the result; with no backup, the field stays
  // absent.
  if (state.backup_path) backup = detector::path_text_lossy(*state.backup_path);
  return CodexCliResult{std::move(state.version), detector::path_text_lossy(state.config_path), std::move(backup),
                        state.compatibility};
}

std::vector<std::string> codex_npm_install_arguments() {
  // Always the latest published version, installed globally.
  return {"install", "--global", std::string(kCodexPackage) + "@latest"};
}

InstallError rewrite_npm_timeout_error(InstallError error) {
  // Only a command timeout is rewritten, to COMMAND_FAILED with the npm install timeout message;
  // every other error is returned unchanged.
  if (!is_command_timeout(error)) return error;
  return make_install_error(InstallErrorCode::CommandFailed, kNpmInstallTimeoutMessage);
}

}  // namespace kinst::codex
