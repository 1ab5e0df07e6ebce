// The gateway is not a system service: a script, a Run value and a detached
// start make it run now and at every sign-in, without elevation.
#include "installer/kestrune/windows_gateway.h"

#include "installer/config/config_files.h"
#include "installer/kestrune/agent.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/port_plan.h"
#include "process/run_failure.h"
#include "process/start_retry.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"

namespace kinst::kestrune {

namespace fs = std::filesystem;

namespace {

// Path text for scripts and command lines; a path that is not valid Unicode
// gets replacement characters.
std::string path_text(const fs::path& path) { return path_text_lossy(path); }

// In a batch file "%" starts a variable; "%%" is one literal "%".
std::string escape_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool create_parent(const fs::path& file) {
  if (!file.has_parent_path()) return true;
  return os::create_folders(file.parent_path()).has_value();
}

// Through a new temporary file moved into place: a link at the script's
// name (or any name beside it) is never written through.
bool write_file(const fs::path& file, std::string_view bytes) {
  return os::write_file_atomically(file, bytes).has_value();
}

}  // namespace

std::expected<fs::path, InstallError> command_interpreter_path(const Env& env) {
  if (auto comspec = env.get("ComSpec")) return path_from_utf8(*comspec);
  if (auto comspec = env.get("COMSPEC")) return path_from_utf8(*comspec);
  return system32_dir("cmd.exe", env);
}

namespace {

// "<interpreter>" /d /c call "<script>": the Run value's data, and the
// command line of the detached start.  Both paths are always quoted, so a
// blank or an "&" in a folder name stays part of the path; a "%" or "^" in
// the script's path stands outside the quotes (quote_for_cmd_call), since
// cmd.exe and call would otherwise change the path before running it.
std::string run_key_command_line(const fs::path& interpreter, const fs::path& script) {
  return "\"" + path_text(interpreter) + "\" /d /c call " + quote_for_cmd_call(path_text(script));
}

}  // namespace

std::string gateway_script_text(const fs::path& tool, std::uint16_t port) {
  return "@echo off\r\n\"" + escape_percent(path_text(tool)) + "\" gateway run --port " + std::to_string(port) +
         "\r\n";
}

std::expected<void, InstallError> write_gateway_script(const fs::path& script, const fs::path& tool,
                                                       std::uint16_t port) {
  if (!create_parent(script)) return std::unexpected(config_write_error("Unable to create the Kestrune Gateway fallback directory."));
  const std::string text = gateway_script_text(tool, port);
  // cmd.exe reads a script in the console's code page: a user folder with
  // characters beyond ASCII reaches the agent intact only in that encoding.
  // Where a character has no form there, the UTF-8 text is written as it is.
  const std::string bytes = os::encode_for_console(text).value_or(text);
  if (!write_file(script, bytes)) return std::unexpected(config_write_error("Unable to write the Kestrune Gateway fallback script."));
  return {};
}

std::expected<void, InstallError> write_fallback_marker(const fs::path& state_dir) {
  if (!os::create_folders(state_dir)) return std::unexpected(config_write_error("无法创建 Kestrune Gateway 状态目录。"));
  if (!write_file(state_dir / kFallbackMarkerName, "")) {
    return std::unexpected(config_write_error("无法写入 Kestrune Gateway 启动方式标记。"));
  }
  return {};
}

std::expected<void, InstallError> remove_fallback_marker(const fs::path& state_dir) {
  if (!os::remove_file_if_present(state_dir / kFallbackMarkerName)) {
    return std::unexpected(config_write_error("无法清理 Kestrune Gateway 启动方式标记。"));
  }
  return {};
}

std::expected<fs::path, InstallError> write_gateway_fallback(const fs::path& state_dir, const fs::path& tool,
                                                             std::uint16_t port) {
  const fs::path script = state_dir / kGatewayScriptName;
  if (auto written = write_gateway_script(script, tool, port); !written) return std::unexpected(written.error());
  if (auto marked = write_fallback_marker(state_dir); !marked) return std::unexpected(marked.error());
  return script;
}

namespace {

// COMMAND_FAILED "Windows command `label` failed: detail".
InstallError windows_command_error(std::string_view label, const CommandOutput& output) {
  return make_install_error_with_text(InstallErrorCode::CommandFailed,
                                      "Windows command `" + std::string(label) + "` failed: " +
                                          std::string(failure_detail(output)));
}

// The nine arguments of reg.exe that write the Run value for the script.
std::vector<std::string> run_value_arguments(const fs::path& interpreter, const fs::path& script) {
  return {"ADD", std::string(kRunKey), "/V", std::string(kRunValueName), "/T", "REG_SZ", "/D",
          run_key_command_line(interpreter, script), "/F"};
}

}  // namespace

std::expected<void, InstallError> register_gateway_run_value(const InstallContext& ctx, const fs::path& script,
                                                             const KestruneTimings& timings) {
  if (!os::is_regular_file(script)) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kNoScriptForRunValueMessage));
  }
  auto reg = system32_dir("reg.exe", ctx.env);
  if (!reg) return std::unexpected(reg.error());
  auto interpreter = command_interpreter_path(ctx.env);
  if (!interpreter) return std::unexpected(interpreter.error());
  auto output = ctx.run_program(*reg, run_value_arguments(*interpreter, script), timings.registry);
  if (!output) return std::unexpected(output.error());
  if (!output->success) return std::unexpected(windows_command_error(kRegistryAddLabel, *output));
  return {};
}

std::expected<void, InstallError> start_gateway_detached(const fs::path& script, const Env& env) {
  if (!os::is_regular_file(script)) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kNoScriptForStartMessage));
  }
  auto interpreter = command_interpreter_path(env);
  if (!interpreter) return std::unexpected(interpreter.error());
  os::ProcessSpec spec;
  spec.program = *interpreter;
  spec.args = {"/d", "/c", "call", path_text(script)};
  spec.command_line = run_key_command_line(*interpreter, script);
  spec.environment = env.entries();
  configure_hidden_process(spec);
  if (start_with_retry(spec.program, StartRetry{}, [&] { return os::start_detached(spec); })) {
    return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kDetachedStartFailedMessage));
  }
  return {};
}

std::expected<void, InstallError> ensure_port_free(std::uint16_t port) {
  if (is_port_free(port)) return {};
  return std::unexpected(make_install_error_with_text(
      InstallErrorCode::PortOccupied,
      "Kestrune 选定端口 " + std::to_string(port) + " 在启动前被占用，请重新检测后重试。安装器不会结束其他程序。"));
}

std::expected<std::uint16_t, InstallError> reselect_gateway_port(const fs::path& config, std::uint16_t current,
                                                                 const GatewayPorts& ports) {
  std::optional<std::uint16_t> chosen;
  for (std::uint32_t port = ports.first; port <= ports.last && !chosen; ++port) {
    if (port != current && is_port_free(static_cast<std::uint16_t>(port))) chosen = static_cast<std::uint16_t>(port);
  }
  if (!chosen) return std::unexpected(ports_exhausted_error(ports));
  // Read whole and closed before the write below: Windows does not replace
  // a file that is still open.
  auto text = read_config_text(config);
  if (!text) {
    return std::unexpected(config_write_error("Unable to read the Kestrune configuration before retrying Gateway startup."));
  }
  auto with_port = set_gateway_port(*text, *chosen);
  if (!with_port) return std::unexpected(with_port.error());
  if (auto written = write_kestrune_config(config, *with_port); !written) return std::unexpected(written.error());
  return *chosen;
}

}  // namespace kinst::kestrune
