// The result page's "restart the gateway": makes sure the agent's gateway
// runs on its configured port, starting it when the port is free.  It never
// stops, restarts or ends a running program, whatever its name.
#pragma once

#include <expected>
#include <string_view>

#include "install_types.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"

namespace kinst::kestrune {

inline constexpr std::string_view kGatewayPortTakenMessage =
    "Kestrune 当前端口被其他程序占用，请重新检测后重试。安装器不会结束其他程序。";

// Nothing when the gateway runs on its port at the end, else the error.
std::expected<void, InstallError> restart(const InstallContext& ctx, const KestruneOptions& options = {});

}  // namespace kinst::kestrune
