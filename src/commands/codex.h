// The install_codex command: Codex Desktop's installation flow first, to its
// end, then the Codex CLI's flow; the answer joins both outcomes, or is the
// CLI flow's error with the desktop outcome dropped.
#pragma once

#include "commands/registry.h"
#include "install_types.h"
#include "installer/codex/cli_install.h"
#include "installer/stages.h"

namespace kinst {

// The answer: the CLI flow's four fields and the desktop flow's result.
CodexInstallResult build_codex_install_result(codex::CodexCliResult cli, CodexDesktopResult desktop);

// Both flows over the given context (the desktop flow on its runner and
// locator) and the installer's own environment.
CommandOutcome install_codex_with(const InstallContext& ctx, Env& own_env, const CodexInstallRequest& request,
                                  const codex::CodexCliLimits& limits = {});

// The registry's body: reads `request`, then runs both flows with the
// product's environment, addresses and limits.
CommandOutcome install_codex(AppHandle& app, const Json& args);

}  // namespace kinst
