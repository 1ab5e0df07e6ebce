// One Hermes installation from the wizard's request to the result record:
// the request check, the decision whether to install over a Hermes already
// there (against the published version), the eleven stages (uv from the
// executable, then the official install script's ten), the check of the
// installed Hermes command, and the backup and merge of config.yaml.  Every
// step is reported as a progress event; the first failure ends the run.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/app.h"
#include "install_types.h"
#include "installer/hermes/hermes_host.h"
#include "platform/env.h"
#include "support/http_client.h"

namespace kinst {

// What a Hermes installation uses of the machine and the network.  The
// environment serves the lookup of the Hermes command (the local
// application-data folder and PATH); the transport the request for the
// published version, whose address is the host's endpoints'.
struct HermesInstallSetting {
  HermesHost host;
  const Env& env;
  http::TransportSettings transport;
};

// The installation proper.  A failure of a stage has been reported on that
// stage's task id already; every other failure has not been reported yet.
std::expected<HermesInstallResult, InstallError> run_hermes_install(const HermesInstallSetting& setting,
                                                                    AppHandle& app,
                                                                    const HermesInstallRequest& request);

// The command: run_hermes_install, and for a failure no stage has reported
// the closing event ("install", "failed", its message).
std::expected<HermesInstallResult, InstallError> install_hermes_with(const HermesInstallSetting& setting,
                                                                     AppHandle& app,
                                                                     const HermesInstallRequest& request);

}  // namespace kinst
