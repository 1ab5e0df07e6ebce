// The install_codex command body.
#include "commands/codex.h"

#include "installer/codex_desktop/desktop_host.h"
#include "installer/codex_desktop/store_install.h"
#include "installer/endpoints.h"
#include "platform/env.h"
#include "support/http_client.h"

namespace kinst {

namespace {

// The answer: the CLI flow's four fields and the desktop flow's result.
CodexInstallResult build_codex_install_result(codex::CodexCliResult cli, CodexDesktopResult desktop) {
  return CodexInstallResult{std::move(cli.version), std::move(cli.configPath), std::move(cli.backupPath),
                            cli.compatibility, std::move(desktop)};
}

// Both flows over the given context (the desktop flow on its runner and
// locator) and the installer's own environment.
CommandOutcome install_codex_with(const InstallContext& ctx, Env& own_env, const CodexInstallRequest& request,
                                  const codex::CodexCliLimits& limits = {}) {
  // The desktop flow never fails; its outcome waits for the CLI's.
  const desktop::DesktopHost desktop{ctx.run_program, ctx.locate_tool, {}};
  CodexDesktopResult desktop_result = desktop::install_codex_desktop_flow(desktop, ctx.events);
  auto cli = codex::install_codex_cli(ctx, request, own_env, limits);
  if (!cli) return std::unexpected(to_json(cli.error()));
  return to_json(build_codex_install_result(std::move(*cli), std::move(desktop_result)));
}

}  // namespace

CommandOutcome install_codex(AppHandle& app, const Json& args, const CommandSettings& settings) {
  constexpr std::string_view command = "install_codex";
  auto request = read_request_argument<CodexInstallRequest>(args, command);
  if (!request) return std::unexpected(request.error());
  Env& env = process_env();
  return install_codex_with(make_install_context(app, env, settings.endpoints, settings.transport), env,
                            *request);
}

}  // namespace kinst
