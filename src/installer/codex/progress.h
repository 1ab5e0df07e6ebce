// The progress event every Codex command sends while it works: one
// "module-install-progress" event per step, always for the module "codex".
#pragma once

#include <string_view>

#include "support/event_sink.h"
#include "installer/stages.h"

namespace kinst::codex {

// Sends {moduleId "codex", taskId, status, message} to the page.  A failure to
// send is ignored: the installation goes on whether or not the page listens.
void emit_module_progress(EventSink& events, std::string_view task_id, std::string_view status,
                          std::string_view message);

// Every failure of an installation, whatever its code, is told as "failed" on
// "install" with the error's own message.
inline constexpr ProgressPolicy kCodexProgress{emit_module_progress, failed_with_error_message};

}  // namespace kinst::codex
