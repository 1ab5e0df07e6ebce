// The result page's "open Hermes": a small batch script, open-hermes.cmd in
// the Hermes folder, started in a console window of its own where Hermes
// runs interactively.  The installer does not wait for the console.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/stages.h"

namespace kinst::hermes {

inline constexpr std::string_view kHermesNotFoundMessage = "未找到 Hermes，请先完成安装后再试。";
inline constexpr std::string_view kHermesLauncherWriteFailedMessage = "暂时无法准备 Hermes 启动文件，请稍后重试。";
inline constexpr std::string_view kHermesTerminalStartFailedMessage = "暂时无法打开 Hermes 终端，请稍后重试。";

// The console program when COMSPEC is not set.
inline constexpr std::string_view kDefaultComspec = "C:\\Windows\\System32\\cmd.exe";

// The bytes of open-hermes.cmd: UTF-8 without a byte-order mark, ten lines
// each ended by CR LF, running `hermes` with "--cli" and, when it ends with
// an exit code of 1 or more, showing a notice and waiting for a key.
std::string open_hermes_script(const std::filesystem::path& hermes);

// Finds Hermes, writes <base>\hermes\open-hermes.cmd anew and starts the
// console program (COMSPEC of the context's environment) with "/D", "/K",
// "call" and the script, in USERPROFILE when that is set.  TOOL_MISSING
// kHermesNotFoundMessage when Hermes is not found (nothing written);
// COMMAND_START_FAILED kHermesLauncherWriteFailedMessage when the script
// cannot be written, or kHermesTerminalStartFailedMessage when the console
// does not start.
std::expected<void, InstallError> launch(const InstallContext& ctx);

}  // namespace kinst::hermes
