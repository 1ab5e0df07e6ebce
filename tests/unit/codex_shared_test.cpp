// What the Codex installer's steps share: the request check, the progress
// event and the wording of a failed npm (or reg) run.
#include <gtest/gtest.h>

#include "process/run_failure.h"
#include "installer/codex/progress.h"
#include "installer/codex/request_check.h"
#include "support/recording_app.h"

namespace kinst::codex {
namespace {

TEST(CodexRequestCheck, TableOfRequests) {
  struct Case {
    const char* module_id;
    const char* model_id;
    const char* model_name;
    const char* base_url;
    // A std::string rather than a const char*, so rows can carry NUL bytes: std::string("a\0b", 3)
    // keeps all three bytes, where a C string would end at the first.
    std::string api_key;
    bool passes;
  } cases[] = {
      {"codex", "m", "M", "https://api.example/v1", "", true},  // an empty key is allowed
      {"codex", " m ", " M ", " https://api.example/v1 ", "  ", true},
      {"Codex", "m", "M", "https://api.example/v1", "k", false},
      {" codex", "m", "M", "https://api.example/v1", "k", false},
      {"hermes", "m", "M", "https://api.example/v1", "k", false},
      {"codex", " \t", "M", "https://api.example/v1", "k", false},
      {"codex", "m", "\u3000", "https://api.example/v1", "k", false},  // ideographic space only
      {"codex", "m", "M", "", "k", false},
      {"codex", "m", "M", "http://api.example/v1", "k", false},
      {"codex", "m", "M", "HTTPS://api.example/v1", "k", false},
      {"codex", "m", "M", "ftp://https://", "k", false},
      // The key reaches reg's command line: no control character may stand
      // inside it, while blanks and line breaks around it are trimmed.
      {"codex", "m", "M", "https://api.example/v1", std::string("a\0b", 3), false},
      {"codex", "m", "M", "https://api.example/v1", std::string("ab\0", 3), false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\tb", false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\nb", false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\x1b[0m", false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\x7f", false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\u0085b", false},
      {"codex", "m", "M", "https://api.example/v1", "sk-a\u009fb", false},
      {"codex", "m", "M", "https://api.example/v1", " \tsk-ä密钥\u00a0b\r\n", true},
  };
  for (const auto& c : cases) {
    CodexInstallRequest r;
    r.moduleId = c.module_id;
    r.modelId = c.model_id;
    r.modelName = c.model_name;
    r.baseUrl = c.base_url;
    r.apiKey = c.api_key;
    auto got = validate_codex_request(r);
    EXPECT_EQ(got.has_value(), c.passes) << c.module_id << " | " << c.base_url << " | " << c.api_key;
    if (!got) {
      // Whatever field caused the rejection, the error is the same code and the same message.
      EXPECT_EQ(got.error(), make_install_error(InstallErrorCode::InvalidInstallRequest, "Codex 安装参数不完整。"));
    }
  }
}

// The caller passes no module id, so emit_module_progress fills in "codex" itself. The payload is
// compared as dumped text, which makes the key order moduleId, taskId, status, message and the
// unescaped Chinese text part of what is checked.
TEST(CodexProgress, SendsModuleProgressForCodex) {
  testing::RecordingApp app;
  emit_module_progress(app, "package", "running", "正在安装最新官方 Codex CLI。");
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "module-install-progress");
  EXPECT_EQ(events[0].payload.dump(),
            R"({"moduleId":"codex","taskId":"package","status":"running","message":"正在安装最新官方 Codex CLI。"})");
}

// The success flag is true only for exit code 0; std::nullopt compares unequal to 0, so a run with
// no exit code counts as failed.
CommandOutput output(std::optional<std::int32_t> code, std::string out, std::string err) {
  return CommandOutput{std::move(out), std::move(err), code, code == 0};
}

// These texts are compared word for word with the ones describe_npm_failure builds.
constexpr std::string_view kLabel = "Codex 官方 npm 安装";
constexpr std::string_view kBusyHint = "请关闭正在运行的 Codex CLI 和 Codex 桌面端，然后点击“重试”。";
constexpr std::string_view kPermissionHint =
    "当前用户没有写入 npm 全局目录的权限。请关闭其他安装程序后点击“重试”；如果仍失败，请以管理员身份运行安装器。";
constexpr std::string_view kDiskHint = "磁盘剩余空间不足。请清理系统盘空间后点击“重试”。";
constexpr std::string_view kNetworkHint = "网络连接未能完成，安装器已尝试备用 npm 源。请检查网络后点击“重试”。";
constexpr std::string_view kDefaultHint = "请点击“重试”；如果仍失败，请展开详细日志并将这条信息反馈给客服。";

// Builds the expected message. For example, failure(kDiskHint, "exit code 1", "npm ERR! code
// ENOSPC") gives the label, then "失败：", then the disk hint, then "（exit code 1: npm ERR! code
// ENOSPC）".
std::string failure(std::string_view hint, std::string_view exit, std::string_view detail) {
  return std::string(kLabel) + "失败：" + std::string(hint) + "（" + std::string(exit) + ": " + std::string(detail) + "）";
}

// The rows show these rules. Stderr gives the detail, and stdout is used only when stderr is
// blank. The detail is trimmed. Hints are chosen by words in a fixed order, so EPERM's busy hint
// beats the network words before it, and lowercase "ebusy" still picks it. URL credentials and
// api_key values are masked. A Ctrl+C exit code, or "^C" in either stream, overrides everything
// else.
TEST(CodexNpmFailure, TableOfRuns) {
  // Unlike failure(), the interrupted message carries neither an exit code nor a detail.
  const std::string interrupted =
      std::string(kLabel) + " 的安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。";
  struct Case {
    const char* what;
    CommandOutput run;
    std::string message;
  } cases[] = {
      {"permission on stderr", output(1, "npm notice", "EACCES: permission denied\n"),
       failure(kPermissionHint, "exit code 1", "EACCES: permission denied")},
      {"disk full", output(1, "", "  npm ERR! code ENOSPC  "), failure(kDiskHint, "exit code 1", "npm ERR! code ENOSPC")},
      {"rows tried in order", output(1, "", "network error, then EPERM"),
       failure(kBusyHint, "exit code 1", "network error, then EPERM")},
      {"network words", output(7, "", "getaddrinfo EAI_AGAIN"), failure(kNetworkHint, "exit code 7", "getaddrinfo EAI_AGAIN")},
      {"stdout when stderr is blank", output(-2, "ebusy: resource busy", " \n"),
       failure(kBusyHint, "exit code -2", "ebusy: resource busy")},
      {"no output, no exit code", output(std::nullopt, "", ""),
       failure(kDefaultHint, "unknown exit code", "no diagnostic output")},
      {"secrets masked in the detail", output(1, "", "GET https://user:pw@registry.example/x failed, api_key=abc"),
       failure(kDefaultHint, "exit code 1", "GET https://[REDACTED]@registry.example/x failed, api_key=[REDACTED]")},
      {"Ctrl+C exit code", output(-1073741510, "", "EACCES"), interrupted},
      {"^C on stdout", output(1, " ^C\r\n", "EACCES"), interrupted},
      {"^C on stderr", output(1, "EPERM", "^C"), interrupted},
  };
  for (const auto& c : cases) {
    InstallError got = describe_npm_failure(kLabel, c.run);
    // Every row, the interruptions included, keeps the code COMMAND_FAILED and sets no version.
    EXPECT_EQ(got.code, "COMMAND_FAILED") << c.what;
    EXPECT_EQ(got.message, c.message) << c.what;
    EXPECT_FALSE(got.currentVersion || got.targetVersion) << c.what;
  }
}

// The 20000 bytes of stderr are cut to their first 8192 in the detail; they hold no hint words, so
// the default hint is chosen.
TEST(CodexNpmFailure, LongDetailIsCutToTheOutputLimit) {
  std::string err(20000, 'x');
  InstallError got = describe_npm_failure(kLabel, output(1, "", err));
  EXPECT_EQ(got.message, failure(kDefaultHint, "exit code 1", std::string(8192, 'x')));
}

}  // namespace
}  // namespace kinst::codex
