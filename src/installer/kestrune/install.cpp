// Each stage does its work, reports it and hands the next stage what it
// found; the first failure ends the run and leaves what was done in place
// (the package, the backup, the merged file, a started gateway), so that a
// second run starts from a machine that is further along, never from a
// half-written file: every write of kestrune.json goes through the atomic
// write.
#include "installer/kestrune/install.h"

#include "installer/config/config_files.h"
#include "installer/config/gateway_token.h"
#include "installer/config/kestrune_config.h"
#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/versions.h"
#include "installer/windows_gateway.h"
#include "platform/utf8_path.h"
#include "process/npm.h"
#include "process/tool_locator.h"
#include "process/version_policy.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst::kestrune {

namespace fs = std::filesystem;

std::expected<void, InstallError> validate_kestrune_request(const KestruneInstallRequest& request) {
  if (request.moduleId != "kestrune") {
    return std::unexpected(make_install_error(InstallErrorCode::UnsupportedModule, kUnsupportedModuleMessage));
  }
  if (trim_unicode_space(request.modelId).empty() || trim_unicode_space(request.baseUrl).empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::InvalidInstallRequest, kIncompleteRequestMessage));
  }
  return {};
}

namespace {

using Done = std::expected<void, InstallError>;

std::unexpected<InstallError> failed(InstallError error) { return std::unexpected(std::move(error)); }

// The folder the agent keeps its settings in, and the file.
std::expected<fs::path, InstallError> locate_config(const Env& env) {
  auto home = resolve_home_dir(env);
  if (!home) return failed(home.error());
  return kestrune_config_path(*home);
}

}  // namespace

std::expected<Settlement, InstallError> check_prerequisites(KestruneInstallState& state,
                                                            const KestruneContext& context) {
  auto node = resolve_system_tool(SystemTool::Node, context.env);
  if (!node) return failed(node.error());
  state.node = *node;
  auto node_version = run_kestrune_command(path_to_utf8(state.node), {"--version"}, context);
  if (!node_version) return failed(node_version.error());
  if (!node_version_supported(node_version->stdout_text)) {
    return failed(make_install_error(InstallErrorCode::NodeVersionTooOld, kNodeTooOldMessage));
  }
  auto npm = resolve_system_tool(SystemTool::Npm, context.env);
  if (!npm) return failed(npm.error());
  state.npm = *npm;
  state.installed = detect_installed_kestrune_version(context);
  // A missing home, file or port only means there is no configured port.
  std::optional<std::uint16_t> configured;
  if (auto config = locate_config(context.env); config && context.config.read_gateway_port) {
    configured = context.config.read_gateway_port(*config);
  }
  auto plan = plan_gateway_port(configured, context);
  if (!plan) return failed(plan.error());
  state.plan = *plan;
  auto settled = settle_existing_installation(*plan, state.installed, state.request.allowOverwrite, context);
  if (!settled) return failed(settled.error());
  // Stopping an older gateway for the overwrite turns the plan into a new one.
  if (const auto* proceed = std::get_if<Proceed>(&*settled)) state.plan = proceed->plan;
  return settled;
}

std::expected<KestruneInstallResult, InstallError> answer_existing_installation(const KestruneInstallState& state,
                                                                                const KestruneContext& context) {
  auto config = locate_config(context.env);
  if (!config) return failed(config.error());
  if (auto token = ensure_gateway_token(*config); !token) return failed(token.error());
  KestruneInstallResult result;
  if (const auto* found = std::get_if<VersionFound>(&state.installed)) result.version = found->version;
  result.address = gateway_address(state.plan.port);
  result.port = state.plan.port;
  result.dashboardUrl = build_dashboard_url(*config, result.address);
  return result;
}

Done install_package(const KestruneInstallState& state, const KestruneContext& context, const Endpoints& endpoints) {
  const std::vector<std::string> args = {"install", "--global", "kestrune@" + pinned_kestrune_version()};
  std::expected<CommandOutput, InstallError> output;
  {
    const NpmGlobalGuard only_installation = lock_npm_global();
    output = run_npm_with_fallback(path_to_utf8(state.npm), args, context.timings.package, context.env, endpoints);
  }
  if (!output) return failed(output.error());
  if (!output->success) return failed(command_failure_error(display_command_args(args), *output));
  return {};
}

Done verify_installed_version(KestruneInstallState& state, const KestruneContext& context) {
  auto agent = resolve_system_tool(SystemTool::Kestrune, context.env);
  if (!agent) return failed(agent.error());
  state.agent = *agent;
  auto output = run_command(path_to_utf8(state.agent), {"--version"}, context.timings.command, context.env);
  if (!output) return failed(output.error());
  auto version = verify_kestrune_version(*output);
  if (!version) return failed(version.error());
  state.version = std::move(*version);
  return {};
}

Done locate_configuration(KestruneInstallState& state, const KestruneContext& context) {
  auto config = locate_config(context.env);
  if (!config) return failed(config.error());
  state.config = *config;
  state.state_dir = state.config.parent_path();
  state.port = state.plan.port;
  return {};
}

Done back_up_configuration(KestruneInstallState& state) {
  auto backup = backup_kestrune_config(state.config, state.state_dir, backup_timestamp());
  if (!backup) return failed(backup.error());
  state.backup = *backup;
  return {};
}

Done merge_configuration(const KestruneInstallState& state) {
  auto existing = read_existing_config(state.config);
  if (!existing) return failed(existing.error());
  auto merged = merge_kestrune_config(*existing, state.request);
  if (!merged) return failed(merged.error());
  auto with_port = set_gateway_port(*merged, state.port);
  if (!with_port) return failed(with_port.error());
  if (auto written = write_kestrune_config(state.config, *with_port); !written) return failed(written.error());
  if (auto token = ensure_gateway_token(state.config); !token) return failed(token.error());
  return {};
}

namespace {

// The working port is tested once more just before the start: another
// program may have taken it since the plan.  Then the gateway moves to the
// next free port of the range, and its script follows.
Done move_port_when_taken(KestruneInstallState& state, const fs::path& script, const KestruneContext& context) {
  if (is_port_free(state.port)) return {};
  auto moved = reselect_gateway_port(state.config, state.port, context.config, context.ports);
  if (!moved) return failed(moved.error());
  state.port = *moved;
  if (auto written = write_gateway_script(script, state.agent, state.port); !written) return failed(written.error());
  return {};
}

Done clear_port(KestruneInstallState& state, const fs::path& script, const KestruneContext& context) {
  if (auto moved = move_port_when_taken(state, script, context); !moved) return moved;
  if (auto free = ensure_port_free(state.port); !free) return failed(free.error());
  return {};
}

}  // namespace

Done set_up_gateway(KestruneInstallState& state, const KestruneContext& context) {
  if (state.plan.kind == PlanKind::Existing) {
    // The agent's own gateway already runs this port: it is left running.
    if (auto removed = remove_fallback_marker(state.state_dir); !removed) return failed(removed.error());
    state.setup = GatewaySetup::Existing;
    return {};
  }
  // Clears a service registration the agent may have made itself; whatever
  // it answers, the start-up entry below takes its place.
  (void)run_command(path_to_utf8(state.agent), {"gateway", "uninstall", "--json"}, context.timings.uninstall,
                    context.env);
  const fs::path script = state.state_dir / kGatewayScriptName;
  if (auto written = write_gateway_script(script, state.agent, state.port); !written) return failed(written.error());
  auto registered = register_gateway_run_value(script, context);
  if (registered) {
    if (auto marked = write_fallback_marker(state.state_dir); !marked) return failed(marked.error());
    if (auto cleared = clear_port(state, script, context); !cleared) return cleared;
    if (auto started = start_gateway_detached(script, context.env); !started) return started;
    state.setup = GatewaySetup::StartupEntry;
    return {};
  }
  // Without the Run value the gateway still runs for this sign-in; only a
  // start that fails as well ends the run, naming both causes.
  if (auto cleared = clear_port(state, script, context); !cleared) return cleared;
  if (auto started = start_gateway_detached(script, context.env); !started) {
    return failed(make_install_error_with_text(
        InstallErrorCode::CommandFailed,
        std::string(kNoStartupEntryPrefix) + registered.error().message + "；" + started.error().message));
  }
  if (auto marked = write_fallback_marker(state.state_dir); !marked) return failed(marked.error());
  state.setup = GatewaySetup::NoStartupEntry;
  return {};
}

KestruneInstallResult install_result(const KestruneInstallState& state) {
  KestruneInstallResult result;
  result.version = state.version;
  result.address = gateway_address(state.port);
  result.port = state.port;
  result.dashboardUrl = build_dashboard_url(state.config, result.address);
  if (state.backup) result.backupPath = decode_utf8_lossy(path_to_utf8(*state.backup));
  return result;
}

}  // namespace kinst::kestrune

// The run, stage by stage.
namespace kinst::kestrune {
namespace {

constexpr std::string_view kEvent = "kestrune-install-progress";

void emit(AppHandle& app, std::string_view task, std::string_view status, std::string_view message) {
  (void)emit_event(app, kEvent, to_json(InstallProgress{std::string(task), std::string(status), std::string(message)}));
}

}  // namespace

std::expected<KestruneInstallResult, InstallError> run_kestrune_install(
    const KestruneInstallRequest& request, AppHandle& app, const KestruneContext& context, const Endpoints& endpoints) {
  if (auto valid = validate_kestrune_request(request); !valid) return failed(valid.error());
  KestruneInstallState state;
  state.request = request;
  emit(app, "prerequisites", "running", "正在检查 Node.js、npm 和本地端口。 ");
  auto settled = check_prerequisites(state, context);
  if (!settled) return failed(settled.error());
  if (std::holds_alternative<Keep>(*settled)) return answer_existing_installation(state, context);
  emit(app, "prerequisites", "success", "环境检查通过。 ");
  emit(app, "package", "running", "正在安装锁定版本的 Kestrune。 ");
  if (auto d = install_package(state, context, endpoints); !d) return failed(d.error());
  emit(app, "package", "success", "Kestrune 软件包安装完成。 ");
  emit(app, "version", "running", "正在校验 Kestrune 版本。 ");
  if (auto d = verify_installed_version(state, context); !d) return failed(d.error());
  emit(app, "version", "success", "Kestrune 版本校验通过。 ");
  if (auto d = locate_configuration(state, context); !d) return failed(d.error());
  emit(app, "backup", "running", "正在备份现有 Kestrune 配置。 ");
  if (auto d = back_up_configuration(state); !d) return failed(d.error());
  emit(app, "backup", "success", "配置备份完成。 ");
  emit(app, "config", "running", "正在合并 Kairn 模型配置。 ");
  if (auto d = merge_configuration(state); !d) return failed(d.error());
  emit(app, "config", "success", "Kestrune 配置写入完成。 ");
  emit(app, "gateway-install", "running", "正在安装 Kestrune Gateway 用户服务。 ");
  if (auto d = set_up_gateway(state, context); !d) return failed(d.error());
  if (state.setup == GatewaySetup::Existing) {
    emit(app, "gateway-install", "success", "已检查版本一致，继续配置现有 Gateway。");
  } else {
    emit(app, "gateway-install", "success", "Gateway 用户服务安装完成。 ");
    if (state.setup == GatewaySetup::NoStartupEntry) {
      emit(app, "gateway-install", "success", "当前系统策略禁止自动启动，Gateway 已启动本次会话。");
    }
  }
  emit(app, "gateway-start", "running", "正在启动 Kestrune Gateway。 ");
  emit(app, "gateway-start", "success", "Gateway 启动命令执行完成。 ");
  emit(app, "health", "running", "正在检查本地 Gateway 健康状态。 ");
  if (auto d = wait_for_gateway_port(state.port, context.timings); !d) return failed(d.error());
  emit(app, "health", "success", "Gateway 健康检查通过。 ");
  return install_result(state);
}

void report_install_failure(AppHandle& app, const InstallError& error) {
  if (error.is(InstallErrorCode::VersionConflict)) {
    emit(app, "install", "warning", "检测到已安装版本，等待你确认是否覆盖。");
  } else if (error.is(InstallErrorCode::VersionCheckUnavailable)) {
    emit(app, "install", "warning", error.message);
  } else {
    emit(app, "install", "failed", error.message);
  }
}

}  // namespace kinst::kestrune
