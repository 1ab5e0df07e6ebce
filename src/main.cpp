// The installer's entry: the runtime guarantee first, then the window.
#include <iostream>

#include "commands/registry.h"
#include "platform/env.h"
#include "platform/processes.h"
#include "platform/system_library.h"
#include "shell/carried_installer.h"
#include "shell/run.h"
#include "shell/webview.h"
#include "shell/webview2_guarantee.h"

const kinst::shell::AssetSet& kinst_asset_set_page();

int main() {
  // No DLL from the folder the installer was started from (Downloads).
  kinst::os::limit_library_search_to_system_folder();
  // The environment the installer's own children receive, taken before the
  // web view adds what only its browser process needs; no other thread
  // exists yet.
  kinst::process_env();
  kinst::shell::prepare_process_for_web_view();
  kinst::RealRuntimeGuaranteeSystem system(kinst::shell::runtime_version, kinst::shell::show_error_box,
                                           kinst::carried_webview2_installer());
  if (!kinst::ensure_webview2_runtime(system)) return 0;
  int code = kinst::run_shell(
      kinst::shell::webview_host(), [] { return kinst::build_app_context(kinst_asset_set_page()); },
      kinst::invoke_handler, kinst::exit_on_window_destroyed, std::cerr);
  kinst::os::exit_process_now(code);
}
