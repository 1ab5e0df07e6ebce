// What the Codex Desktop steps need from the rest of the program, as plain
// function objects and values: running a program, finding a tool and the
// time limits.  The product fills it from the real runner and locator; tests
// hand in stand-ins or shorter limits.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install_types.h"
#include "process/runner.h"
#include "process/tool_locator.h"
#include "platform/env.h"

namespace kinst::desktop {

using RunProgram = std::function<std::expected<CommandOutput, InstallError>(
    const std::filesystem::path& program, const std::vector<std::string>& args, std::chrono::milliseconds limit)>;
using LocateTool = std::function<std::expected<std::filesystem::path, InstallError>(SystemTool)>;

struct DesktopLimits {
  // The AppX probe in PowerShell.
  std::chrono::milliseconds probe{std::chrono::seconds(30)};
  // winget's Store installation, which may download the whole application.
  std::chrono::milliseconds winget{std::chrono::seconds(180)};
  // Explorer handing the application id to the shell.
  std::chrono::milliseconds launch{std::chrono::seconds(30)};
};

struct DesktopHost {
  RunProgram run_program;
  LocateTool locate_tool;
  DesktopLimits limits;
};

// The real runner and locator over `env`, which must outlive the host.
DesktopHost make_desktop_host(const Env& env);

}  // namespace kinst::desktop
