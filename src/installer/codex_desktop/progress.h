// The progress event every Codex command sends: "module-install-progress"
// with the module id "codex".  The page lists these events in its log.
#pragma once

#include <string_view>

#include "commands/app.h"

namespace kinst {

// Sends one event; a failure to send is ignored and the flow goes on.
void emit_module_progress(AppHandle& app, std::string_view taskId, std::string_view status,
                          std::string_view message);

}  // namespace kinst
