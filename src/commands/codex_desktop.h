// The three Codex Desktop commands: detect_codex_desktop,
// install_codex_desktop and launch_codex_desktop.  None takes a page
// argument; each sends its "module-install-progress" events.
#pragma once

#include "commands/registry.h"

namespace kinst {

// The registry's bodies: the real runner and locator over the settings'
// environment.
CommandOutcome detect_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome install_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);
CommandOutcome launch_codex_desktop(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
