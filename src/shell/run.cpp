/*
 * Starts the window program: it builds the application context on a thread with an 8 MiB stack and
 * reports any failure there as one line and exit code 101. It then builds the host with the
 * handler and runs its event loop.
 */
#include "shell/run.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/processes.h"
#include "platform/threads.h"

namespace kinst {

shell::AppContext build_app_context(const shell::AssetSet& assets) {
  if (!shell::asset_set_complete(assets)) throw std::runtime_error("the carried page assets are incomplete");
  return shell::AppContext{shell::WindowConfig{}, assets};
}

int run_shell(shell::WebviewHost& host, const std::function<shell::AppContext()>& make_context,
              shell::CommandHandler handler, std::function<void()> on_destroyed, std::ostream& err,
              shell::HostHooks hooks) {
  std::optional<shell::AppContext> context;
  std::string failure;
  bool failed = false;
  // Exceptions are caught inside the thread so none escapes it; one that is not a std::exception
  // leaves failure empty, and the message then has no colon.
  bool started = os::run_on_thread_with_stack(kContextThreadStack, [&] {
    try {
      context = make_context();
    } catch (const std::exception& ex) {
      failed = true;
      failure = ex.what();
    } catch (...) {
      failed = true;
    }
  });
  if (!started) {
    err << "unable to create thread with 8MiB stack\n";
    return kExitStartFailure;
  }
  if (failed || !context) {
    err << "the generated application context failed during creation" << (failure.empty() ? "" : ": ") << failure
        << '\n';
    return kExitStartFailure;
  }
  auto built = host.build(std::move(*context), std::move(handler), std::move(on_destroyed), std::move(hooks));
  if (!built) {
    err << "error while running the installer application: " << built.error() << '\n';
    return kExitStartFailure;
  }
  // Returns only if the host's loop returns, as a test host's may; the result is then 0.
  host.run_event_loop();
  return 0;
}

void exit_on_window_destroyed() { os::exit_process_now(0); }

}  // namespace kinst
