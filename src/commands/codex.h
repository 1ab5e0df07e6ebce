// The install_codex command: Codex Desktop's installation flow first, to its
// end, then the Codex CLI's flow; the answer joins both outcomes, or is the
// CLI flow's error with the desktop outcome dropped.
#pragma once

#include "commands/registry.h"
#include "install_types.h"

namespace kinst {

// The registry's body: reads `request`, then runs both flows with the
// settings' environment, addresses and transport.
CommandOutcome install_codex(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
