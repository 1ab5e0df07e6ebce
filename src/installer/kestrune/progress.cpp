// Kestrune progress events and the status of a failed run's closing event.
#include "installer/kestrune/progress.h"

#include <string>

namespace kinst::kestrune {

void emit_install_progress(EventSink& events, std::string_view task_id, std::string_view status,
                           std::string_view message) {
  // The three views are copied into the payload's strings before the event is serialised.
  const InstallProgress progress{std::string(task_id), std::string(status), std::string(message)};
  (void)events.emit(kInstallProgressEvent, to_json(progress));
}

// The two warning codes are tested before the general case, and the conflict code comes first.
// Every other error becomes "failed" through the shared helper.
FailureProgress install_failure_progress(const InstallError& error) {
  if (error.is(InstallErrorCode::VersionConflict)) return {"warning", std::string(kVersionConflictProgressMessage)};
  if (error.is(InstallErrorCode::VersionCheckUnavailable)) return {"warning", error.message};
  return failed_with_error_message(error);
}

}  // namespace kinst::kestrune
