// The three Codex Desktop commands: detect_codex_desktop,
// install_codex_desktop and launch_codex_desktop.  None takes a page
// argument; each sends its "module-install-progress" events.
#pragma once

#include "commands/registry.h"
#include "installer/codex_desktop/desktop_host.h"

namespace kinst {

// The installation, null when not installed, or the probe's error object.
CommandOutcome detect_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app);
// Always a CodexDesktopResult, never a rejection.
CommandOutcome install_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app);
// Null once Explorer was handed the application, else the launch error.
CommandOutcome launch_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app);

// The registry's bodies: the real runner, locator and environment.
CommandOutcome detect_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome launch_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
