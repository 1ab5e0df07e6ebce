// Installs Codex Desktop from the Microsoft Store through winget when it is
// missing, and says what happened as a result the page can show: installed,
// the user has to finish in the Store (with its address), or failed.  The
// flow never fails as an operation; every outcome is a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/codex_desktop/detection.h"
#include "installer/codex_desktop/limits.h"
#include "installer/stages.h"

namespace kinst::codex_desktop {

inline constexpr std::string_view kCodexStoreProductId = "9PLM9XGG6VKS";
inline constexpr std::string_view kCodexStoreUri = "ms-windows-store://pdp/?productid=9PLM9XGG6VKS";

// What the classification looks at: winget's output, or nothing when the
// command was not run to its end (not started, timed out, unreadable).
using StoreStepOutcome = std::optional<CommandOutput>;

// Detect; stop when installed; find winget; install from the Store; detect
// again; classify.  Each step sends its "desktop-*" events.
CodexDesktopResult install(const InstallContext& ctx, const DesktopLimits& limits = {});

}  // namespace kinst::codex_desktop
