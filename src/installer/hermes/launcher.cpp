// open-hermes.cmd and the console it runs in; see launcher.h.
#include "installer/hermes/launcher.h"

#include <system_error>

#include "installer/hermes/base_folder.h"
#include "installer/hermes/lookup.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "process/start_retry.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

// The script runs Hermes through `call`, and cmd.exe expands "%" twice on
// such a line: once as it reads the batch line ("%%" gives "%") and once
// more for `call`.  Four percent signs come out as the one the path holds,
// so a folder named like "100%" or "%TEMP%" stays what it is.
std::string batch_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%%%%";
    } else {
      out += c;
    }
  }
  return out;
}

InstallError start_failed(std::string_view message) {
  return make_install_error(InstallErrorCode::CommandStartFailed, message);
}

}  // namespace

std::string open_hermes_script(const fs::path& hermes) {
  const std::string lines[] = {
      "@echo off",
      "chcp 65001 >nul",
      "title Hermes Agent",
      "echo 正在启动 Hermes，请稍候...",
      "call \"" + batch_literal(path_to_utf8(hermes)) + "\" --cli",
      "if errorlevel 1 (",
      "  echo.",
      "  echo Hermes 未能正常启动，请关闭此窗口后返回安装器重试。",
      "  pause",
      ")",
  };
  std::string script;
  for (const std::string& line : lines) script += line + "\r\n";
  return script;
}

std::expected<void, InstallError> launch(const InstallContext& ctx) {
  const Env& env = ctx.env;
  const auto hermes = locate_hermes(env);
  if (!hermes) return std::unexpected(make_install_error(InstallErrorCode::ToolMissing, kHermesNotFoundMessage));
  const auto base = resolve_local_app_data(env);
  if (!base) return std::unexpected(start_failed(kHermesLauncherWriteFailedMessage));

  const fs::path script = hermes_folder(*base) / "open-hermes.cmd";
  if (!os::create_folders(script.parent_path()) || !os::write_file_atomically(script, open_hermes_script(*hermes))) {
    return std::unexpected(start_failed(kHermesLauncherWriteFailedMessage));
  }

  const std::string cmd = env.get("COMSPEC").value_or(std::string(kDefaultComspec));
  std::optional<fs::path> working_folder;
  if (auto profile = env.get("USERPROFILE")) working_folder = path_from_utf8(*profile);
  const std::vector<std::string> args = {"/D", "/K", "call", path_to_utf8(script)};
  const fs::path interpreter = path_from_utf8(cmd);
  const std::error_code start_error = start_with_retry(interpreter, StartRetry{}, [&]() -> std::error_code {
    auto started = os::start_in_new_console(interpreter, args, working_folder, env.entries());
    return started ? std::error_code() : started.error();
  });
  if (start_error) {
    return std::unexpected(start_failed(kHermesTerminalStartFailedMessage));
  }
  return {};
}

}  // namespace kinst::hermes
