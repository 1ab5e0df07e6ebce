/*
 * Checks a repair's dependency ids in one pass: it stops at the first unknown id, drops repeats
 * and refuses a list that ends up empty.
 */
#include "installer/dependencies/dependency_list.h"

#include <algorithm>

namespace kinst::deps {

std::expected<std::vector<std::string>, InstallError> normalize_dependency_list(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    if (id != "node" && id != "git") {
      return std::unexpected(
          make_install_error(InstallErrorCode::DependencyInstallFailed, "检测到未知的环境依赖，请重新检测环境。"));
    }
    // The linear search keeps first-appearance order, so {git, node, git} becomes {git, node}.
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  if (out.empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::DependencyInstallFailed, "没有需要自动修复的环境依赖。"));
  }
  return out;
}

}  // namespace kinst::deps
