#include "commands/codex_desktop.h"

#include "installer/codex/progress.h"
#include "installer/codex_desktop/detection.h"
#include "installer/codex_desktop/launch.h"
#include "installer/codex_desktop/store_install.h"
#include "platform/env.h"

namespace kinst {

namespace {

// The installation, null when not installed, or the probe's error object.
CommandOutcome detect_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app) {
  constexpr std::string_view task = "desktop-detect";
  codex::emit_module_progress(app, task, "running", "Detecting the Codex desktop AppX package.");
  auto probe = desktop::detect_codex_desktop_package(host);
  if (!probe) {
    codex::emit_module_progress(app, task, "failed", "Codex desktop AppX detection failed.");
    return std::unexpected(to_json(probe.error()));
  }
  if (!*probe) {
    codex::emit_module_progress(app, task, "success", "Codex desktop AppX package is not installed.");
    return Json(nullptr);
  }
  codex::emit_module_progress(app, task, "success", "Codex desktop AppX package was detected.");
  return desktop::to_json(**probe);
}

// Always a CodexDesktopResult, never a rejection.
CommandOutcome install_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app) {
  return to_json(desktop::install_codex_desktop_flow(host, app));
}

// Null once Explorer was handed the application, else the launch error.
CommandOutcome launch_codex_desktop_with(const desktop::DesktopHost& host, AppHandle& app) {
  auto launched = desktop::launch_codex_desktop_flow(host, app);
  if (!launched) return std::unexpected(to_json(launched.error()));
  return Json(nullptr);
}

}  // namespace

CommandOutcome detect_codex_desktop(AppHandle& app, const Json&, const CommandSettings&) {
  return detect_codex_desktop_with(desktop::make_desktop_host(process_env()), app);
}

CommandOutcome install_codex_desktop(AppHandle& app, const Json&, const CommandSettings&) {
  return install_codex_desktop_with(desktop::make_desktop_host(process_env()), app);
}

CommandOutcome launch_codex_desktop(AppHandle& app, const Json&, const CommandSettings&) {
  return launch_codex_desktop_with(desktop::make_desktop_host(process_env()), app);
}

}  // namespace kinst
