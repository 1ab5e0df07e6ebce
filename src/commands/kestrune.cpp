// Command bodies of the Kestrune agent's result-page actions.
#include "commands/kestrune.h"

#include "installer/config/gateway_token.h"
#include "installer/config/kestrune_config.h"

namespace kinst {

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
