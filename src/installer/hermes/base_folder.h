// The folder under which the Hermes installer keeps everything it writes:
// uv, the source tree, config.yaml and the launcher script.  It is the local
// application-data folder, found the Windows way (HOME plays no part).
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "install_types.h"
#include "platform/env.h"

namespace kinst::hermes {

inline constexpr std::string_view kHermesBaseFolderMissingMessage = "无法确定 Hermes 配置目录。";

// LOCALAPPDATA as it is; else USERPROFILE\AppData\Local; neither set gives
// CONFIG_WRITE_FAILED.
std::expected<std::filesystem::path, InstallError> resolve_local_app_data(const Env& env);

// <base>\hermes
std::filesystem::path hermes_folder(const std::filesystem::path& base);

}  // namespace kinst::hermes
