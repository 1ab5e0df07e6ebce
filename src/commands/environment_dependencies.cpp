#include "commands/environment_dependencies.h"

#include "installer/dependencies/default_host.h"
#include "installer/dependencies/dependency_list.h"
#include "installer/dependencies/git_install.h"
#include "installer/dependencies/node_runtime.h"
#include "process/tool_locator.h"
#include "platform/env.h"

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

// The host of a real run: every lookup reads the environment afresh, so a
// tool that an earlier step installed is found by the next one.
deps::DependencyHost product_host(const CommandSettings& settings) {
  const Env& env = process_env();
  auto host = deps::make_dependency_host(env, [&env](SystemTool tool) {
    return resolve_system_tool(tool, env);
  });
  host.endpoints = settings.endpoints;
  host.transport = settings.transport;
  return host;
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

namespace {

CommandOutcome install_git_dependency_with(const deps::DependencyHost& host) { return single(host, "git"); }

}  // namespace

CommandOutcome install_environment_dependencies(AppHandle&, const Json& args, const CommandSettings& settings) {
  auto ids = read_dependencies_argument(args, "install_environment_dependencies");
  if (!ids) return std::unexpected(ids.error());
  return install_environment_dependencies_with(product_host(settings), *ids);
}

CommandOutcome install_node_dependency(AppHandle&, const Json&, const CommandSettings& settings) {
  return install_node_dependency_with(product_host(settings));
}

CommandOutcome install_git_dependency(AppHandle&, const Json&, const CommandSettings& settings) {
  return install_git_dependency_with(product_host(settings));
}

}  // namespace kinst
