/*
 * Runs the dependency repair commands, each on a new install context built from the settings. A
 * failure answers only the error's message as a JSON string and drops the rest of the InstallError
 * record.
 */
#include "commands/environment_dependencies.h"

#include "installer/dependencies/install.h"

namespace kinst {
namespace {

// Every tool lookup of the context reads the environment afresh, so a tool
// that an earlier step installed is found by the next one.
InstallContext context_of(AppHandle& app, const CommandSettings& settings) {
  return make_install_context(app, settings.env, settings.endpoints, settings.transport, settings.secrets);
}

// Shared by the single-tool commands, which read no arguments.
CommandOutcome answer(const std::expected<dependencies::NodeEnvironmentInstallResult, InstallError>& report) {
  if (!report) return std::unexpected(Json(report.error().message));
  return dependencies::to_json(*report);
}

}  // namespace

CommandOutcome install_environment_dependencies(AppHandle& app, const Json& args, const CommandSettings& settings) {
  auto ids = read_dependencies_argument(args, "install_environment_dependencies");
  if (!ids) return std::unexpected(ids.error());
  // The ids go to the installer in the page's order. One failure rejects the whole call, so the
  // answer then carries no per-tool report.
  auto reports = dependencies::install(context_of(app, settings), *ids);
  if (!reports) return std::unexpected(Json(reports.error().message));
  // On success, the answer is an array with one report for each element of the result, kept in the
  // result's order.
  Json out = Json::array();
  for (const auto& report : *reports) out.push_back(dependencies::to_json(report));
  return out;
}

CommandOutcome install_node_dependency(AppHandle& app, const Json&, const CommandSettings& settings) {
  return answer(dependencies::install_node(context_of(app, settings)));
}

CommandOutcome install_git_dependency(AppHandle& app, const Json&, const CommandSettings& settings) {
  return answer(dependencies::install_git(context_of(app, settings)));
}

}  // namespace kinst
