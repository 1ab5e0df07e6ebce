/*
 * Checks a requested dependency list and installs each entry in turn, stopping at the first error.
 * install always runs normalize_dependency_list first, so install_node and install_git only ever
 * see ids that passed it.
 */
#include "installer/dependencies/install.h"

#include <algorithm>

namespace kinst::dependencies {

std::expected<std::vector<std::string>, InstallError> normalize_dependency_list(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    // Any other id fails the whole list at once, even after valid ids, and nothing has been
    // installed yet.
    if (id != "node" && id != "git") {
      return std::unexpected(
          make_install_error(InstallErrorCode::DependencyInstallFailed, "检测到未知的环境依赖，请重新检测环境。"));
    }
    // A linear search keeps first-appearance order: ["git","node","git"] becomes ["git","node"].
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  // Only an empty input can end up here, since every accepted id adds at least one entry.
  if (out.empty()) {
    return std::unexpected(make_install_error(InstallErrorCode::DependencyInstallFailed, "没有需要自动修复的环境依赖。"));
  }
  return out;
}

std::expected<std::vector<NodeEnvironmentInstallResult>, InstallError> install(const InstallContext& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const InstallOptions& options) {
  auto list = normalize_dependency_list(ids);
  if (!list) return std::unexpected(list.error());
  std::vector<NodeEnvironmentInstallResult> reports;
  for (const auto& id : *list) {
    // Anything other than "node" is "git"; normalization allows nothing else.
    auto report = id == "node" ? install_node(ctx, options) : install_git(ctx, options);
    if (!report) return std::unexpected(report.error());
    reports.push_back(std::move(*report));
  }
  return reports;
}

}  // namespace kinst::dependencies
