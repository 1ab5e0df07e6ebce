// The agent's runs share one time limit and one way of describing a failed
// run, so that every stage's message reads alike.
#include "installer/kestrune/agent.h"

#include "installer/kestrune/versions.h"
#include "process/run_failure.h"
#include "process/redact.h"
#include "support/unicode_space.h"

namespace kinst::kestrune {
namespace {

// Replaces every occurrence from left to right. The next search starts after the inserted text, so
// a replacement that itself contains `from` is not searched again.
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
  // The runner's own error, such as a failure to start, passes on unchanged.
  if (!output) return std::unexpected(std::move(output.error()));
  if (output->success) return output;
  // The message shows the arguments as display_command_args gives them, so the value after
  // "--port" is hidden.
  return std::unexpected(command_failure_error(display_command_args(args), *output));
}

// Joins the arguments with single spaces and turns "--port" and the one argument after it into
// "--port [hidden]". For example, {"gateway", "--port", "1234", "--json"} gives "gateway --port
// [hidden] --json". A trailing "--port" also shows as "--port [hidden]".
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
  // An interrupted run gets the interruption message instead of the exit code. Its label comes
  // from the shown arguments: "kestrune@" names Kestrune, "@openai/codex" names Codex CLI, and
  // anything else names the generic installation task.
  if (run_interrupted(output)) {
    const std::string_view label = displayed_args.find("kestrune@") != std::string_view::npos       ? "Kestrune"
                                   : displayed_args.find("@openai/codex") != std::string_view::npos ? "Codex CLI"
                                                                                                     : "安装任务";
    return interrupted_installation_error(label);
  }
  const std::string exit_text = exit_code_text(output);
  const std::string_view detail = failure_detail(output);
  // With no diagnostic text, the message says so. Otherwise the detail is redacted, each "18789"
  // becomes "[hidden]", and the result is cut by truncate_command_output.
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

// Gives NotInstalled when the tool is not found. Gives Unreadable when the run fails, exits
// without success, or prints nothing parse_version_output accepts.
InstalledKestruneVersion detect_installed_kestrune_version(const InstallContext& ctx, const KestruneTimings& timings) {
  auto tool = ctx.locate_tool(SystemTool::Kestrune);
  if (!tool) return NotInstalled{};
  auto output = ctx.run_program(*tool, {"--version"}, timings.command);
  if (!output || !output->success) return Unreadable{};
  // Both streams are searched, stdout first, joined by a line feed so the end of one cannot run
  // into the start of the other.
  if (auto version = parse_version_output(output->stdout_text + "\n" + output->stderr_text)) {
    return VersionFound{std::move(*version)};
  }
  return Unreadable{};
}

}  // namespace kinst::kestrune
