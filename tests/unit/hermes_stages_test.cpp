// The shared pieces of the Hermes installer: the stage table, the progress
// event, the request check, the version line and the failure texts.
#include <gtest/gtest.h>

#include "installer/hermes/failure_texts.h"
#include "installer/hermes/lookup.h"
#include "installer/hermes/stages.h"
#include "support/recording_app.h"

namespace kinst::hermes {
namespace {

// The table must hold exactly these eleven stages in this order, each key paired with its label.
// The task id for a stage is built from its key, so "node-deps" becomes "stage-node-deps".
TEST(HermesStages, TableOrderAndTaskIds) {
  const std::pair<const char*, const char*> expected[] = {
      {"uv", "准备 uv 包管理器"},
      {"python", "准备 Python 环境"},
      {"git", "准备 Git"},
      {"node", "准备 Node.js"},
      {"system-packages", "准备系统工具"},
      {"repository", "下载 Hermes 源码"},
      {"venv", "创建 Python 虚拟环境"},
      {"dependencies", "安装 Python 依赖"},
      {"node-deps", "安装 Node.js 依赖"},
      {"config-templates", "准备 Hermes 配置目录"},
      {"bootstrap-marker", "完成 Hermes 基础安装"},
  };
  // ASSERT rather than EXPECT stops the test before the loop indexes past the shorter of the two
  // arrays when the sizes differ.
  ASSERT_EQ(HERMES_STAGES.size(), std::size(expected));
  for (std::size_t i = 0; i < HERMES_STAGES.size(); ++i) {
    EXPECT_EQ(HERMES_STAGES[i].key, expected[i].first);
    EXPECT_EQ(HERMES_STAGES[i].label, expected[i].second);
  }
  EXPECT_EQ(hermes_stage_task_id("node-deps"), "stage-node-deps");
}

// The RecordingApp keeps each emitted event, so the test can read back names and JSON payloads in
// the order they were sent.
TEST(HermesStages, ProgressEventPayload) {
  testing::RecordingApp app;
  emit_hermes_progress(app, "stage-uv", "running", "Hermes：准备 uv 包管理器。");
  // task::kInstall is passed as the task id, and the check on events[1] shows that it serialises
  // as "install".
  emit_hermes_progress(app, task::kInstall, "failed", "x");
  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "module-install-progress");
  // Keys in this order, moduleId always "hermes".
  EXPECT_EQ(events[0].payload.dump(),
            R"({"moduleId":"hermes","taskId":"stage-uv","status":"running","message":"Hermes：准备 uv 包管理器。"})");
  EXPECT_EQ(events[1].payload["taskId"], "install");
}

TEST(HermesStages, RequestCheck) {
  struct Case {
    const char* module_id;
    const char* model_id;
    const char* model_name;
    const char* base_url;
    const char* api_key;
    bool valid;
  } cases[] = {
      {"hermes", "m", "M", "https://x/v1", "", true},
      {"hermes", "m", "M", " \thttps://x/v1\u3000", "k", true},
      {"Hermes", "m", "M", "https://x", "", false},
      {" hermes", "m", "M", "https://x", "", false},
      {"hermes", " ", "M", "https://x", "", false},
      {"hermes", "m", "\u3000", "https://x", "", false},
      {"hermes", "m", "M", "", "", false},
      {"hermes", "m", "M", "http://x", "", false},
      {"hermes", "m", "M", "HTTPS://x", "", false},
  };
  // Every rejected request yields the same InvalidInstallRequest error, whichever field failed.
  for (const Case& c : cases) {
    HermesInstallRequest r;
    r.moduleId = c.module_id;
    r.modelId = c.model_id;
    r.modelName = c.model_name;
    r.baseUrl = c.base_url;
    r.apiKey = c.api_key;
    const auto checked = validate_hermes_request(r);
    EXPECT_EQ(checked.has_value(), c.valid) << c.module_id << " " << c.base_url;
    if (!checked) {
      EXPECT_EQ(checked.error(), make_install_error(InstallErrorCode::InvalidInstallRequest, "Hermes 安装参数不完整。"));
    }
  }
}

// The fourth field is true only when the code is 0. The code defaults to 1, so the failure-text
// tests get a failing run without naming a code.
CommandOutput output(const char* out, const char* err, int code = 1) {
  return CommandOutput{out, err, code, code == 0};
}

// The result is the first line that is not blank after trimming, taken from stdout first and then
// stderr. A nonzero exit fails even when stdout holds a version. Output with no non-blank line in
// either stream gets its own message. Both errors carry code COMMAND_FAILED.
TEST(HermesVersion, FirstNonBlankLine) {
  struct Case {
    CommandOutput run;
    std::string expected;  // the line, or the error message
  } cases[] = {
      {output("\r\n  Hermes Agent v0.4.1 (2026)\r\nmore\n", "", 0), "Hermes Agent v0.4.1 (2026)"},
      {output(" \n\t\n", "  hermes 1.0\n", 0), "hermes 1.0"},
      {output("Hermes Agent v0.4.1\n", "", 1), "Hermes 版本检查失败。"},
      {output(" \n", "\r\n", 0), "Hermes 版本检查没有返回版本。"},
  };
  for (const Case& c : cases) {
    auto line = parse_hermes_version(c.run);
    // Success is compared by the line and failure by the error message, both against the same
    // expected string.
    EXPECT_EQ(line ? *line : line.error().message, c.expected);
    if (!line) {
      EXPECT_EQ(line.error().code, "COMMAND_FAILED");
    }
  }
}

// The reason is chosen in this order. First comes a JSON object line whose "reason" is not blank,
// kept untrimmed; a JSON array holding a reason does not count. Next, lines like "clone failed",
// "unable to access" or "access denied" in any letter case are trimmed and joined with "；", stdout
// before stderr. Then the first non-blank stderr line, then the first non-blank stdout line. With
// no output the reason is "无诊断输出".
TEST(HermesFailureTexts, ReasonFromScriptOutput) {
  struct Case {
    const char* name;
    CommandOutput run;
    const char* reason;
  } cases[] = {
      {"json_reason_wins", output("step 1\n{\"stage\":\"venv\",\"reason\":\" uv venv failed \"}\r\nunable to access\n",
                                  "fatal: x"),
       " uv venv failed "},
      {"blank_json_reason_then_network_line",
       output("{\"reason\": \"  \"}\n[1, {\"reason\": \"x\"}]\n",
              "warning\n  fatal: Unable to access 'https://github.com/x': Could not resolve host: github.com  \n"),
       "fatal: Unable to access 'https://github.com/x': Could not resolve host: github.com"},
      {"network_lines_joined_stdout_first", output("Clone failed\nok\n", "ACCESS DENIED here\n"),
       "Clone failed；ACCESS DENIED here"},
      {"first_line_of_stderr", output("out line\n", "\n  err line \nnext\n"), "err line"},
      {"first_line_of_stdout", output("\n out line\n", " \n"), "out line"},
      {"nothing", output("", ""), "无诊断输出"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hermes_command_error(c.run),
              make_install_error(InstallErrorCode::CommandFailed, std::string("Hermes 官方安装命令失败：") + c.reason))
        << c.name;
  }
  // A stage failure puts the full command-error message after the quoted stage key.
  EXPECT_EQ(hermes_stage_failed_error("venv", output("{\"reason\":\"no python\"}", "")).message,
            "Hermes 安装阶段“venv”失败：Hermes 官方安装命令失败：no python");
}

// A runner error carrying the timeout text gets advice for its stage: GitHub access for
// repository, the backup route and Python 3.11 for python, and generic network advice otherwise.
// Each ends with the note that finished stages are reused. Any other runner error, even
// CommandStartFailed, becomes CommandFailed with its message after the stage key.
TEST(HermesFailureTexts, RunnerErrorsByStage) {
  const InstallError timeout = make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。");
  const InstallError not_started = make_install_error(InstallErrorCode::CommandStartFailed, "系统命令无法启动。");
  struct Case {
    const char* key;
    InstallError runner;
    const char* message;
  } cases[] = {
      {"repository", timeout, "Hermes 安装阶段“repository”超时。请检查 GitHub 网络连接后重试。已完成的阶段会在下次重试时继续复用。"},
      {"python", timeout,
       "Hermes 安装阶段“python”超时。安装器已尝试备用下载线路。请检查网络或代理设置后重试；仍失败时请安装 Python "
       "3.11。已完成的阶段会在下次重试时继续复用。"},
      {"node-deps", timeout, "Hermes 安装阶段“node-deps”超时。请检查网络连接和系统环境后重试。已完成的阶段会在下次重试时继续复用。"},
      {"venv", not_started, "Hermes 安装阶段“venv”失败：系统命令无法启动。"},
      {"uv", make_install_error(InstallErrorCode::CommandFailed, "内置 uv 已写入，但版本校验未通过。"),
       "Hermes 安装阶段“uv”失败：内置 uv 已写入，但版本校验未通过。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hermes_stage_run_error(c.key, c.runner), make_install_error(InstallErrorCode::CommandFailed, c.message))
        << c.key;
  }
}

}  // namespace
}  // namespace kinst::hermes
