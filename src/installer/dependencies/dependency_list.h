// The dependency ids a repair may ask for and the order in which they run.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "install_types.h"

namespace kinst::deps {

// Exactly "node" or "git"; repeats dropped, first appearance kept.  An
// unknown id anywhere, or an empty list, is refused before anything runs.
std::expected<std::vector<std::string>, InstallError> normalize_dependency_list(const std::vector<std::string>& ids);

}  // namespace kinst::deps
