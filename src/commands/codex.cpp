// The install_codex command body.
#include "commands/codex.h"

#include "installer/codex/install.h"
#include "installer/codex_desktop/install.h"
#include "installer/stages.h"

namespace kinst {

namespace {

// The answer: the CLI flow's four fields and the desktop flow's result.
CodexInstallResult build_codex_install_result(codex::CodexCliResult cli, CodexDesktopResult desktop) {
  return CodexInstallResult{std::move(cli.version), std::move(cli.configPath), std::move(cli.backupPath),
                            cli.compatibility, std::move(desktop)};
}

}  // namespace

CommandOutcome install_codex(AppHandle& app, const Json& args, const CommandSettings& settings) {
  constexpr std::string_view command = "install_codex";
  auto request = read_request_argument<CodexInstallRequest>(args, command);
  if (!request) return std::unexpected(request.error());
  Env& env = settings.env;
  const InstallContext ctx = make_install_context(app, env, settings.endpoints, settings.transport, settings.secrets);
  // The desktop flow never fails; its outcome waits for the CLI's.
  CodexDesktopResult desktop = codex_desktop::install(ctx);
  // The stored API key goes into the same environment the context reads.
  auto cli = codex::install(ctx, *request, env);
  if (!cli) return std::unexpected(to_json(cli.error()));
  return to_json(build_codex_install_result(std::move(*cli), std::move(desktop)));
}

}  // namespace kinst
