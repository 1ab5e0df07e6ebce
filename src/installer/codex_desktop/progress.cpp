/*
 * Packs the task, status and message under module "codex" into one progress record, sends its JSON
 * as an event and discards the send's result.
 */
#include "installer/codex_desktop/progress.h"

#include <string>

#include "install_types.h"

namespace kinst {

void emit_module_progress(AppHandle& app, std::string_view taskId, std::string_view status,
                          std::string_view message) {
  const ModuleInstallProgress progress{"codex", std::string(taskId), std::string(status), std::string(message)};
  (void)emit_event(app, "module-install-progress", to_json(progress));
}

}  // namespace kinst
