// The Hermes installation run; see install.h.
#include "installer/hermes/install.h"

#include <filesystem>
#include <span>
#include <vector>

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

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

// What the run uses and has found out so far.
struct HermesRun {
  // The request and options are held by reference; install builds this state from its own
  // parameters, so both live for the whole stage loop.
  const HermesInstallRequest& request;
  const HermesOptions& options;
  // Set by find_powershell in the first prerequisites row, which comes before every script stage
  // that reads it.
  fs::path powershell{};
  // Written only by verify_command; install moves it into the result's version.
  std::string version{};
  fs::path config_path{};
  // install turns this into the result's backupPath only when it holds a value.
  std::optional<fs::path> backup_path{};
};

using Stage = InstallStage<HermesRun>;
using Run = StageRun<HermesRun>;

StageResult check_request(Run& run) {
  // An invalid request ends the run before anything is looked up, fetched or started.
  if (auto valid = validate_hermes_request(run.state.request); !valid) return std::unexpected(valid.error());
  return StageEnd::Continue;
}

// The installed Hermes: none when no command is found, the empty text when
// one is found but its version cannot be read, else its version line.
std::expected<std::optional<std::string>, InstallError> installed_version(const Run& run) {
  // A ToolMissing error means no Hermes is there, so the install goes ahead. Any other lookup
  // error, such as an unresolvable base folder, ends the run.
  const auto hermes = locate_hermes(run.ctx.env);
  if (!hermes) {
    if (hermes.error().is(InstallErrorCode::ToolMissing)) return std::nullopt;
    return std::unexpected(hermes.error());
  }
  // A failed version read becomes the empty text, so a Hermes that is found but cannot report a
  // version still counts as installed and still faces the overwrite policy.
  return read_hermes_version(run.ctx, *hermes).value_or(std::string());
}

// A Hermes that is there already is kept unless the request allows an
// overwrite and the published version is known.
StageResult check_installed(Run& run) {
  const auto installed = installed_version(run);
  if (!installed) return std::unexpected(installed.error());
  // With no Hermes installed there is nothing to refuse, so the published version is never
  // fetched.
  if (!*installed) return StageEnd::Continue;
  const std::optional<std::string> published =
      fetch_published_hermes_version(run.ctx.endpoints.hermes_pyproject_url, run.ctx.transport);
  // The target views into `published`, which lives until the function returns, past the policy
  // call that reads it. An unknown published version is passed on as nullopt.
  const std::optional<std::string_view> target = published ? std::optional<std::string_view>(*published) : std::nullopt;
  if (auto refused = check_version_overwrite("Hermes", **installed, target, run.state.request.allowOverwrite)) {
    return std::unexpected(std::move(*refused));
  }
  return StageEnd::Continue;
}

StageResult find_powershell(Run& run) {
  auto powershell = run.ctx.locate_tool(SystemTool::Powershell);
  if (!powershell) return std::unexpected(powershell.error());
  run.state.powershell = std::move(*powershell);
  return StageEnd::Continue;
}

// Stage "uv": the carried uv put in place and asked for its version.
std::expected<std::string, InstallError> place_uv(const InstallContext& ctx, const Payload& carried) {
  const auto base = resolve_local_app_data(ctx.env);
  if (!base) return std::unexpected(base.error());
  const auto uv = install_carried_uv(*base, carried);
  if (!uv) return std::unexpected(uv.error());
  // The version run gets kHermesVersionTimeout, 30 s, like the Hermes version check.
  const auto answer = ctx.run_program(*uv, {"--version"}, kHermesVersionTimeout);
  if (!answer) return std::unexpected(answer.error());
  const std::string_view version = trim_unicode_space(answer->stdout_text);
  // Both a failed exit and a run that prints only whitespace count as a failed check, even though
  // uv has already been written.
  if (!answer->success || version.empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, "内置 uv 已写入，但版本校验未通过。"));
  }
  return std::string(version);
}

StageResult run_uv_stage(Run& run) {
  const auto version = place_uv(run.ctx, run.state.options.carried_uv);
  // The error goes through hermes_stage_run_error under key "uv", which gives the time-limit text
  // when the runner timed out. It is reported on the stage's own task id before it ends the run.
  if (!version) return report_stage_failure(run.ctx.events, run.task_id, hermes_stage_run_error("uv", version.error()));
  run.success("Hermes：内置 " + *version + " 准备完成。");
  return StageEnd::Continue;
}

StageResult run_script_stage(Run& run, const HermesStage& stage) {
  const auto outcome =
      run_official_stage(run.ctx, run.state.options.limits, run.state.powershell, stage.key, stage.label, run.task_id);
  // run_official_stage has already sent the stage's events, a failure included. Every non-error
  // outcome (kept repository, downloaded tree, skipped system packages, mirrors) lets the run
  // continue.
  if (!outcome) return std::unexpected(outcome.error());
  return StageEnd::Continue;
}

StageResult close_prerequisites(Run& run) {
  // Reached only after every one of the eleven stage rows continued. This row shares the
  // prerequisites task id and sends no running text of its own.
  run.success("Hermes 官方安装阶段执行完成。");
  return StageEnd::Continue;
}

// The Hermes command the stages made, and its version line.
StageResult verify_command(Run& run) {
  // Unlike installed_version, a missing command or an unreadable version here ends the run, since
  // the stages were meant to create it.
  const auto hermes = locate_hermes(run.ctx.env);
  if (!hermes) return std::unexpected(hermes.error());
  auto version = read_hermes_version(run.ctx, *hermes);
  if (!version) return std::unexpected(version.error());
  run.state.version = std::move(*version);
  run.success("Hermes CLI 版本校验通过。");
  return StageEnd::Continue;
}

StageResult find_config(Run& run) {
  const auto base = resolve_local_app_data(run.ctx.env);
  if (!base) return std::unexpected(base.error());
  run.state.config_path = hermes_config_path(*base);
  return StageEnd::Continue;
}

StageResult back_up_config(Run& run) {
  // Relies on find_config, the row before it, having set config_path.
  auto backup = back_up_beside(run.state.config_path, kHermesConfigLabel);
  if (!backup) return std::unexpected(backup.error());
  run.state.backup_path = std::move(*backup);
  run.success("Hermes 配置备份完成。");
  return StageEnd::Continue;
}

StageResult write_config(Run& run) {
  // merge_into_config calls this with the existing file text when there is one. The lambda
  // captures run by reference and is used only during this call.
  const auto merge = [&run](const std::optional<std::string>& existing) {
    return merge_hermes_config(existing, run.state.request);
  };
  if (auto written =
          merge_into_config(run.state.config_path, kHermesConfigLabel, kHermesConfigReadFailedMessage, merge);
      !written) {
    return std::unexpected(written.error());
  }
  run.success("Hermes TOVREL 配置写入完成。");
  return StageEnd::Continue;
}

// The uv stage is the installer's own; the other ten run the install script.
Stage hermes_stage_row(const HermesStage& stage) {
  Stage row{hermes_stage_task_id(stage.key), "Hermes：" + std::string(stage.label) + "。", nullptr, true};
  if (stage.key == "uv") {
    row.body = run_uv_stage;
  } else {
    // The lambda keeps a reference to the HERMES_STAGES element handed in by the loop below, and
    // reads it whenever the row runs.
    row.body = [&stage](Run& run) { return run_script_stage(run, stage); };
  }
  return row;
}

// The steps in order.  The request check and the version policy send no
// "running" event; "prerequisites" spans the eleven stages, which report
// their own outcomes (a failure included) on their own task ids.
std::span<const Stage> hermes_install_stages() {
  // Built once on first use and shared by every install. The rows hold no run data; all of it
  // lives in the HermesRun passed to each body.
  static const std::vector<Stage> stages = [] {
    std::vector<Stage> rows = {
        {"request", std::nullopt, check_request},
        {"installed-version", std::nullopt, check_installed},
        {std::string(task::kPrerequisites), "正在调用 Hermes 官方 Windows 安装脚本。已完成的阶段会自动复用。 ",
         find_powershell},
    };
    // Each row follows HERMES_STAGES order, and uv becomes the carried-uv row.
    for (const HermesStage& stage : HERMES_STAGES) rows.push_back(hermes_stage_row(stage));
    rows.push_back({std::string(task::kPrerequisites), std::nullopt, close_prerequisites});
    rows.push_back({std::string(task::kVersion), "正在校验 Hermes CLI 版本。", verify_command});
    rows.push_back({"config-path", std::nullopt, find_config});
    rows.push_back({std::string(task::kBackup), "正在备份现有 Hermes 配置。", back_up_config});
    rows.push_back({std::string(task::kConfig), "正在写入 TOVREL Hermes 模型配置。", write_config});
    return rows;
  }();
  return stages;
}

}  // namespace

std::expected<HermesInstallResult, InstallError> install(const InstallContext& ctx, const HermesInstallRequest& request,
                                                         const HermesOptions& options) {
  HermesRun state{request, options};
  // run_install_stages stops at the first failing row, which has already been reported, and that
  // error is passed on unchanged.
  if (auto ran = run_install_stages<HermesRun>(ctx, kHermesProgress, hermes_install_stages(), state); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  HermesInstallResult result;
  result.version = std::move(state.version);
  // Both paths go into the result as UTF-8 text.
  result.configPath = path_to_utf8(state.config_path);
  if (state.backup_path) result.backupPath = path_to_utf8(*state.backup_path);
  return result;
}

}  // namespace kinst::hermes
