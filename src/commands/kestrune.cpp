// Command bodies of the Kestrune agent's result-page actions.
#include "commands/kestrune.h"

#include "installer/config/gateway_token.h"
#include "installer/config/kestrune_config.h"
#include "installer/kestrune/config_access.h"
#include "installer/kestrune/install.h"
#include "installer/stages.h"
#include "support/http_client.h"
#include "platform/folders.h"

namespace kinst {

CommandOutcome install_kestrune(AppHandle& app, const Json& args, const CommandSettings& settings) {
  auto request = read_request_argument<KestruneInstallRequest>(args, "install_kestrune");
  if (!request) return std::unexpected(request.error());
  const Env& env = process_env();
  const InstallContext ctx = make_install_context(app, env, settings.endpoints, settings.transport);
  kestrune::KestruneInstallState state;
  state.request = std::move(*request);
  state.gateway.env = env;
  state.gateway.config = kestrune::kestrune_config_access();
  state.gateway.ports = settings.gateway_ports;
  auto result = kestrune::run_kestrune_install(ctx, state);
  if (!result) return std::unexpected(to_json(result.error()));
  return to_json(*result);
}

CommandOutcome get_kestrune_dashboard_url_with(const Env& env) {
  auto home = resolve_home_dir(env);
  if (!home) return std::unexpected(to_json(home.error()));
  auto url = resolve_dashboard_url(kestrune_config_path(*home));
  if (!url) return std::unexpected(to_json(url.error()));
  return Json(std::move(*url));
}

CommandOutcome get_kestrune_dashboard_url(AppHandle&, const Json&, const CommandSettings&) {
  return get_kestrune_dashboard_url_with(process_env());
}

}  // namespace kinst
