// The progress event every Codex command sends while it works: one
// "module-install-progress" event per step, always for the module "codex".
#pragma once

#include <string_view>

#include "commands/app.h"

namespace kinst::codex {

inline constexpr std::string_view kModuleProgressEvent = "module-install-progress";

// Sends {moduleId "codex", taskId, status, message} to the page.  A failure to
// send is ignored: the installation goes on whether or not the page listens.
void emit_module_progress(AppHandle& app, std::string_view task_id, std::string_view status,
                          std::string_view message);

}  // namespace kinst::codex
