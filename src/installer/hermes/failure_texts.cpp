#include "installer/hermes/failure_texts.h"

#include <algorithm>
#include <array>

#include "process/redact.h"
#include "process/tool_locator.h"
#include "support/json.h"
#include "support/unicode_space.h"
#include "support/case_fold.h"

namespace kinst::hermes {

namespace {

constexpr std::array<std::string_view, 6> kNetworkFailurePhrases = {
    "clone failed",           "zip download also failed", "unable to access",
    "could not resolve host", "connection reset",         "access denied",
};

bool is_network_failure_text(std::string_view line) { return mentions_any_phrase(line, kNetworkFailurePhrases); }

// Calls `visit` with each line; a carriage return before the line feed stays
// for the caller, whose trimming or JSON reading drops it.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (true) {
    const std::size_t end = text.find('\n');
    if (!visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

void append_network_lines(std::string_view text, std::vector<std::string>& lines) {
  for_each_line(text, [&](std::string_view line) {
    line = trim_unicode_space(line);
    if (is_network_failure_text(line)) lines.emplace_back(line);
    return true;
  });
}

// The trimmed lines of standard output, then standard error, that name a
// network failure.
std::vector<std::string> network_failure_lines(const CommandOutput& output) {
  std::vector<std::string> lines;
  append_network_lines(output.stdout_text, lines);
  append_network_lines(output.stderr_text, lines);
  return lines;
}

std::string stage_prefix(std::string_view key) { return "Hermes 安装阶段“" + std::string(key) + "”"; }

// The first line that is a JSON object whose "reason" is a string with text
// in it, as it stands.
std::optional<std::string> find_json_reason(std::string_view stdout_text) {
  std::optional<std::string> reason;
  for_each_line(stdout_text, [&](std::string_view line) {
    const auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) return true;
    const Json& value = *parsed;
    const auto member = value.find("reason");
    if (member == value.end() || !member->is_string()) return true;
    const auto& text = member->get_ref<const std::string&>();
    if (trim_unicode_space(text).empty()) return true;
    reason = text;
    return false;
  });
  return reason;
}

}  // namespace

bool mentions_any_phrase(std::string_view text, std::span<const std::string_view> phrases) {
  const std::string lowered = ascii_lower(text);
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

InstallError hermes_command_error(const CommandOutput& output) {
  std::optional<std::string> reason = find_json_reason(output.stdout_text);
  if (!reason) {
    const std::vector<std::string> lines = network_failure_lines(output);
    if (!lines.empty()) {
      std::string joined;
      for (const std::string& line : lines) joined += (joined.empty() ? "" : "；") + line;
      reason = std::move(joined);
    }
  }
  if (!reason) reason = first_nonempty_line(output.stderr_text);
  if (!reason) reason = first_nonempty_line(output.stdout_text);
  // The output was masked as it was read, but a JSON string can spell a key
  // or token with escapes ("api_key\u003d..."), which only decoding shows.
  const std::string text = reason ? redact_command_output(*reason) : std::string(kHermesNoDiagnosticReason);
  return make_install_error_with_text(InstallErrorCode::CommandFailed, "Hermes 官方安装命令失败：" + text);
}

InstallError hermes_stage_failed_error(std::string_view key, const CommandOutput& output) {
  return make_install_error_with_text(InstallErrorCode::CommandFailed,
                                      stage_prefix(key) + "失败：" + hermes_command_error(output).message);
}

namespace {

// What to try after a stage outlived its limit.
std::string_view hermes_time_limit_hint(std::string_view key) {
  if (key == "repository") return "请检查 GitHub 网络连接后重试。";
  if (key == "python") return "安装器已尝试备用下载线路。请检查网络或代理设置后重试；仍失败时请安装 Python 3.11。";
  return "请检查网络连接和系统环境后重试。";
}

}  // namespace

InstallError hermes_stage_run_error(std::string_view key, const InstallError& runner_error) {
  if (runner_error.message == kCommandTimeoutMessage) {
    return make_install_error_with_text(
        InstallErrorCode::CommandFailed,
        stage_prefix(key) + "超时。" + std::string(hermes_time_limit_hint(key)) + "已完成的阶段会在下次重试时继续复用。");
  }
  return make_install_error_with_text(InstallErrorCode::CommandFailed,
                                      stage_prefix(key) + "失败：" + runner_error.message);
}

}  // namespace kinst::hermes
