#include "commands/environment_dependencies.h"

#include "installer/dependencies/dependency_list.h"
#include "installer/dependencies/git_install.h"
#include "installer/dependencies/node_runtime.h"

namespace kinst {
namespace {

std::expected<deps::NodeEnvironmentInstallResult, InstallError> install_one(const deps::DependencyHost& host,
                                                                             const std::string& id) {
  return id == "node" ? deps::install_node_runtime(host) : deps::install_git(host);
}

CommandOutcome single(const deps::DependencyHost& host, const std::string& id) {
  auto report = install_one(host, id);
  if (!report) return std::unexpected(Json(report.error().message));
  return deps::to_json(*report);
}

}  // namespace

CommandOutcome install_environment_dependencies_with(const deps::DependencyHost& host,
                                                     const std::vector<std::string>& ids) {
  auto list = deps::normalize_dependency_list(ids);
  if (!list) return std::unexpected(Json(list.error().message));
  Json reports = Json::array();
  // One after another; the first failure ends the command and what earlier
  // steps installed stays in place.
  for (const auto& id : *list) {
    auto report = install_one(host, id);
    if (!report) return std::unexpected(Json(report.error().message));
    reports.push_back(deps::to_json(*report));
  }
  return reports;
}

CommandOutcome install_node_dependency_with(const deps::DependencyHost& host) { return single(host, "node"); }

CommandOutcome install_git_dependency_with(const deps::DependencyHost& host) { return single(host, "git"); }

}  // namespace kinst
