// Command bodies of the Kestrune agent's result-page actions.
#include "commands/kestrune.h"

#include "installer/config/gateway_token.h"
#include "installer/config/kestrune_config.h"
#include "installer/kestrune/config_access.h"
#include "installer/kestrune/install.h"
#include "installer/stages.h"
#include "support/http_client.h"

namespace kinst {

CommandOutcome install_kestrune(AppHandle& app, const Json& args) {
  auto value = argument(args, "install_kestrune", "request");
  if (!value) return std::unexpected(value.error());
  auto request = read_install_request<KestruneInstallRequest>(**value);
  if (!request) return std::unexpected(invalid_argument("install_kestrune", "request", request.error()));
  const Env& env = process_env();
  const InstallContext ctx = make_install_context(app, env, default_endpoints(), http::default_transport());
  kestrune::KestruneInstallState state;
  state.request = std::move(*request);
  state.gateway.env = env;
  state.gateway.config = kestrune::kestrune_config_access();
  state.gateway.ports = kestrune::default_gateway_ports();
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

CommandOutcome get_kestrune_dashboard_url(AppHandle&, const Json&) {
  return get_kestrune_dashboard_url_with(process_env());
}

}  // namespace kinst
