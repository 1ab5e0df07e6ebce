// How long the Codex Desktop steps wait for the programs they run.  Handed to
// each entry point as its options: the product uses the defaults, tests
// shorten them where a stand-in hangs.
#pragma once

#include <chrono>

namespace kinst::codex_desktop {

struct DesktopLimits {
  // The AppX probe in PowerShell.
  std::chrono::milliseconds probe{std::chrono::seconds(30)};
  // winget's Store installation, which may download the whole application.
  std::chrono::milliseconds winget{std::chrono::seconds(180)};
  // Explorer handing the application id to the shell.
  std::chrono::milliseconds launch{std::chrono::seconds(30)};
};

}  // namespace kinst::codex_desktop
