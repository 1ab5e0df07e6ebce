// The agent's runs share one time limit and one way of describing a failed
// run, so that every stage's message reads alike.
#include "installer/kestrune/agent.h"

#include "installer/kestrune/versions.h"
#include "process/redact.h"
#include "support/unicode_space.h"

namespace kinst::kestrune {
namespace {

// STATUS_CONTROL_C_EXIT as a signed 32-bit exit code.
constexpr std::int32_t kControlCExit = -1073741510;

bool interrupted(const CommandOutput& output) {
  return (output.code && *output.code == kControlCExit) || trim_unicode_space(output.stdout_text) == "^C" ||
         trim_unicode_space(output.stderr_text) == "^C";
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::expected<CommandOutput, InstallError> run_kestrune_command(const InstallContext& ctx,
                                                                const std::filesystem::path& program,
                                                                const std::vector<std::string>& args,
                                                                milliseconds limit) {
  auto output = ctx.run_program(program, args, limit);
  if (!output) return std::unexpected(std::move(output.error()));
  if (output->success) return output;
  return std::unexpected(command_failure_error(display_command_args(args), *output));
}

std::string_view output_detail(const CommandOutput& output) {
  const std::string_view detail = trim_unicode_space(output.stderr_text);
  return detail.empty() ? trim_unicode_space(output.stdout_text) : detail;
}

std::string display_command_args(const std::vector<std::string>& args) {
  std::string shown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!shown.empty()) shown += ' ';
    if (args[i] == "--port") {
      shown += "--port [hidden]";
      ++i;  // the port itself is left out
    } else {
      shown += args[i];
    }
  }
  return shown;
}

InstallError command_failure_error(std::string_view displayed_args, const CommandOutput& output) {
  if (interrupted(output)) {
    const std::string_view label = displayed_args.find("kestrune@") != std::string_view::npos       ? "Kestrune"
                                   : displayed_args.find("@openai/codex") != std::string_view::npos ? "Codex CLI"
                                                                                                     : "安装任务";
    return make_install_error_with_text(
        InstallErrorCode::CommandFailed,
        std::string(label) + " 的安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。");
  }
  const std::string exit_text = output.code ? "exit code " + std::to_string(*output.code) : "unknown exit code";
  const std::string_view detail = output_detail(output);
  const std::string shown_detail =
      detail.empty() ? std::string("no diagnostic output")
                     : truncate_command_output(replace_all(redact_command_output(detail), "18789", "[hidden]"));
  return make_install_error_with_text(InstallErrorCode::CommandFailed, "Kestrune command `" + std::string(displayed_args) +
                                                                           "` failed (" + exit_text +
                                                                           "): " + shown_detail);
}

void remove_agent_service(const InstallContext& ctx, const std::filesystem::path& agent,
                          const KestruneTimings& timings) {
  (void)ctx.run_program(agent, {"gateway", "uninstall", "--json"}, timings.uninstall);
}

InstalledKestruneVersion detect_installed_kestrune_version(const InstallContext& ctx, const KestruneTimings& timings) {
  auto tool = ctx.locate_tool(SystemTool::Kestrune);
  if (!tool) return NotInstalled{};
  auto output = ctx.run_program(*tool, {"--version"}, timings.command);
  if (!output || !output->success) return Unreadable{};
  if (auto version = parse_version_output(output->stdout_text + "\n" + output->stderr_text)) {
    return VersionFound{std::move(*version)};
  }
  return Unreadable{};
}

}  // namespace kinst::kestrune
