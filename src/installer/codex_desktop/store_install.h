// Installs Codex Desktop from the Microsoft Store through winget when it is
// missing, and says what happened as a result the page can show: installed,
// the user has to finish in the Store (with its address), or failed.  The
// flow never fails as an operation; every outcome is a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app.h"
#include "install_types.h"
#include "installer/codex_desktop/desktop_host.h"
#include "installer/codex_desktop/detection.h"

namespace kinst::desktop {

inline constexpr std::string_view kCodexStoreProductId = "9PLM9XGG6VKS";
inline constexpr std::string_view kCodexStoreUri = "ms-windows-store://pdp/?productid=9PLM9XGG6VKS";

// A package that can be started gives the status; one without a usable
// launch id is a failed result that still names the package.
CodexDesktopResult installed_desktop_result(const CodexDesktopInstallation& installation, CodexDesktopStatus status);

// The user finishes in the Store: its address, the code and the message.
CodexDesktopResult store_action_result(InstallErrorCode code, std::string_view message);

// Failed, naming the package when one was found.
CodexDesktopResult failed_desktop_result(InstallErrorCode code, std::string_view message,
                                         const CodexDesktopInstallation* installation = nullptr);

// What the classification looks at: winget's output, or nothing when the
// command was not run to its end (not started, timed out, unreadable).
using StoreStepOutcome = std::optional<CommandOutput>;

// winget's standard output, a line feed and its standard error, with A to Z
// turned into a to z.
std::string store_output_text(const CommandOutput& output);
bool is_store_source_unavailable(const CommandOutput& output);
bool requires_store_user_action(const CommandOutput& output);

// The result after the Store step: a package found now wins over whatever
// winget did; then a run not finished, a source marker, a user-action
// marker, exit code 0, any other exit code.
CodexDesktopResult classify_store_outcome(const StoreStepOutcome& outcome,
                                          const std::optional<CodexDesktopInstallation>& installation);

// install --id 9PLM9XGG6VKS --source msstore, agreements accepted.
std::vector<std::string> winget_install_arguments();

// Detect; stop when installed; find winget; install from the Store; detect
// again; classify.  Each step sends its "desktop-*" events.
CodexDesktopResult install_codex_desktop_flow(const DesktopHost& host, AppHandle& app);

}  // namespace kinst::desktop
