// Command bodies of the Kestrune agent's result-page actions.
#include "commands/kestrune.h"

#include "installer/config/gateway_token.h"
#include "installer/config/kestrune_config.h"
#include "installer/kestrune/config_access.h"
#include "installer/kestrune/install.h"

namespace kinst {

CommandOutcome install_kestrune(AppHandle& app, const Json& args) {
  auto value = argument(args, "install_kestrune", "request");
  if (!value) return std::unexpected(value.error());
  auto request = read_install_request<KestruneInstallRequest>(**value);
  if (!request) return std::unexpected(invalid_argument("install_kestrune", "request", request.error()));
  kestrune::KestruneContext context;
  context.env = process_env();
  context.config = kestrune::kestrune_config_access();
  context.ports = kestrune::default_gateway_ports();
  auto result = kestrune::run_kestrune_install(*request, app, context, default_endpoints());
  if (!result) {
    kestrune::report_install_failure(app, result.error());
    return std::unexpected(to_json(result.error()));
  }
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
