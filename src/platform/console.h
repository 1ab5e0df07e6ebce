// Starting a program in a console window of its own that outlives the
// installer: the way the Hermes terminal is opened.  Unlike the runner's
// children it is visible, its standard streams are not redirected, it is in
// no job and nobody waits for it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/env.h"

namespace kinst::os {

// The Windows creation flag of a child with a new console.
inline constexpr std::uint32_t kCreateNewConsole = 0x10;

// Starts the command interpreter `cmd` (a full path such as COMSPEC, never
// searched) with `args` and the environment `environment`, in
// `working_folder` when given (else the installer's own), and lets it run on.
// Windows: CREATE_NEW_CONSOLE, each argument written by cmd.exe's own rules
// (make_cmd_command_line), the process error mode left as the child would
// have it.  POSIX (where tests play the interpreter): the child in a session
// of its own, reaped in the background.  Fails with the system's error when
// it cannot be started, a missing working folder included.
std::expected<void, std::error_code> start_in_new_console(const std::filesystem::path& cmd,
                                                          const std::vector<std::string>& args,
                                                          const std::optional<std::filesystem::path>& working_folder,
                                                          const EnvEntries& environment);

}  // namespace kinst::os
