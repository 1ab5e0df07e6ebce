// What a Hermes installation takes besides its install context: the uv it
// places and the time limits of the install script's runs.  Both default to
// the product's own; tests shorten the limits or hand in another uv.
#pragma once

#include <chrono>

#include "platform/payload.h"

namespace kinst::hermes {

struct HermesTimeLimits {
  // The install script's stages: fetching the source tree, the optional
  // system tools, and every other stage (the mirror reruns included).
  std::chrono::seconds repository_stage{300};
  std::chrono::seconds system_packages_stage{180};
  std::chrono::seconds other_stage{900};
  // The download fallback's script gives its download 300 s; the run as a
  // whole gets more, so a slow download that succeeds is not ended in the
  // middle of moving the new tree into place (which would skip the restore).
  std::chrono::seconds repository_fallback{420};
  // Each Git run of the repository check.
  std::chrono::seconds git_check{30};
};

struct HermesOptions {
  // The uv.exe the executable carries.
  Payload carried_uv = kinst::carried_uv();
  HermesTimeLimits limits{};
};

}  // namespace kinst::hermes
