// Command bodies of the Kestrune agent's installation and result-page
// actions: read the arguments, call the installer, answer in JSON.
#include "commands/kestrune.h"

#include "installer/kestrune/gateway_token.h"
#include "installer/kestrune/install.h"
#include "installer/stages.h"

namespace kinst {

CommandOutcome install_kestrune(AppHandle& app, const Json& args, const CommandSettings& settings) {
  // The request is read before the context is made, so a bad request rejects without sending
  // events or installing anything.
  auto request = read_request_argument<KestruneInstallRequest>(args, "install_kestrune");
  if (!request) return std::unexpected(request.error());
  const InstallContext ctx =
      make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
  // The options set only the port range taken from the settings; every other option keeps its
  // default.
  auto result = kestrune::install(ctx, *request, {.ports = settings.gateway_ports});
  if (!result) return std::unexpected(to_json(result.error()));
  return to_json(*result);
}

CommandOutcome get_kestrune_dashboard_url(AppHandle& app, const Json&, const CommandSettings& settings) {
  const InstallContext ctx =
      make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
  // Unlike install_kestrune, this command reads no argument.
  auto url = kestrune::dashboard_url(ctx);
  if (!url) return std::unexpected(to_json(url.error()));
  // The address is answered as a plain JSON string, not inside a record.
  return Json(std::move(*url));
}

}  // namespace kinst
