// Two decisions the product installers share: whether a Node.js is new
// enough, and whether to install a package over a version already there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install_types.h"
#include "process/runner.h"

namespace kinst {

inline constexpr std::string_view kNodeTooOldMessage = "Node.js 版本低于 22.19.0，请先升级 Node.js。";

// 22.19 or later.
bool node_version_supported(std::string_view text);

// NODE_VERSION_TOO_OLD unless the run of `node --version` succeeded and
// answered a supported version.
std::optional<InstallError> check_node_version(const CommandOutput& version_run);

std::optional<std::string> normalize_version(std::string_view text);

// How the first version stands to the second.
enum class VersionComparison { Equal, Older, Newer, Unknown };

VersionComparison compare_versions(std::string_view a, std::string_view b);

// Proceed (nothing), or VERSION_CHECK_UNAVAILABLE / VERSION_CONFLICT.
std::optional<InstallError> check_version_overwrite(std::string_view name, std::string_view installed,
                                                    std::optional<std::string_view> package, bool allow_overwrite);

}  // namespace kinst
