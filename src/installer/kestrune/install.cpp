// Each stage does its work, reports it and hands the next stage what it
// found; the first failure ends the run and leaves what was done in place
// (the package, the backup, the merged file, a started gateway), so that a
// second run starts from a machine that is further along, never from a
// half-written file: every write of kestrune.json goes through the atomic
// write.
#include "installer/kestrune/install.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "installer/config/config_files.h"
#include "installer/kestrune/agent.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/config_stage.h"
#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/gateway_token.h"
#include "installer/kestrune/port_plan.h"
#include "installer/kestrune/progress.h"
#include "installer/kestrune/versions.h"
#include "installer/kestrune/windows_gateway.h"
#include "platform/utf8_path.h"
#include "process/npm.h"
#include "process/version_policy.h"
#include "support/unicode_space.h"

namespace kinst::kestrune {

namespace fs = std::filesystem;

namespace {

// How the gateway was brought up.
enum class GatewaySetup {
  StartupEntry,    // Run value written, gateway started now
  NoStartupEntry,  // Run value refused, gateway started for this sign-in only
  Existing,        // the agent's own gateway already ran and was left alone
};

// What one run carries from stage to stage.
struct KestruneInstallState {
  KestruneInstallRequest request;
  KestruneOptions options;
  std::filesystem::path node;
  std::filesystem::path npm;
  InstalledKestruneVersion installed = NotInstalled{};
  GatewayPortPlan plan;
  std::filesystem::path agent;
  std::filesystem::path config;     // <home>/.kestrune/kestrune.json
  std::filesystem::path state_dir;  // the folder holding kestrune.json
  // kestrune.json as read once, in the prerequisites, and as the config
  // stage wrote it: later stages take the port and the token from these.
  KestruneConfigFile existing;
  SortedJson written;
  std::optional<std::filesystem::path> backup;
  std::uint16_t port = 0;  // the working port: the plan's, unless moved
  GatewaySetup setup = GatewaySetup::StartupEntry;
  std::string version;
  // The answer of a run that ended early, leaving the installation in place.
  std::optional<KestruneInstallResult> kept;
};

// moduleId exactly "kestrune"; modelId and baseUrl not blank; the API key
// no longer than a key may be.  The API key and the model name may be empty.
std::expected<void, InstallError> validate_kestrune_request(const KestruneInstallRequest& request) {
  if (auto length = check_api_key_length(request.apiKey); !length) return length;
  if (request.moduleId != "kestrune") {
    return std::unexpected(make_install_error(InstallErrorCode::UnsupportedModule, kUnsupportedModuleMessage));
  }
  if (trim_unicode_space(request.modelId).empty() || trim_unicode_space(request.baseUrl).empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, kIncompleteRequestMessage));
  }
  return {};
}

using Done = std::expected<void, InstallError>;

std::expected<Settlement, InstallError> check_prerequisites(const InstallContext& ctx, KestruneInstallState& state) {
  const KestruneTimings& timings = state.options.timings;
  auto node = ctx.locate_tool(SystemTool::Node);
  if (!node) return std::unexpected(node.error());
  state.node = *node;
  auto node_version = run_kestrune_command(ctx, state.node, {"--version"}, timings.command);
  if (!node_version) return std::unexpected(node_version.error());
  // The run above has already refused a failed --version.
  if (auto too_old = check_node_version(*node_version)) return std::unexpected(std::move(*too_old));
  auto npm = ctx.locate_tool(SystemTool::Npm);
  if (!npm) return std::unexpected(npm.error());
  state.npm = *npm;
  state.installed = detect_installed_kestrune_version(ctx, timings);
  // A missing home, file or port only means there is no configured port;
  // what else is wrong with the file is the config stage's to report.
  std::optional<std::uint16_t> configured;
  if (auto config = locate_kestrune_config(ctx.env)) {
    state.existing = load_kestrune_config(*config);
    if (state.existing.state == KestruneConfigFile::State::Parsed) {
      configured = gateway_port_in(state.existing.document);
    }
  }
  auto plan = plan_gateway_port(ctx, configured, state.options);
  if (!plan) return std::unexpected(plan.error());
  state.plan = *plan;
  auto settled = settle_existing_installation(ctx, *plan, state.installed, state.request.allowOverwrite, timings);
  if (!settled) return std::unexpected(settled.error());
  // Stopping an older gateway for the overwrite turns the plan into a new one.
  if (const auto* proceed = std::get_if<Proceed>(&*settled)) state.plan = proceed->plan;
  return settled;
}

// The gateway's part of an answer: its address, its port and the dashboard
// address with the token of the configuration as it now stands.
KestruneInstallResult gateway_result(std::string version, std::uint16_t port, const SortedJson& config) {
  KestruneInstallResult result;
  result.version = std::move(version);
  result.address = gateway_address(port);
  result.port = port;
  result.dashboardUrl = dashboard_url_in(config, result.address);
  return result;
}

std::expected<KestruneInstallResult, InstallError> answer_existing_installation(const InstallContext& ctx,
                                                                               KestruneInstallState& state) {
  auto config = locate_kestrune_config(ctx.env);
  if (!config) return std::unexpected(config.error());
  auto document = ensure_gateway_token(*config, reload_kestrune_config(*config, std::move(state.existing)));
  if (!document) return std::unexpected(document.error());
  std::string version;
  if (const auto* found = std::get_if<VersionFound>(&state.installed)) version = found->version;
  return gateway_result(std::move(version), state.plan.port, *document);
}

// The working port is tested once more just before the start: another
// program may have taken it since the plan.  Then the gateway moves to the
// next free port of the range, and its script follows.
Done move_port_when_taken(KestruneInstallState& state, const fs::path& script) {
  if (is_port_free(state.port)) return {};
  auto moved = reselect_gateway_port(state.config, state.port, state.options.ports);
  if (!moved) return std::unexpected(moved.error());
  state.port = *moved;
  if (auto written = write_gateway_script(script, state.agent, state.port); !written) {
    return std::unexpected(written.error());
  }
  return {};
}

Done clear_port(KestruneInstallState& state, const fs::path& script) {
  if (auto moved = move_port_when_taken(state, script); !moved) return moved;
  if (auto free = ensure_port_free(state.port); !free) return std::unexpected(free.error());
  return {};
}

Done set_up_gateway(const InstallContext& ctx, KestruneInstallState& state) {
  if (state.plan.kind == PlanKind::Existing) {
    // The agent's own gateway already runs this port: it is left running.
    if (auto removed = remove_fallback_marker(state.state_dir); !removed) return std::unexpected(removed.error());
    state.setup = GatewaySetup::Existing;
    return {};
  }
  remove_agent_service(ctx, state.agent, state.options.timings);
  const fs::path script = state.state_dir / kGatewayScriptName;
  if (auto written = write_gateway_script(script, state.agent, state.port); !written) {
    return std::unexpected(written.error());
  }
  auto registered = register_gateway_run_value(ctx, script, state.options.timings);
  if (registered) {
    if (auto marked = write_fallback_marker(state.state_dir); !marked) return std::unexpected(marked.error());
    if (auto cleared = clear_port(state, script); !cleared) return cleared;
    if (auto started = start_gateway_detached(script, ctx.env); !started) return started;
    state.setup = GatewaySetup::StartupEntry;
    return {};
  }
  // Without the Run value the gateway still runs for this sign-in; only a
  // start that fails as well ends the run, naming both causes.
  if (auto cleared = clear_port(state, script); !cleared) return cleared;
  if (auto started = start_gateway_detached(script, ctx.env); !started) {
    return std::unexpected(make_install_error_with_text(
        InstallErrorCode::CommandFailed,
        std::string(kNoStartupEntryPrefix) + registered.error().message + "；" + started.error().message));
  }
  if (auto marked = write_fallback_marker(state.state_dir); !marked) return std::unexpected(marked.error());
  state.setup = GatewaySetup::NoStartupEntry;
  return {};
}

// ---------------------------------------------------------------- stages

using Run = StageRun<KestruneInstallState>;

StageResult check_request(Run& run) {
  if (auto valid = validate_kestrune_request(run.state.request); !valid) return std::unexpected(valid.error());
  return StageEnd::Continue;
}

StageResult prerequisites(Run& run) {
  auto settled = check_prerequisites(run.ctx, run.state);
  if (!settled) return std::unexpected(settled.error());
  if (std::holds_alternative<Keep>(*settled)) {
    // The agent's own gateway runs a version that needs no installing.
    auto kept = answer_existing_installation(run.ctx, run.state);
    if (!kept) return std::unexpected(kept.error());
    run.state.kept = std::move(*kept);
    return StageEnd::AnswerNow;
  }
  run.success("环境检查通过。 ");
  return StageEnd::Continue;
}

StageResult package(Run& run) {
  const std::vector<std::string> args = {"install", "--global", "kestrune@" + pinned_kestrune_version()};
  std::expected<CommandOutput, InstallError> output;
  {
    const NpmGlobalGuard only_installation = lock_npm_global();
    output = run_npm_with_fallback(run.ctx.run_program, run.state.npm, args, run.state.options.timings.package,
                                   run.ctx.endpoints.npm_mirror_registry);
  }
  if (!output) return std::unexpected(output.error());
  if (!output->success) return std::unexpected(command_failure_error(display_command_args(args), *output));
  run.success("Kestrune 软件包安装完成。 ");
  return StageEnd::Continue;
}

StageResult version(Run& run) {
  auto agent = run.ctx.locate_tool(SystemTool::Kestrune);
  if (!agent) return std::unexpected(agent.error());
  run.state.agent = *agent;
  auto output = run.ctx.run_program(run.state.agent, {"--version"}, run.state.options.timings.command);
  if (!output) return std::unexpected(output.error());
  auto version = verify_kestrune_version(*output);
  if (!version) return std::unexpected(version.error());
  run.state.version = std::move(*version);
  run.success("Kestrune 版本校验通过。 ");
  return StageEnd::Continue;
}

// The home folder is looked up before the stage shows itself: a missing
// one fails without a "running" event of this stage.
StageResult backup(Run& run) {
  KestruneInstallState& state = run.state;
  auto config = locate_kestrune_config(run.ctx.env);
  if (!config) return std::unexpected(config.error());
  state.config = *config;
  state.state_dir = state.config.parent_path();
  state.port = state.plan.port;
  run.running("正在备份现有 Kestrune 配置。 ");
  auto backup = backup_kestrune_config(state.config, state.state_dir, backup_timestamp());
  if (!backup) return std::unexpected(backup.error());
  state.backup = *backup;
  run.success("配置备份完成。 ");  // also when there was nothing to back up
  return StageEnd::Continue;
}

// The merge, the port and the token go into the file in one write.
StageResult config(Run& run) {
  KestruneInstallState& state = run.state;
  // npm and the agent's tool have run since the file was first read.
  KestruneConfigFile current = reload_kestrune_config(state.config, std::move(state.existing));
  auto written = write_installed_kestrune_config(state.config, std::move(current), state.request, state.port);
  if (!written) return std::unexpected(written.error());
  state.written = std::move(*written);
  run.success("Kestrune 配置写入完成。 ");
  return StageEnd::Continue;
}

StageResult gateway_install(Run& run) {
  if (auto done = set_up_gateway(run.ctx, run.state); !done) return std::unexpected(done.error());
  switch (run.state.setup) {
    case GatewaySetup::StartupEntry:
      run.success("Gateway 用户服务安装完成。 ");
      break;
    case GatewaySetup::NoStartupEntry:
      run.success("Gateway 用户服务安装完成。 ");
      run.success("当前系统策略禁止自动启动，Gateway 已启动本次会话。");
      break;
    case GatewaySetup::Existing:
      run.success("已检查版本一致，继续配置现有 Gateway。");
      break;
  }
  return StageEnd::Continue;
}

// The gateway was started in the stage before, or already ran.
StageResult gateway_start(Run& run) {
  run.success("Gateway 启动命令执行完成。 ");
  return StageEnd::Continue;
}

StageResult health(Run& run) {
  auto answered = wait_for_gateway_port(run.ctx, run.state.port, run.state.options.timings);
  if (!answered) return std::unexpected(answered.error());
  run.success("Gateway 健康检查通过。 ");
  return StageEnd::Continue;
}

KestruneInstallResult install_result(const KestruneInstallState& state) {
  KestruneInstallResult result = gateway_result(state.version, state.port, state.written);
  if (state.backup) result.backupPath = path_text_lossy(*state.backup);
  return result;
}

// The request check (no event of its own) and the eight stages, in order.
std::span<const InstallStage<KestruneInstallState>> kestrune_install_stages() {
  using Stage = InstallStage<KestruneInstallState>;
  static const std::array<Stage, 9> stages = {{
      {"request", std::nullopt, check_request},
      {"prerequisites", "正在检查 Node.js、npm 和本地端口。 ", prerequisites},
      {"package", "正在安装锁定版本的 Kestrune。 ", package},
      {"version", "正在校验 Kestrune 版本。 ", version},
      {"backup", std::nullopt, backup},
      {"config", "正在合并 Kairn 模型配置。 ", config},
      {"gateway-install", "正在安装 Kestrune Gateway 用户服务。 ", gateway_install},
      {"gateway-start", "正在启动 Kestrune Gateway。 ", gateway_start},
      {"health", "正在检查本地 Gateway 健康状态。 ", health},
  }};
  return stages;
}

}  // namespace

std::expected<KestruneInstallResult, InstallError> install(const InstallContext& ctx,
                                                           const KestruneInstallRequest& request,
                                                           const KestruneOptions& options) {
  KestruneInstallState state;
  state.request = request;
  state.options = options;
  auto end = run_install_stages<KestruneInstallState>(ctx, kKestruneProgress, kestrune_install_stages(), state);
  if (!end) return std::unexpected(end.error());
  if (*end == RunEnd::AnsweredEarly) return *state.kept;
  return install_result(state);
}

}  // namespace kinst::kestrune
