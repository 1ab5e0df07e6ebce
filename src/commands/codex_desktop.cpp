// The three Codex Desktop command bodies over the settings' context.
#include "commands/codex_desktop.h"

#include "installer/codex_desktop/detection.h"
#include "installer/codex_desktop/install.h"
#include "installer/codex_desktop/launch.h"
#include "installer/stages.h"

namespace kinst {

namespace {

InstallContext desktop_context(AppHandle& app, const CommandSettings& settings) {
  return make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
}

}  // namespace

// The installation, null when not installed, or the probe's error object.
CommandOutcome detect_codex_desktop(AppHandle& app, const Json&, const CommandSettings& settings) {
  auto probe = codex_desktop::detect(desktop_context(app, settings));
  if (!probe) return std::unexpected(to_json(probe.error()));
  if (!*probe) return Json(nullptr);
  return codex_desktop::to_json(**probe);
}

// Always a CodexDesktopResult, never a rejection.
CommandOutcome install_codex_desktop(AppHandle& app, const Json&, const CommandSettings& settings) {
  return to_json(codex_desktop::install(desktop_context(app, settings)));
}

// Null once Explorer was handed the application, else the launch error.
CommandOutcome launch_codex_desktop(AppHandle& app, const Json&, const CommandSettings& settings) {
  auto launched = codex_desktop::launch(desktop_context(app, settings));
  if (!launched) return std::unexpected(to_json(launched.error()));
  return Json(nullptr);
}

}  // namespace kinst
