// Codex progress events.
#include "installer/codex/progress.h"

#include "install_types.h"

namespace kinst::codex {

void emit_module_progress(EventSink& events, std::string_view task_id, std::string_view status,
                          std::string_view message) {
  // The module id is always "codex"; each view is copied into an owned string before the event is
  // serialised.
  const ModuleInstallProgress progress{"codex", std::string(task_id), std::string(status), std::string(message)};
  (void)events.emit(kModuleInstallProgressEvent, to_json(progress));
}

}  // namespace kinst::codex
