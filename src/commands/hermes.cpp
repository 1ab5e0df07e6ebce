// Command bodies of the Hermes Agent.
#include "commands/hermes.h"

#include "installer/endpoints.h"
#include "installer/hermes/install.h"
#include "installer/hermes/launcher.h"

namespace kinst {

CommandOutcome install_hermes(AppHandle& app, const Json& args) {
  constexpr std::string_view kName = "install_hermes";
  auto value = argument(args, kName, "request");
  if (!value) return std::unexpected(value.error());
  auto request = read_install_request<HermesInstallRequest>(**value);
  if (!request) return std::unexpected(invalid_argument(kName, "request", request.error()));
  const InstallContext ctx = make_install_context(app, process_env(), default_endpoints(), http::default_transport());
  auto result = install_hermes_on(ctx, *request);
  if (!result) return std::unexpected(to_json(result.error()));
  return to_json(*result);
}

CommandOutcome launch_hermes_with(const Env& env) {
  if (auto opened = open_hermes_terminal(env); !opened) return std::unexpected(to_json(opened.error()));
  return Json(nullptr);
}

CommandOutcome launch_hermes(AppHandle&, const Json&) { return launch_hermes_with(process_env()); }

}  // namespace kinst
