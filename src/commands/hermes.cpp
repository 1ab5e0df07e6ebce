// Command bodies of the Hermes Agent.
#include "commands/hermes.h"

#include "installer/hermes/install.h"
#include "installer/hermes/launcher.h"

namespace kinst {

CommandOutcome install_hermes(AppHandle& app, const Json& args, const CommandSettings& settings) {
  constexpr std::string_view kName = "install_hermes";
  // A missing or malformed request rejects with the argument text before any context is built, so
  // nothing is installed.
  auto request = read_request_argument<HermesInstallRequest>(args, kName);
  if (!request) return std::unexpected(request.error());
  const InstallContext ctx =
      make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
  auto result = hermes::install(ctx, *request);
  // An install failure rejects with the whole error record, not just its message.
  if (!result) return std::unexpected(to_json(result.error()));
  return to_json(*result);
}

// Ignores its arguments and answers null as soon as hermes::launch returns success; it does not
// wait for Hermes to end.
CommandOutcome launch_hermes(AppHandle& app, const Json&, const CommandSettings& settings) {
  const InstallContext ctx =
      make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
  if (auto opened = hermes::launch(ctx); !opened) return std::unexpected(to_json(opened.error()));
  return Json(nullptr);
}

}  // namespace kinst
