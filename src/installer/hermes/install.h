// One Hermes installation from the wizard's request to the result record:
// the request check, the decision whether to install over a Hermes already
// there (against the published version), the eleven stages (uv from the
// executable, then the official install script's ten), the check of the
// installed Hermes command, and the backup and merge of config.yaml.  Every
// step is reported as a progress event; the first failure ends the run.
#pragma once

#include <expected>

#include "install_types.h"
#include "installer/hermes/options.h"
#include "installer/stages.h"

namespace kinst::hermes {

// Runs the installation on the context.  A failure has been told to the page
// when this returns: a stage's on that stage's task id, any other as
// ("install", "failed", its message).
std::expected<HermesInstallResult, InstallError> install(const InstallContext& ctx, const HermesInstallRequest& request,
                                                         const HermesOptions& options = {});

}  // namespace kinst::hermes
