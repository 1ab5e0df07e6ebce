// Start-up after the runtime guarantee: the context, the shell, the loop.
#pragma once

#include <functional>
#include <ostream>

#include "shell/webview.h"

namespace kinst {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr int kExitStartFailure = 101;

// The fixed configuration with the page assets; throws when the carried
// assets are unusable (the build is broken).
shell::AppContext build_app_context(const shell::AssetSet& assets);

// Builds the context on a thread with an 8 MiB stack, builds the shell with
// the handler and runs its event loop.  Returns only on a start failure,
// with its exit code, after one line on `err` (or, from a test host whose
// loop returns, 0).  Destroying the window calls `on_destroyed`.
int run_shell(shell::WebviewHost& host, const std::function<shell::AppContext()>& make_context,
              shell::CommandHandler handler, std::function<void()> on_destroyed, std::ostream& err,
              shell::HostHooks hooks = {});

// The window-event listener: the window is gone, so is the installer.
[[noreturn]] void exit_on_window_destroyed();

}  // namespace kinst
