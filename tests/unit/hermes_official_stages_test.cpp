// The official install script's stages as the installer runs them: the
// command texts with their mirror statements, the time limits, the
// repository download script, and the judging of each stage's outcome
// against a scripted runner.
#include <gtest/gtest.h>

#include <deque>

#include "installer/hermes/official_stages.h"
#include "installer/hermes/repository_fallback.h"
#include "installer/hermes/stages.h"
#include "platform/utf8_path.h"
#include "support/dependency_fakes.h"
#include "support/recording_app.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::exited;
using testing::TempDir;
using testing::write_file;
using RunResult = std::expected<CommandOutput, InstallError>;

// Every host differs, so each mirror value can be traced to the statement that sets it in a
// command text; the Python builds and repository archive URLs are proxy-prefixed GitHub addresses.
Endpoints test_endpoints() {
  Endpoints e;
  e.hermes_install_script_url = "https://hermes.test/install.ps1";
  e.python_builds_mirror_url = "https://proxy.test/https://github.com/astral-sh/python-build-standalone/releases/download";
  e.python_package_index_url = "https://pypi-mirror.test/simple";
  e.npm_mirror_registry = "https://npm-mirror.test";
  e.hermes_repository_zip_url = "https://proxy.test/https://github.com/NousResearch/hermes-agent/archive/refs/heads/main.zip";
  return e;
}

// The six leading arguments each PowerShell call in these tests must carry; the command text
// follows as the seventh and last argument.
const std::vector<std::string> kPowerShellSwitches = {"-NoLogo", "-NoProfile", "-NonInteractive",
                                                      "-ExecutionPolicy", "Bypass", "-Command"};

// Git runs the install script with no prefix. Python first sets UV_PYTHON_INSTALL_MIRROR.
// Dependencies sets both UV_DEFAULT_INDEX and PIP_INDEX_URL to the one package index. Node-deps
// sets the npm registry, a 60000 ms fetch timeout and one retry. The stage statements come before
// the download-and-run part.
TEST(HermesOfficialStages, CommandTexts) {
  const Endpoints e = test_endpoints();
  // Shared tail of every command. It downloads the script text, runs it as a script block and
  // stops at the opening quote of the stage name, so each case appends the name, the closing quote
  // and the switches.
  const std::string script =
      "$script=(Invoke-WebRequest -UseBasicParsing -Uri 'https://hermes.test/install.ps1').Content; & "
      "([scriptblock]::Create($script)) -Stage '";
  // Pairs the argument list the code builds with the single command text it must end in.
  struct Case {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {official_stage_command("git", e), script + "git' -NonInteractive -Json"},
      {official_stage_command("python", e),
       "$env:UV_PYTHON_INSTALL_MIRROR='https://proxy.test/https://github.com/astral-sh/python-build-standalone/"
       "releases/download'; " + script + "python' -NonInteractive -Json"},
      {official_stage_args("dependencies", python_packages_prefix(e), e),
       "$env:UV_DEFAULT_INDEX='https://pypi-mirror.test/simple'; $env:PIP_INDEX_URL='https://pypi-mirror.test/simple'; " +
           script + "dependencies' -NonInteractive -Json"},
      {official_stage_args("node-deps", npm_packages_prefix(e), e),
       "$env:npm_config_registry='https://npm-mirror.test'; $env:npm_config_fetch_timeout='60000'; "
       "$env:npm_config_fetch_retries='1'; " + script + "node-deps' -NonInteractive -Json"},
  };
  // Comparing whole vectors also checks the count: exactly the six switches plus one command.
  for (const Case& c : cases) {
    std::vector<std::string> expected = kPowerShellSwitches;
    expected.push_back(c.command);
    EXPECT_EQ(c.args, expected);
  }
}

// Checks a default-constructed HermesTimeLimits for every entry of HERMES_STAGES: repository gets
// 300 s, system-packages 180 s, and all other stages 900 s.
TEST(HermesOfficialStages, TimeLimitDefaults) {
  const HermesTimeLimits limits;
  using std::chrono::seconds;
  for (const HermesStage& stage : HERMES_STAGES) {
    const seconds expected = stage.key == "repository" ? seconds(300) : stage.key == "system-packages" ? seconds(180)
                                                                                                       : seconds(900);
    EXPECT_EQ(stage_time_limit(stage.key, limits), expected) << stage.key;
  }
  // The download fallback outlasts the 300 s its script gives the download.
  EXPECT_EQ(limits.repository_fallback, seconds(420));
  // The Git check used on repository failures has its own 30 s limit.
  EXPECT_EQ(limits.git_check, seconds(30));
}

// The base path holds an apostrophe and non-ASCII characters, which tests UTF-8 handling and the
// quoting inside PowerShell's single-quoted literal.
TEST(HermesRepositoryFallback, ScriptBytes) {
  const fs::path base = path_from_utf8("C:/Users/O'Brien 王/AppData/Local");
  const auto args = repository_download_args(base, "https://proxy.test/https://github.com/x/main.zip");
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6), kPowerShellSwitches);
  const std::string folder = path_to_utf8(base / "hermes" / "hermes-agent");
  // A single-quoted PowerShell string escapes an apostrophe by doubling it, so "O'Brien" becomes
  // "O''Brien". Both find calls hit the same first apostrophe, and the path holds only one.
  const std::string quoted = folder.substr(0, folder.find('\'')) + "''" + folder.substr(folder.find('\'') + 1);
  // The script downloads into a temp folder named with a fresh GUID token. It extracts the
  // archive, picks the first extracted folder holding pyproject.toml and moves it to a staging
  // folder beside the install. It then moves any existing install to a backup, moves staging in
  // and validates again. On failure it removes the partial install and restores the backup. The
  // finally block always removes the temp folder and leftover staging.
  const std::string expected =
      "$ErrorActionPreference='Stop';\n"
      "$installDir='" + quoted + "';\n"
      "$parent=Split-Path -Parent $installDir;\n"
      "$token=[Guid]::NewGuid().ToString('N');\n"
      "$tempRoot=Join-Path $env:TEMP ('tovrel-hermes-repository-'+$token);\n"
      "$zipPath=Join-Path $tempRoot 'hermes-agent.zip';\n"
      "$extractPath=Join-Path $tempRoot 'extract';\n"
      "$staging=$installDir+'.tovrel-staging-'+$token;\n"
      "$backup=$installDir+'.tovrel-backup-'+$token;\n"
      "try {\n"
      "  New-Item -ItemType Directory -Force -Path $tempRoot,$extractPath,$parent | Out-Null;\n"
      "  Invoke-WebRequest -UseBasicParsing -Uri 'https://proxy.test/https://github.com/x/main.zip' -OutFile $zipPath "
      "-TimeoutSec 300;\n"
      "  Expand-Archive -LiteralPath $zipPath -DestinationPath $extractPath -Force;\n"
      "  $source=Get-ChildItem -LiteralPath $extractPath -Directory | Where-Object { Test-Path -LiteralPath (Join-Path "
      "$_.FullName 'pyproject.toml') } | Select-Object -First 1;\n"
      "  if (-not $source) { throw 'Downloaded Hermes archive is missing pyproject.toml' };\n"
      "  Move-Item -LiteralPath $source.FullName -Destination $staging;\n"
      "  if (-not (Test-Path -LiteralPath (Join-Path $staging 'pyproject.toml'))) { throw 'Hermes staging validation "
      "failed' };\n"
      "  if (Test-Path -LiteralPath $installDir) { Move-Item -LiteralPath $installDir -Destination $backup };\n"
      "  try {\n"
      "    Move-Item -LiteralPath $staging -Destination $installDir;\n"
      "    if (-not (Test-Path -LiteralPath (Join-Path $installDir 'pyproject.toml'))) { throw 'Hermes installation "
      "validation failed' };\n"
      "    if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Recurse -Force };\n"
      "  } catch {\n"
      "    if (Test-Path -LiteralPath $installDir) { Remove-Item -LiteralPath $installDir -Recurse -Force -ErrorAction "
      "SilentlyContinue };\n"
      "    if (Test-Path -LiteralPath $backup) { Move-Item -LiteralPath $backup -Destination $installDir -Force };\n"
      "    throw;\n"
      "  }\n"
      "} finally {\n"
      "  if (Test-Path -LiteralPath $tempRoot) { Remove-Item -LiteralPath $tempRoot -Recurse -Force -ErrorAction "
      "SilentlyContinue };\n"
      "  if (Test-Path -LiteralPath $staging) { Remove-Item -LiteralPath $staging -Recurse -Force -ErrorAction "
      "SilentlyContinue };\n"
      "}";
  // The whole script travels as one argument after -Command, not as a file.
  EXPECT_EQ(args[6], expected);
  // Thirty newlines means 31 statement lines joined by "\n" with no trailing newline.
  EXPECT_EQ(std::count(args[6].begin(), args[6].end(), '\n'), 30);
}

// A context whose PowerShell plays the given runs in order and whose Git
// answers as an intact (or changed) repository would; its local
// application-data folder is a temporary one.
struct ScriptedContext {
  // The temporary folder backs LOCALAPPDATA, so the repository path under base/hermes/hermes-agent
  // lives inside it and disappears with it.
  TempDir dir;
  Env env{EnvEntries{{"LOCALAPPDATA", path_to_utf8(dir.path() / "base")}}};
  // Results handed to PowerShell calls in order; once the queue is empty, each further call exits
  // 0.
  std::deque<RunResult> powershell_runs;
  // Drives the answer to Git's status query: empty output when clean, one untracked-file line when
  // changed.
  bool repository_clean = true;
  // Arguments and time limits of each PowerShell call, in call order. Git calls are only counted.
  std::vector<std::vector<std::string>> powershell_calls;
  std::vector<std::chrono::milliseconds> powershell_limits;
  int git_calls = 0;

  fs::path base() const { return dir.path() / "base"; }
  fs::path repository() const { return base() / "hermes" / "hermes-agent"; }

  // The runner lambda captures this, so the ScriptedContext must outlive the returned context. Any
  // program other than "git" is treated as PowerShell, and locate_tool always yields "git".
  InstallContext context(EventSink& events) {
    InstallContext ctx = make_install_context(events, env, test_endpoints(), {});
    ctx.run_program = [this](const fs::path& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit) -> RunResult {
      if (program == "git") {
        ++git_calls;
        // The third argument picks the query: rev-parse gets a fixed non-empty answer, and every
        // other Git call is treated as the status check.
        if (args.at(2) == "rev-parse") return exited(0, "4b825dc\n");
        return exited(0, repository_clean ? "" : "?? notes.txt\n");
      }
      powershell_calls.push_back(args);
      powershell_limits.push_back(limit);
      if (powershell_runs.empty()) return exited(0);
      RunResult run = powershell_runs.front();
      powershell_runs.pop_front();
      return run;
    };
    ctx.locate_tool = [](SystemTool) -> std::expected<fs::path, InstallError> { return fs::path("git"); };
    return ctx;
  }
};

// Returns the stage's label from HERMES_STAGES, or an empty string for an unknown key.
std::string label_of(std::string_view key) {
  for (const HermesStage& stage : HERMES_STAGES) {
    if (stage.key == key) return std::string(stage.label);
  }
  return {};
}

// A timeout is a CommandFailed error with the timeout text; a program that cannot start gives
// CommandStartFailed.
RunResult timed_out() { return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。")); }
RunResult not_started() { return std::unexpected(make_install_error(InstallErrorCode::CommandStartFailed, "系统命令无法启动。")); }

// System-package failures and timeouts become warnings. Dependencies and node-deps get one mirror
// rerun. Python gets none. A repository failure naming a network cause keeps an intact clean
// repository with one run. A changed repository, a timeout or another error goes to the download
// fallback, which must leave pyproject.toml. Reasons come from the JSON "reason" field or the
// first stderr line.
TEST(HermesOfficialStages, OutcomeRules) {
  const std::string git_network = "fatal: unable to access 'https://github.com/NousResearch/hermes-agent/': Could "
                                   "not resolve host: github.com";
  struct Case {
    const char* name;
    const char* key;
    std::vector<RunResult> runs;
    bool repository_clean;
    bool pyproject_after_fallback;
    std::optional<StageOutcome> outcome;
    // "task status message" of every event after the stage's "running".
    std::vector<std::string> events;
    int powershell_runs;
  } cases[] = {
      {"success", "git", {exited(0)}, true, false, StageOutcome::Done, {"stage-git success Hermes：准备 Git完成。"}, 1},
      {"system_packages_warn_on_failure", "system-packages", {exited(3, "", "winget failed")}, true, false,
       StageOutcome::SkippedSystemPackages,
       {"stage-system-packages warning Hermes 的文件快速搜索和语音工具暂未装好，基础功能不受影响，安装将继续。"}, 1},
      {"system_packages_warn_on_time_out", "system-packages", {timed_out()}, true, false,
       StageOutcome::SkippedSystemPackages,
       {"stage-system-packages warning Hermes 的文件快速搜索和语音工具暂未装好，基础功能不受影响，安装将继续。"}, 1},
      {"dependencies_through_mirrors", "dependencies", {exited(1, "", "Connection reset by peer"), exited(0)}, true,
       false, StageOutcome::DoneThroughMirrors,
       {"stage-dependencies running Hermes 安装 Python 依赖的官方线路暂时不可用，正在自动切换备用线路。",
        "stage-dependencies success Hermes 安装 Python 依赖已通过备用线路完成。"},
       2},
      {"node_deps_mirror_rerun_fails", "node-deps", {timed_out(), exited(1, "{\"reason\":\"npm ERR! 503\"}\n")}, true,
       false, std::nullopt,
       {"stage-node-deps running Hermes 安装 Node.js 依赖的官方线路暂时不可用，正在自动切换备用线路。",
        "stage-node-deps failed Hermes 安装阶段“node-deps”失败：Hermes 官方安装命令失败：npm ERR! 503"},
       2},
      {"node_deps_mirror_rerun_times_out", "node-deps", {exited(1), timed_out()}, true, false, std::nullopt,
       {"stage-node-deps running Hermes 安装 Node.js 依赖的官方线路暂时不可用，正在自动切换备用线路。",
        "stage-node-deps failed Hermes 安装阶段“node-deps”超时。请检查网络连接和系统环境后重试。已完成的阶段会在下次"
        "重试时继续复用。"},
       2},
      {"fatal_stage_with_json_reason", "venv",
       {exited(1, "Creating venv\n{\"stage\":\"venv\",\"reason\":\"uv venv failed: no python\"}\n", "trace")}, true,
       false, std::nullopt,
       {"stage-venv failed Hermes 安装阶段“venv”失败：Hermes 官方安装命令失败：uv venv failed: no python"}, 1},
      {"python_time_out_has_no_rerun", "python", {timed_out()}, true, false, std::nullopt,
       {"stage-python failed Hermes 安装阶段“python”超时。安装器已尝试备用下载线路。请检查网络或代理设置后重试；仍失败"
        "时请安装 Python 3.11。已完成的阶段会在下次重试时继续复用。"},
       1},
      {"powershell_not_started", "config-templates", {not_started()}, true, false, std::nullopt,
       {"stage-config-templates failed Hermes 安装阶段“config-templates”失败：系统命令无法启动。"}, 1},
      {"repository_kept", "repository", {exited(128, "", git_network)}, true, false, StageOutcome::KeptRepository,
       {"prerequisites warning Hermes 仓库更新暂时失败，当前本地仓库完整，将继续后续安装；稍后可再次重试更新。",
        "stage-repository success Hermes 已使用现有本地仓库继续安装。"},
       1},
      {"repository_changed_goes_to_fallback", "repository", {exited(128, "", git_network), exited(0)}, false, true,
       StageOutcome::DownloadedRepository,
       {"stage-repository running Hermes 官方下载线路暂时不可用，正在自动切换备用线路。",
        "stage-repository success Hermes 文件已通过备用线路下载完成。"},
       2},
      {"repository_time_out_goes_to_fallback", "repository", {timed_out(), exited(0)}, true, true,
       StageOutcome::DownloadedRepository,
       {"stage-repository running Hermes 官方下载线路暂时不可用，正在自动切换备用线路。",
        "stage-repository success Hermes 文件已通过备用线路下载完成。"},
       2},
      {"fallback_without_pyproject", "repository", {exited(1, "", "error: other"), exited(0)}, true, false,
       std::nullopt,
       {"stage-repository running Hermes 官方下载线路暂时不可用，正在自动切换备用线路。",
        "stage-repository failed Hermes 安装阶段“repository”失败：Hermes 备用下载完成，但源码校验未通过。"},
       2},
      {"fallback_script_fails", "repository",
       {exited(1, "", "error: other"), exited(1, "", "Downloaded Hermes archive is missing pyproject.toml\nAt line:15")},
       true, false, std::nullopt,
       {"stage-repository running Hermes 官方下载线路暂时不可用，正在自动切换备用线路。",
        "stage-repository failed Hermes 安装阶段“repository”失败：Hermes 备用下载线路失败：Hermes 官方安装命令失败："
        "Downloaded Hermes archive is missing pyproject.toml"},
       2},
      {"fallback_times_out", "repository", {exited(1), timed_out()}, true, false, std::nullopt,
       {"stage-repository running Hermes 官方下载线路暂时不可用，正在自动切换备用线路。",
        "stage-repository failed Hermes 安装阶段“repository”超时。请检查 GitHub 网络连接后重试。已完成的阶段会在下次"
        "重试时继续复用。"},
       2},
  };
  // Each case gets a fresh context and recorder, so queued runs, counts and events never leak
  // between cases.
  for (const Case& c : cases) {
    ScriptedContext fake;
    fake.powershell_runs.assign(c.runs.begin(), c.runs.end());
    fake.repository_clean = c.repository_clean;
    // A .git folder exists in every case. pyproject.toml is written beforehand because the
    // scripted runs never touch the disk, so it marks a fallback that succeeded.
    fs::create_directories(fake.repository() / ".git");
    if (c.pyproject_after_fallback) write_file(fake.repository() / "pyproject.toml");
    testing::RecordingApp app;
    const std::string task = hermes_stage_task_id(c.key);
    // Default time limits, and "powershell.exe" as the program the runner sees for non-Git calls.
    const auto outcome =
        run_official_stage(fake.context(app), {}, "powershell.exe", c.key, label_of(c.key), task);

    std::vector<std::string> events;
    // Each event is flattened to "taskId status message" so whole sequences compare as strings.
    for (const auto& e : app.events()) {
      events.push_back(e.payload["taskId"].get<std::string>() + " " + e.payload["status"].get<std::string>() + " " +
                       e.payload["message"].get<std::string>());
    }
    EXPECT_EQ(events, c.events) << c.name;
    // Pins how many PowerShell runs each path makes, such as one for a kept repository and two for
    // a mirror rerun or fallback.
    EXPECT_EQ(int(fake.powershell_calls.size()), c.powershell_runs) << c.name;
    // An empty expected outcome means the stage must fail.
    if (c.outcome) {
      EXPECT_EQ(outcome, *c.outcome) << c.name;
    } else {
      ASSERT_FALSE(outcome) << c.name;
      // The error is the stage's failed event, nothing else.
      EXPECT_EQ(outcome.error().code, "COMMAND_FAILED") << c.name;
      EXPECT_EQ(events.back(), task + " failed " + outcome.error().message) << c.name;
    }
  }
}

// One context serves three stages, so calls and limits accumulate in order: dependencies,
// node-deps, then repository. Each stage fails once and succeeds on its second run, and
// pyproject.toml is present up front so the fallback's check passes.
TEST(HermesOfficialStages, WhatEachRunIsGiven) {
  ScriptedContext fake;
  fs::create_directories(fake.repository() / ".git");
  write_file(fake.repository() / "pyproject.toml");
  testing::RecordingApp app;
  const InstallContext ctx = fake.context(app);
  const HermesTimeLimits limits;
  const Endpoints e = test_endpoints();

  // The queue is refilled before each stage because the previous stage consumed both of its
  // entries.
  fake.powershell_runs = {exited(1), exited(0)};
  ASSERT_TRUE(run_official_stage(ctx, limits, "powershell.exe", "dependencies", "安装 Python 依赖", "stage-dependencies"));
  fake.powershell_runs = {exited(1), exited(0)};
  ASSERT_TRUE(run_official_stage(ctx, limits, "powershell.exe", "node-deps", "安装 Node.js 依赖", "stage-node-deps"));
  // The repository fails without a network phrase: no Git run, the fallback.
  fake.powershell_runs = {exited(1, "", "fatal: early EOF"), exited(0)};
  ASSERT_TRUE(run_official_stage(ctx, limits, "powershell.exe", "repository", "下载 Hermes 源码", "stage-repository"));

  using std::chrono::seconds;
  // Each failed official run is followed by the mirror variant of the same stage; the repository
  // is followed by the download script aimed at the context's base folder and the configured
  // archive URL.
  const std::vector<std::vector<std::string>> expected_calls = {
      official_stage_command("dependencies", e), official_stage_args("dependencies", python_packages_prefix(e), e),
      official_stage_command("node-deps", e),    official_stage_args("node-deps", npm_packages_prefix(e), e),
      official_stage_command("repository", e),   repository_download_args(fake.base(), e.hermes_repository_zip_url),
  };
  EXPECT_EQ(fake.powershell_calls, expected_calls);
  // Mirror reruns keep the stage's 900 s limit; the repository run gets 300 s and its fallback 420
  // s.
  EXPECT_EQ(fake.powershell_limits, (std::vector<std::chrono::milliseconds>{seconds(900), seconds(900), seconds(900),
                                                                            seconds(900), seconds(300), seconds(420)}));
  // Zero Git calls: without a network phrase the repository goes straight to the fallback with no
  // intact-repository check.
  EXPECT_EQ(fake.git_calls, 0);
}

// With no output the reason is a fixed no-diagnostics text. Non-JSON or truncated JSON is kept as
// the trimmed text. JSON without a reason falls back to stderr. A non-string reason keeps the raw
// line.
TEST(HermesOfficialStages, AnyScriptOutputIsJudged) {
  // A 100000-character output comes back whole, so the reason is not shortened.
  const std::string huge(100'000, 'x');
  struct Case {
    const char* name;
    CommandOutput run;
    std::string reason;
  } cases[] = {
      {"none", exited(1), "无诊断输出"},
      {"not_json", exited(1, "Traceback (most recent call last):\n", ""), "Traceback (most recent call last):"},
      {"truncated_json", exited(1, "{\"stage\":\"venv\",\"reason\":\"uv fai", ""), "{\"stage\":\"venv\",\"reason\":\"uv fai"},
      {"json_without_reason", exited(1, "{\"stage\":\"venv\",\"ok\":false}\n", "boom\n"), "boom"},
      {"json_reason_not_text", exited(1, "{\"reason\":42}\n", ""), "{\"reason\":42}"},
      {"huge", exited(1, huge, ""), huge},
      // Escapes can spell what the masking looks for; the decoded reason is
      // masked again.
      {"escaped_secret", exited(1, "{\"reason\":\"rejected api_key\\u003dsk-live-123 by server\"}\n", ""),
       "rejected api_key=[REDACTED] by server"},
  };
  for (const Case& c : cases) {
    ScriptedContext fake;
    fake.powershell_runs = {c.run};
    testing::RecordingApp app;
    const auto outcome =
        run_official_stage(fake.context(app), {}, "powershell.exe", "venv", "创建 Python 虚拟环境", "stage-venv");
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message, "Hermes 安装阶段“venv”失败：Hermes 官方安装命令失败：" + c.reason) << c.name;
  }
}

// A repository failure counts as a network one only for the "repository" key, with the intact flag
// set and a matching phrase in the reason.
TEST(HermesOfficialStages, RepositoryNetworkFailureNeedsAnIntactRepository) {
  // Builds the error text in the same form run_official_stage produces for a failed official
  // command.
  const auto stage_error = [](const char* reason) {
    return make_install_error_with_text(InstallErrorCode::CommandFailed,
                                        std::string("Hermes 安装阶段“repository”失败：Hermes 官方安装命令失败：") + reason);
  };
  EXPECT_TRUE(is_repository_network_failure("repository", stage_error("Git Fetch Failed after 3 tries"), true));
  EXPECT_TRUE(is_repository_network_failure("repository", stage_error("Connection reset by peer"), true));
  EXPECT_FALSE(is_repository_network_failure("repository", stage_error("git fetch failed"), false));
  EXPECT_FALSE(is_repository_network_failure("venv", stage_error("git fetch failed"), true));
  // "clone failed" is a network phrase of the reason, but not of Git's.
  EXPECT_FALSE(is_repository_network_failure("repository", stage_error("clone failed"), true));
}

}  // namespace
}  // namespace kinst::hermes
