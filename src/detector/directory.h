// The directory probe: does one of the two well-known folders exist, can its
// metadata be read, and does it look writable.  It only reads metadata.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "detector/types.h"

namespace kinst::detector {

// The two folders and the home text, as found at the start of a call.  A
// folder is absent when its path cannot be determined.
struct DirectoryTargets {
  std::optional<std::filesystem::path> user_config_root;
  std::optional<std::filesystem::path> executable_parent;
  // "USERPROFILE", else "HOME"; absent when neither is set.
  std::optional<std::string> home_text;
};

DirectoryProbeResult probe_directory(DirectoryTargetId id, const DirectoryTargets& targets);

}  // namespace kinst::detector
