// The result page's "restart the gateway" command: makes sure the agent's
// gateway runs on its configured port, starting it when the port is free.
// It never stops, restarts or ends a running program, whatever its name.
#pragma once

#include <expected>

#include "commands/app.h"
#include "commands/registry.h"
#include "install_types.h"
#include "installer/kestrune/context.h"

namespace kinst {

inline constexpr std::string_view kGatewayPortTakenMessage =
    "Kestrune 当前端口被其他程序占用，请重新检测后重试。安装器不会结束其他程序。";

std::expected<void, InstallError> restart_kestrune_gateway(const kestrune::KestruneContext& context);

// The registry's body: null when the gateway runs on its port at the end,
// else the error record.
CommandOutcome restart_kestrune(AppHandle& app, const Json& args, const CommandSettings& settings);

}  // namespace kinst
