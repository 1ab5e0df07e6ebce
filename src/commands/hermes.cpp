// Command bodies of the Hermes Agent.
#include "commands/hermes.h"

#include "installer/endpoints.h"
#include "installer/hermes/install.h"
#include "installer/hermes/launcher.h"

namespace kinst {

CommandOutcome install_hermes(AppHandle& app, const Json& args, const CommandSettings& settings) {
  constexpr std::string_view kName = "install_hermes";
  auto request = read_request_argument<HermesInstallRequest>(args, kName);
  if (!request) return std::unexpected(request.error());
  const InstallContext ctx = make_install_context(app, process_env(), settings.endpoints, settings.transport);
  auto result = install_hermes_on(ctx, *request);
  if (!result) return std::unexpected(to_json(result.error()));
  return to_json(*result);
}

namespace {

// The command against a given environment.
CommandOutcome launch_hermes_with(const Env& env) {
  if (auto opened = open_hermes_terminal(env); !opened) return std::unexpected(to_json(opened.error()));
  return Json(nullptr);
}

}  // namespace

CommandOutcome launch_hermes(AppHandle&, const Json&, const CommandSettings&) { return launch_hermes_with(process_env()); }

}  // namespace kinst
