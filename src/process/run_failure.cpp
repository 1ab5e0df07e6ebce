// How failed installation runs are worded.
#include "process/run_failure.h"

#include <array>
#include <string>

#include "process/redact.h"
#include "support/unicode_space.h"
#include "support/case_fold.h"

namespace kinst {
namespace {

struct HintRow {
  std::array<std::string_view, 5> words;  // empty entries are unused
  std::string_view hint;
};

// Tried in order: the first row with a word in the detail gives the hint.
constexpr std::array<HintRow, 4> kHintRows = {{
    {{"eperm", "ebusy", "resource busy"}, "请关闭正在运行的 Codex CLI 和 Codex 桌面端，然后点击“重试”。"},
    {{"eacces", "permission denied"},
     "当前用户没有写入 npm 全局目录的权限。请关闭其他安装程序后点击“重试”；如果仍失败，请以管理员身份运行安装器。"},
    {{"enospc", "no space left"}, "磁盘剩余空间不足。请清理系统盘空间后点击“重试”。"},
    {{"eai_again", "enotfound", "etimedout", "econnreset", "network"},
     "网络连接未能完成，安装器已尝试备用 npm 源。请检查网络后点击“重试”。"},
}};
constexpr std::string_view kDefaultHint = "请点击“重试”；如果仍失败，请展开详细日志并将这条信息反馈给客服。";

std::string_view hint_for(std::string_view detail) {
  // Lowering lets npm's upper-case codes such as "EPERM" match, so every word in kHintRows must be
  // written in lower case.
  const std::string lowered = ascii_lower(detail);
  for (const auto& row : kHintRows) {
    for (std::string_view word : row.words) {
      // The empty check matters because find of an empty word returns 0, which would make every
      // detail match the first row.
      if (!word.empty() && lowered.find(word) != std::string::npos) return row.hint;
    }
  }
  return kDefaultHint;
}

}  // namespace

bool run_interrupted(const CommandOutput& output) {
  // Trimming lets "^C" followed by a line break count; "^C" inside longer text does not.
  return output.code == kConsoleInterruptedExitCode || trim_unicode_space(output.stdout_text) == "^C" ||
         trim_unicode_space(output.stderr_text) == "^C";
}

InstallError interrupted_installation_error(std::string_view label) {
  return make_install_error_with_text(
      InstallErrorCode::CommandFailed,
      std::string(label) + " 的安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。");
}

std::string exit_code_text(const CommandOutput& output) {
  return output.code ? "exit code " + std::to_string(*output.code) : "unknown exit code";
}

// The result is a view into `output`'s strings, so `output` must outlive it.
std::string_view failure_detail(const CommandOutput& output) {
  const std::string_view detail = trim_unicode_space(output.stderr_text);
  return detail.empty() ? trim_unicode_space(output.stdout_text) : detail;
}

InstallError describe_npm_failure(std::string_view label, const CommandOutput& output) {
  // This is checked first, so an interrupted run never gets a hint or the tool's words.
  if (run_interrupted(output)) return interrupted_installation_error(label);
  const std::string exit_text = exit_code_text(output);
  const std::string_view chosen = failure_detail(output);
  // Masking runs before cutting, and the hint is chosen from this cut text. A matching word beyond
  // the 8192-byte limit gives no hint, and "no diagnostic output" matches no row, so it falls to
  // kDefaultHint.
  const std::string detail =
      chosen.empty() ? std::string("no diagnostic output") : truncate_command_output(redact_command_output(chosen));
  std::string message(label);
  message += "失败：";
  message += hint_for(detail);
  message += "（";
  message += exit_text;
  message += ": ";
  message += detail;
  message += "）";
  return make_install_error_with_text(InstallErrorCode::CommandFailed, std::move(message));
}

}  // namespace kinst
