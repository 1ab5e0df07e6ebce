// The command body of the gateway restart: the settings' environment and
// port range handed to the installer's restart.
#include "commands/kestrune_restart.h"

#include "installer/kestrune/restart.h"
#include "installer/stages.h"

namespace kinst {

CommandOutcome restart_kestrune(AppHandle& app, const Json&, const CommandSettings& settings) {
  const InstallContext ctx =
      make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
  auto restarted = kestrune::restart(ctx, {.ports = settings.gateway_ports});
  if (!restarted) return std::unexpected(to_json(restarted.error()));
  return Json(nullptr);
}

}  // namespace kinst
