// Starts Codex Desktop: Explorer is handed "shell:AppsFolder\" and the
// application user model id of a fresh detection.  The id comes from outside
// (the package's manifest), so only a strict form of it is ever passed on.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/codex_desktop/limits.h"
#include "installer/stages.h"

namespace kinst::codex_desktop {

inline constexpr std::string_view kLaunchFailedMessage = "无法启动 Codex 桌面端。";

// "explorer.exe" and its one argument, or an empty list when the id is not
// a Codex package family name ("OpenAI.Codex_" and letters, digits, "-",
// "." or "_"), one "!" and a non-empty application id of the same
// characters.
std::vector<std::string> appx_launch_command(std::string_view id);

// Every failure of a launch, whatever its cause.
InstallError launch_error();

// Detects the package, validates its id and runs Explorer with it, sending
// the "desktop-launch" events.  Waits for Explorer only, not for the
// application; an exit code other than 0 counts as a failed launch.
std::expected<void, InstallError> launch(const InstallContext& ctx, const DesktopLimits& limits = {});

}  // namespace kinst::codex_desktop
