// The Kestrune agent's installation for the current user: the request check,
// then eight stages in a fixed order (the machine, the npm package, its
// version, the configuration's backup and merge, the gateway's start-up entry
// and start, and the wait for its port), or an early answer when the agent's
// own gateway already runs a version that needs no installing.
#pragma once

#include <expected>
#include <string_view>

#include "install_types.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"

namespace kinst::kestrune {

inline constexpr std::string_view kUnsupportedModuleMessage = "当前阶段仅支持 Kestrune 实际安装。";
inline constexpr std::string_view kIncompleteRequestMessage = "Kestrune 安装参数不完整。";
inline constexpr std::string_view kNoStartupEntryPrefix = "Windows 用户启动项不可用，Gateway 也无法启动：";

// Runs the request check and the stages.  A failure comes back after the
// closing "install" event has gone out.
std::expected<KestruneInstallResult, InstallError> install(const InstallContext& ctx,
                                                           const KestruneInstallRequest& request,
                                                           const KestruneOptions& options = {});

}  // namespace kinst::kestrune
