// The progress events of a Kestrune installation: one "kestrune-install-progress"
// event per step, and the closing event of a failed run, which only warns when
// the user still has a choice (an installed version to keep or overwrite).
#pragma once

#include <string_view>

#include "support/event_sink.h"
#include "install_types.h"
#include "installer/stages.h"

namespace kinst::kestrune {

inline constexpr std::string_view kVersionConflictProgressMessage = "检测到已安装版本，等待你确认是否覆盖。";

// Sends {taskId, status, message}; a failure to send is ignored and the run
// goes on.
void emit_install_progress(EventSink& events, std::string_view task_id, std::string_view status,
                           std::string_view message);

// VERSION_CONFLICT: "warning" with a fixed text (the error's own message is
// meant for the decision dialog); VERSION_CHECK_UNAVAILABLE: "warning" with
// the error's message; any other code: "failed" with the error's message.
FailureProgress install_failure_progress(const InstallError& error);

inline constexpr ProgressPolicy kKestruneProgress{emit_install_progress, install_failure_progress};

}  // namespace kinst::kestrune
