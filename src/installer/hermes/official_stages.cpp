// Running and judging the official install script's stages; see
// official_stages.h.
#include "installer/hermes/official_stages.h"

#include <array>

#include "installer/hermes/base_folder.h"
#include "installer/hermes/failure_texts.h"
#include "installer/hermes/repository_fallback.h"
#include "installer/hermes/stages.h"
#include "process/powershell_quote.h"
#include "platform/utf8_path.h"
#include "support/unicode_space.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

// The keys the judging treats specially; any other failing key falls through to a plain failure.
constexpr std::string_view kRepository = "repository";
constexpr std::string_view kSystemPackages = "system-packages";
constexpr std::string_view kDependencies = "dependencies";
constexpr std::string_view kNodeDeps = "node-deps";

// Kept lower-case because mentions_any_phrase lower-cases only the message it searches. They are
// matched against the stage error's message, which carries the script's reason.
constexpr std::array<std::string_view, 4> kGitNetworkFailurePhrases = {
    "git fetch failed", "unable to access", "connection reset", "could not resolve host"};

// $env:NAME='value'; with the value as a PowerShell literal.
std::string env_statement(std::string_view name, std::string_view value) {
  // Setting $env: changes the PowerShell process's environment, so the downloaded script and the
  // programs it starts inherit the value.
  return "$env:" + std::string(name) + "='" + quote_powershell_literal(value) + "'; ";
}

std::string label_text(std::string_view before, std::string_view label, std::string_view after) {
  return std::string(before) + std::string(label) + std::string(after);
}

// Git run inside the repository: true when it succeeds and its trimmed
// standard output is empty or not, as `want_output` asks.
bool git_answers(const InstallContext& ctx, const HermesTimeLimits& limits, const fs::path& git,
                 const fs::path& repository, std::initializer_list<std::string_view> command, bool want_output) {
  std::vector<std::string> args = {"-C", path_to_utf8(repository)};
  for (std::string_view part : command) args.emplace_back(part);
  const auto run = ctx.run_program(git, args, limits.git_check);
  if (!run || !run->success) return false;
  // Example: rev-parse with want_output true prints a hash, so empty() is false, false != true,
  // and the check holds. With status --porcelain and want_output false, empty output gives true !=
  // false, but any listed file gives false.
  return trim_unicode_space(run->stdout_text).empty() != want_output;
}

// The PowerShell statement put before the script's download for the Python
// builds (stage python, always); it ends in "; ".
std::string python_builds_prefix(const Endpoints& endpoints) {
  return env_statement("UV_PYTHON_INSTALL_MIRROR", endpoints.python_builds_mirror_url);
}

}  // namespace

std::string python_packages_prefix(const Endpoints& endpoints) {
  return env_statement("UV_DEFAULT_INDEX", endpoints.python_package_index_url) +
         env_statement("PIP_INDEX_URL", endpoints.python_package_index_url);
}

std::string npm_packages_prefix(const Endpoints& endpoints) {
  return env_statement("npm_config_registry", endpoints.npm_mirror_registry) +
         env_statement("npm_config_fetch_timeout", "60000") + env_statement("npm_config_fetch_retries", "1");
}

std::vector<std::string> official_stage_args(std::string_view key, std::string_view prefix,
                                             const Endpoints& endpoints) {
  // The keys hold only lower-case letters and hyphens: they go in unchanged.
  std::string command = std::string(prefix) + "$script=(Invoke-WebRequest -UseBasicParsing -Uri '" +
                        quote_powershell_literal(endpoints.hermes_install_script_url) +
                        "').Content; & ([scriptblock]::Create($script)) -Stage '" + std::string(key) +
                        "' -NonInteractive -Json";
  // The whole command text travels as the single argument after -Command.
  return {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::move(command)};
}

std::vector<std::string> official_stage_command(std::string_view key, const Endpoints& endpoints) {
  // On the first run only "python" gets a prefix; the mirror prefixes are used only by the reruns.
  return official_stage_args(key, key == "python" ? python_builds_prefix(endpoints) : std::string(), endpoints);
}

std::chrono::seconds stage_time_limit(std::string_view key, const HermesTimeLimits& limits) {
  if (key == kRepository) return limits.repository_stage;
  if (key == kSystemPackages) return limits.system_packages_stage;
  return limits.other_stage;
}

bool is_repository_network_failure(std::string_view key, const InstallError& stage_error, bool intact) {
  // run_official_stage passes intact as true and checks the real repository only after the text
  // matches, so the Git runs happen only when they can change the outcome.
  return intact && key == kRepository && mentions_any_phrase(stage_error.message, kGitNetworkFailurePhrases);
}

bool is_repository_intact(const InstallContext& ctx, const HermesTimeLimits& limits) {
  const auto base = resolve_local_app_data(ctx.env);
  if (!base) return false;
  const fs::path repository = hermes_folder(*base) / "hermes-agent";
  std::error_code ec;
  // The error_code overload does not throw. A missing .git gives a not-found status that is
  // neither folder nor file, so the check returns false.
  const fs::file_status git_entry = fs::status(repository / ".git", ec);
  if (!fs::is_directory(git_entry) && !fs::is_regular_file(git_entry)) return false;
  const auto git = ctx.locate_tool(SystemTool::Git);
  if (!git) return false;
  // The && skips the status run when HEAD does not resolve.
  return git_answers(ctx, limits, *git, repository, {"rev-parse", "--verify", "HEAD"}, /*want_output=*/true) &&
         git_answers(ctx, limits, *git, repository, {"status", "--porcelain"}, /*want_output=*/false);
}

namespace {

// The one rerun of stage dependencies or node-deps with its mirror prefix.
std::expected<StageOutcome, InstallError> run_stage_with_mirrors(const InstallContext& ctx,
                                                                 const HermesTimeLimits& limits,
                                                                 const fs::path& powershell, std::string_view key,
                                                                 std::string_view label, std::string_view task_id) {
  // This second "running" event on the same task id tells the page the stage is starting again
  // through the mirrors.
  emit_hermes_progress(ctx.events, task_id, "running",
                       label_text("Hermes ", label, "的官方线路暂时不可用，正在自动切换备用线路。"));
  std::string prefix;
  // Only dependencies and node-deps reach this function, so exactly one of these two prefixes is
  // set.
  if (key == kDependencies) prefix = python_packages_prefix(ctx.endpoints);
  if (key == kNodeDeps) prefix = npm_packages_prefix(ctx.endpoints);
  const auto run =
      ctx.run_program(powershell, official_stage_args(key, prefix, ctx.endpoints), stage_time_limit(key, limits));
  // Both a runner failure (a time-out included) and a failed rerun are reported "failed" and end
  // the installation; there is no third attempt.
  if (!run) return report_stage_failure(ctx.events, task_id, hermes_stage_run_error(key, run.error()));
  if (!run->success) return report_stage_failure(ctx.events, task_id, hermes_stage_failed_error(key, *run));
  emit_hermes_progress(ctx.events, task_id, "success", label_text("Hermes ", label, "已通过备用线路完成。"));
  return StageOutcome::DoneThroughMirrors;
}

}  // namespace

std::expected<StageOutcome, InstallError> run_official_stage(const InstallContext& ctx, const HermesTimeLimits& limits,
                                                             const fs::path& powershell, std::string_view key,
                                                             std::string_view label, std::string_view task_id) {
  EventSink& events = ctx.events;
  const auto run =
      ctx.run_program(powershell, official_stage_command(key, ctx.endpoints), stage_time_limit(key, limits));
  // Both a runner error and an unsuccessful exit go on to the judging below.
  if (run && run->success) {
    emit_hermes_progress(events, task_id, "success", label_text("Hermes：", label, "完成。"));
    return StageOutcome::Done;
  }
  // Built before the checks so its message, which holds the script's reason, can be searched for
  // the Git phrases.
  const InstallError stage_error =
      run ? hermes_stage_failed_error(key, *run) : hermes_stage_run_error(key, run.error());

  // Only a script that ran and failed can leave a usable repository behind;
  // the text is looked at first, so Git runs only when it could matter.
  if (run && is_repository_network_failure(key, stage_error, /*intact=*/true) && is_repository_intact(ctx, limits)) {
    // The warning goes to the prerequisites task id and the success to the stage's own id, so the
    // stage still shows as completed.
    emit_hermes_progress(events, task::kPrerequisites, "warning",
                         "Hermes 仓库更新暂时失败，当前本地仓库完整，将继续后续安装；稍后可再次重试更新。");
    emit_hermes_progress(events, task_id, "success", "Hermes 已使用现有本地仓库继续安装。");
    return StageOutcome::KeptRepository;
  }
  if (key == kRepository) {
    // Any other repository failure, time-outs included, tries the download; its error is returned
    // as it comes, without another report here.
    auto downloaded = download_repository_fallback(ctx, limits, powershell, task_id);
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
    return StageOutcome::DownloadedRepository;
  }
  if (key == kSystemPackages) {
    // Only a warning on the stage's task id; no success event follows, and the installation
    // continues.
    emit_hermes_progress(events, task_id, "warning",
                         "Hermes 的文件快速搜索和语音工具暂未装好，基础功能不受影响，安装将继续。");
    return StageOutcome::SkippedSystemPackages;
  }
  if (key == kDependencies || key == kNodeDeps) {
    return run_stage_with_mirrors(ctx, limits, powershell, key, label, task_id);
  }
  // Every other stage failure is reported "failed" on its task id and ends the installation.
  return report_stage_failure(events, task_id, stage_error);
}

}  // namespace kinst::hermes
