// The Hermes installation run; see install.h.
#include "installer/hermes/install.h"

#include <chrono>
#include <filesystem>

#include "installer/config/config_files.h"
#include "installer/hermes/base_folder.h"
#include "installer/hermes/carried_uv.h"
#include "installer/hermes/config_yaml.h"
#include "installer/hermes/failure_texts.h"
#include "installer/hermes/lookup.h"
#include "installer/hermes/official_stages.h"
#include "installer/hermes/published_version.h"
#include "installer/hermes/stages.h"
#include "platform/utf8_path.h"
#include "process/version_policy.h"
#include "support/unicode_space.h"

namespace kinst {

namespace fs = std::filesystem;

namespace {

// Every stage error, and only a stage error, begins with this: its stage
// has reported it as "failed" already.
constexpr std::string_view kStageErrorPrefix = "Hermes 安装阶段";

// What the run has found out so far.
struct RunState {
  fs::path powershell;
  std::string version;
  fs::path config_path;
  std::optional<fs::path> backup_path;
};

// The installed Hermes: none when no command is found, the empty text when
// one is found but its version cannot be read, else its version line.
std::expected<std::optional<std::string>, InstallError> installed_version(const HermesInstallSetting& setting) {
  const auto hermes = locate_hermes(setting.env);
  if (!hermes) {
    if (hermes.error().is(InstallErrorCode::ToolMissing)) return std::nullopt;
    return std::unexpected(hermes.error());
  }
  const auto run = setting.host.run_program(*hermes, {"--version"}, kHermesVersionTimeout);
  if (!run) return std::string();
  return parse_hermes_version(*run).value_or(std::string());
}

// Goes on (nothing) or stops with VERSION_CONFLICT / VERSION_CHECK_UNAVAILABLE
// when a Hermes is installed already.
std::expected<void, InstallError> check_installed(const HermesInstallSetting& setting,
                                                  const HermesInstallRequest& request) {
  const auto installed = installed_version(setting);
  if (!installed) return std::unexpected(installed.error());
  if (!*installed) return {};
  const std::optional<std::string> published =
      fetch_published_hermes_version(setting.host.endpoints.hermes_pyproject_url, setting.transport);
  const std::optional<std::string_view> target = published ? std::optional<std::string_view>(*published) : std::nullopt;
  if (auto refused = check_version_overwrite("Hermes", **installed, target, request.allowOverwrite)) {
    return std::unexpected(std::move(*refused));
  }
  return {};
}

// Stage "uv": the carried uv put in place and asked for its version.
std::expected<std::string, InstallError> place_uv(const HermesHost& host) {
  const auto base = host.base_folder();
  if (!base) return std::unexpected(base.error());
  const auto uv = install_carried_uv(*base, host.carried_uv);
  if (!uv) return std::unexpected(uv.error());
  const auto run = host.run_program(*uv, {"--version"}, kHermesVersionTimeout);
  if (!run) return std::unexpected(run.error());
  const std::string_view version = trim_unicode_space(run->stdout_text);
  if (!run->success || version.empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, "内置 uv 已写入，但版本校验未通过。"));
  }
  return std::string(version);
}

std::expected<void, InstallError> run_uv_stage(const HermesHost& host, AppHandle& app, std::string_view task_id) {
  const auto version = place_uv(host);
  if (!version) {
    InstallError error = hermes_stage_run_error("uv", version.error());
    emit_hermes_progress(app, task_id, "failed", error.message);
    return std::unexpected(std::move(error));
  }
  emit_hermes_progress(app, task_id, "success", "Hermes：内置 " + *version + " 准备完成。");
  return {};
}

std::expected<void, InstallError> run_stages(const HermesInstallSetting& setting, AppHandle& app, RunState& state) {
  emit_hermes_progress(app, hermes_task::kPrerequisites, "running",
                       "正在调用 Hermes 官方 Windows 安装脚本。已完成的阶段会自动复用。 ");
  const auto powershell = setting.host.locate_tool(SystemTool::Powershell);
  if (!powershell) return std::unexpected(powershell.error());
  state.powershell = *powershell;
  for (const HermesStage& stage : HERMES_STAGES) {
    const std::string task_id = hermes_stage_task_id(stage.key);
    emit_hermes_progress(app, task_id, "running", "Hermes：" + std::string(stage.label) + "。");
    if (stage.key == "uv") {
      if (auto placed = run_uv_stage(setting.host, app, task_id); !placed) return placed;
      continue;
    }
    const auto outcome = run_official_stage(setting.host, app, state.powershell, stage.key, stage.label, task_id);
    if (!outcome) return std::unexpected(outcome.error());
  }
  emit_hermes_progress(app, hermes_task::kPrerequisites, "success", "Hermes 官方安装阶段执行完成。");
  return {};
}

// The Hermes command the stages made, and its version line.
std::expected<void, InstallError> verify_command(const HermesInstallSetting& setting, AppHandle& app,
                                                 RunState& state) {
  emit_hermes_progress(app, hermes_task::kVersion, "running", "正在校验 Hermes CLI 版本。");
  const auto hermes = locate_hermes(setting.env);
  if (!hermes) return std::unexpected(hermes.error());
  const auto run = setting.host.run_program(*hermes, {"--version"}, kHermesVersionTimeout);
  if (!run) return std::unexpected(run.error());
  auto version = parse_hermes_version(*run);
  if (!version) return std::unexpected(version.error());
  state.version = std::move(*version);
  emit_hermes_progress(app, hermes_task::kVersion, "success", "Hermes CLI 版本校验通过。");
  return {};
}

std::expected<void, InstallError> back_up_config(AppHandle& app, RunState& state) {
  emit_hermes_progress(app, hermes_task::kBackup, "running", "正在备份现有 Hermes 配置。");
  const std::string stamp = backup_timestamp();
  auto backup = backup_config_file(state.config_path, backup_folder_for(state.config_path), stamp, kHermesConfigLabel);
  if (!backup) return std::unexpected(backup.error());
  state.backup_path = std::move(*backup);
  emit_hermes_progress(app, hermes_task::kBackup, "success", "Hermes 配置备份完成。");
  return {};
}

std::expected<void, InstallError> write_config(AppHandle& app, const HermesInstallRequest& request,
                                               const RunState& state) {
  emit_hermes_progress(app, hermes_task::kConfig, "running", "正在写入 TOVREL Hermes 模型配置。");
  const auto existing = read_hermes_config(state.config_path);
  if (!existing) return std::unexpected(existing.error());
  const auto merged = merge_hermes_config(*existing, request);
  if (!merged) return std::unexpected(merged.error());
  if (auto written = write_config_atomically(state.config_path, *merged, kHermesConfigLabel); !written) {
    return written;
  }
  emit_hermes_progress(app, hermes_task::kConfig, "success", "Hermes TOVREL 配置写入完成。");
  return {};
}

}  // namespace

std::expected<HermesInstallResult, InstallError> run_hermes_install(const HermesInstallSetting& setting,
                                                                    AppHandle& app,
                                                                    const HermesInstallRequest& request) {
  if (auto valid = validate_hermes_request(request); !valid) return std::unexpected(valid.error());
  if (auto go_on = check_installed(setting, request); !go_on) return std::unexpected(go_on.error());
  RunState state;
  if (auto staged = run_stages(setting, app, state); !staged) return std::unexpected(staged.error());
  if (auto verified = verify_command(setting, app, state); !verified) return std::unexpected(verified.error());
  const auto base = setting.host.base_folder();
  if (!base) return std::unexpected(base.error());
  state.config_path = hermes_config_path(*base);
  if (auto backed_up = back_up_config(app, state); !backed_up) return std::unexpected(backed_up.error());
  if (auto written = write_config(app, request, state); !written) return std::unexpected(written.error());
  HermesInstallResult result;
  result.version = std::move(state.version);
  result.configPath = path_to_utf8(state.config_path);
  if (state.backup_path) result.backupPath = path_to_utf8(*state.backup_path);
  return result;
}

std::expected<HermesInstallResult, InstallError> install_hermes_with(const HermesInstallSetting& setting,
                                                                     AppHandle& app,
                                                                     const HermesInstallRequest& request) {
  auto result = run_hermes_install(setting, app, request);
  if (!result && !result.error().message.starts_with(kStageErrorPrefix)) {
    emit_hermes_progress(app, hermes_task::kInstall, "failed", result.error().message);
  }
  return result;
}

}  // namespace kinst
