// The Codex CLI's six install stages.
#include "installer/codex/install.h"

#include <array>
#include <span>

#include "installer/codex/api_key.h"
#include "installer/codex/config_toml.h"
#include "process/run_failure.h"
#include "installer/codex/progress.h"
#include "installer/codex/request_check.h"
#include "installer/config/config_files.h"
#include "process/npm.h"
#include "process/tool_locator.h"
#include "process/version_policy.h"
#include "platform/utf8_path.h"
#include "platform/folders.h"

namespace kinst::codex {
namespace {

namespace fs = std::filesystem;

// The product name handed to check_version_overwrite.
constexpr std::string_view kProductName = "Codex CLI";

// What one run of the flow learns on its way.
struct CliState {
  // References into the caller's request and limits: the state must not outlive the install call
  // that builds it.
  const CodexInstallRequest& request;
  const CodexCliLimits& limits;
  // The installer's own environment, which gets the stored key.
  Env& own_env;
  // Set by the prerequisites stage and read by every later stage that runs npm or looks for the
  // CLI; empty before it.
  fs::path npm{};
  // The version stage's --version line, moved into the result at the end.
  std::string version{};
  // Set by prerequisites from the resolved home folder; the backup and config stages both work on
  // it.
  fs::path config_path{};
  // Whatever back_up_beside returned; when it stays empty, the result carries no backupPath.
  std::optional<fs::path> backup_path{};
  CodexCompatibility compatibility = CodexCompatibility::Unverified;
};

using Run = StageRun<CliState>;

// npm's global installation of the newest CLI.
std::vector<std::string> codex_npm_install_arguments() {
  // The @latest tag makes npm take the newest published release rather than any version already
  // present.
  return {"install", "--global", std::string(kCodexPackage) + "@latest"};
}

// Stops the flow before any tool is looked up or run; the validator's own error, key length
// included, is returned unchanged.
StageResult check_request(Run& run) {
  if (auto valid = validate_codex_request(run.state.request); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return StageEnd::Continue;
}

// The order matters: Node is found and checked before npm is looked up, and the home folder comes
// last so the config path is known to later stages; each failure returns the lookup's or runner's
// own error.
StageResult check_prerequisites(Run& run) {
  auto node = run.ctx.locate_tool(SystemTool::Node);
  if (!node) return std::unexpected(std::move(node.error()));
  auto version = run.ctx.run_program(*node, {"--version"}, run.state.limits.versions.node_version);
  if (!version) return std::unexpected(std::move(version.error()));
  // check_node_version yields an error only for a version it refuses; no value means the flow goes
  // on.
  if (auto too_old = check_node_version(*version)) return std::unexpected(std::move(*too_old));
  auto npm = run.ctx.locate_tool(SystemTool::Npm);
  if (!npm) return std::unexpected(std::move(npm.error()));
  run.state.npm = std::move(*npm);
  auto home = resolve_home_dir(run.ctx.env);
  if (!home) return std::unexpected(std::move(home.error()));
  run.state.config_path = codex_config_path(*home);
  run.success("Codex CLI 环境检查通过。");
  return StageEnd::Continue;
}

// Keep or overwrite, before the package stage says anything: with no CLI
// installed there is nothing to keep and the registry is not asked.
StageResult decide_overwrite(Run& run) {
  CliState& state = run.state;
  auto installed = installed_codex_version(run.ctx, state.npm, state.limits.versions);
  if (!installed) return std::unexpected(std::move(installed.error()));
  // A found CLI that printed no version still counts as installed and reaches the overwrite check
  // with its empty line.
  if (!*installed) return StageEnd::Continue;
  const std::optional<std::string> published = published_codex_version(run.ctx, state.npm, state.limits.versions);
  // A registry that answered neither directly nor through the mirror leaves target empty, and
  // check_version_overwrite decides without a published version.
  const std::optional<std::string_view> target = published ? std::optional<std::string_view>(*published) : std::nullopt;
  if (auto refused = check_version_overwrite(kProductName, **installed, target, state.request.allowOverwrite)) {
    return std::unexpected(std::move(*refused));
  }
  return StageEnd::Continue;
}

StageResult install_package(Run& run) {
  // The lambda holds the npm lock and releases it when it returns, so error wording and events
  // happen after the lock is let go.
  std::expected<CommandOutput, InstallError> installed = [&] {
    // Held for the installation alone (its mirror retry included).
    const NpmGlobalGuard held = lock_npm_global();
    return run_npm_with_fallback(run.ctx.run_program, run.state.npm, codex_npm_install_arguments(),
                                 run.state.limits.install, run.ctx.endpoints.npm_mirror_registry);
  }();
  // A runner error means npm did not finish; only a time-out is reworded, other errors pass as
  // they are.
  if (!installed) return std::unexpected(rewrite_npm_timeout_error(std::move(installed.error())));
  // npm ran but ended without success: the message is built from its exit and output.
  if (!installed->success) return std::unexpected(describe_npm_failure(kNpmInstallLabel, *installed));
  run.success("Codex CLI 安装完成。");
  return StageEnd::Continue;
}

StageResult verify_version(Run& run) {
  // The CLI is looked up again after the installation, in npm's folders, so the line read is that
  // of the CLI now installed.
  auto cli = locate_codex_cli(path_to_utf8(run.state.npm), run.ctx.env);
  if (!cli) return std::unexpected(std::move(cli.error()));
  auto line = codex_version_line(run.ctx, *cli, run.state.limits.versions);
  if (!line) return std::unexpected(std::move(line.error()));
  run.state.version = std::move(*line);
  run.success("Codex CLI 版本校验通过。");
  return StageEnd::Continue;
}

StageResult back_up_config(Run& run) {
  auto backup = back_up_beside(run.state.config_path, kCodexConfigLabel);
  if (!backup) return std::unexpected(std::move(backup.error()));
  run.state.backup_path = std::move(*backup);
  run.success("Codex 配置备份完成。");
  return StageEnd::Continue;
}

StageResult write_config(Run& run) {
  CliState& state = run.state;
  // A file that does not read as TOML stops the merge, before anything is written.
  const auto merge = [&state](const std::optional<std::string>& existing) {
    // The view points into the text merge_into_config read, and is used only within this call.
    return merge_codex_config(existing ? std::optional<std::string_view>(*existing) : std::nullopt, state.request);
  };
  if (auto written = merge_into_config(state.config_path, kCodexConfigLabel, kCodexConfigReadFailedMessage, merge);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  // The key goes through store_codex_api_key rather than into the file, with the registry limit;
  // own_env is passed so children started later see it.
  if (auto stored = store_codex_api_key(run.ctx, state.own_env, state.request.apiKey, state.limits.registry);
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  run.success("Codex TOVREL 配置写入完成。");
  return StageEnd::Continue;
}

// This stage never fails: every outcome continues, and its note is sent as the closing event in
// place of run.success.
StageResult check_compatibility(Run& run) {
  const CodexInstallRequest& request = run.state.request;
  run.state.compatibility = check_responses_endpoint(request.baseUrl, request.modelId, request.apiKey,
                                                     ResponsesCheckSettings{run.state.limits.endpoint, run.ctx.transport});
  const CompatibilityNote note = compatibility_note(run.state.compatibility);
  run.send(run.task_id, note.status, note.message);
  return StageEnd::Continue;
}

// A stage without a "running" message sends no event: the request check,
// and the decision that must come before the package stage's "running" event.
std::span<const InstallStage<CliState>> cli_install_stages() {
  using Stage = InstallStage<CliState>;
  // Built once and kept for the program's life, so the returned span stays valid.
  static const std::array<Stage, 8> stages = {{
      {"request", std::nullopt, check_request},
      {"prerequisites", "正在检查 Node.js、npm 和 Codex CLI 环境。", check_prerequisites},
      {"overwrite", std::nullopt, decide_overwrite},
      {"package", "正在安装最新官方 Codex CLI。", install_package},
      {"version", "正在校验 Codex CLI 版本。", verify_version},
      {"backup", "正在备份现有 Codex 配置。", back_up_config},
      {"config", "正在写入 TOVREL Codex provider 配置。", write_config},
      {"compatibility", "正在检测 Kairn /v1/responses 兼容性。", check_compatibility},
  }};
  return stages;
}

}  // namespace

std::expected<CodexCliResult, InstallError> install(const InstallContext& ctx, const CodexInstallRequest& request,
                                                    Env& own_env, const CodexCliLimits& limits) {
  // The designated initialisers bind the references; every other field starts empty and is filled
  // by the stages.
  CliState state{.request = request, .limits = limits, .own_env = own_env};
  if (auto ran = run_install_stages<CliState>(ctx, kCodexProgress, cli_install_stages(), state); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  std::optional<std::string> backup;
  // Paths become text lossily, so a path that is not valid UTF-8 still gives a result.
  if (state.backup_path) backup = path_text_lossy(*state.backup_path);
  return CodexCliResult{std::move(state.version), path_text_lossy(state.config_path), std::move(backup),
                        state.compatibility};
}

InstallError rewrite_npm_timeout_error(InstallError error) {
  if (!is_command_timeout(error)) return error;
  return make_install_error(InstallErrorCode::CommandFailed, kNpmInstallTimeoutMessage);
}

}  // namespace kinst::codex
