#include "commands/registry.h"

#include <array>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "commands/build_info.h"
#include "commands/codex.h"
#include "commands/codex_desktop.h"
#include "commands/environment.h"
#include "commands/environment_dependencies.h"
#include "commands/hermes.h"
#include "commands/kestrune.h"
#include "commands/kestrune_restart.h"
#include "commands/tovrel.h"
#include "install_types.h"
#include "commands/task_runtime.h"

namespace kinst {
namespace {

using Body = CommandOutcome (*)(AppHandle&, const Json& args, const CommandSettings&);

enum class Runs { AtOnce, Task };
// A command that ends the program leaves its call unanswered.
enum class Answered { Yes, Never };

struct Entry {
  std::string_view name;
  Runs runs;
  // The one key the page sends, or empty when the page sends none.
  std::string_view page_argument;
  Body body;
  Answered answered = Answered::Yes;
};

CommandOutcome get_installer_info(AppHandle&, const Json&, const CommandSettings&) { return to_json(current_installer_info()); }

CommandOutcome exit_installer(AppHandle& app, const Json&, const CommandSettings&) {
  app.exit(0);
  // Only a test host returns from exit; the page is never answered.
  return std::unexpected(Json(nullptr));
}

// Compared in this order; a match needs the exact bytes.
constexpr std::array<Entry, 16> kRegistry = {{
    {"get_installer_info", Runs::AtOnce, "", get_installer_info},
    {"login_tovrel", Runs::Task, "request", login_tovrel},
    {"detect_codex_desktop", Runs::Task, "", detect_codex_desktop},
    {"install_codex", Runs::Task, "request", install_codex},
    {"install_codex_desktop", Runs::Task, "", install_codex_desktop},
    {"launch_codex_desktop", Runs::Task, "", launch_codex_desktop},
    {"detect_environment", Runs::Task, "request", detect_environment},
    {"install_node_dependency", Runs::Task, "", install_node_dependency},
    {"install_git_dependency", Runs::Task, "", install_git_dependency},
    {"install_environment_dependencies", Runs::Task, "dependencies", install_environment_dependencies},
    {"install_hermes", Runs::Task, "request", install_hermes},
    {"launch_hermes", Runs::AtOnce, "", launch_hermes},
    {"install_kestrune", Runs::Task, "request", install_kestrune},
    {"get_kestrune_dashboard_url", Runs::Task, "", get_kestrune_dashboard_url},
    {"restart_kestrune", Runs::Task, "", restart_kestrune},
    {"exit_installer", Runs::AtOnce, "", exit_installer, Answered::Never},
}};

void answer(AnswerChannel& channel, CommandOutcome outcome) {
  if (outcome) {
    channel.resolve(std::move(*outcome));
  } else {
    channel.reject(std::move(outcome.error()));
  }
}

std::mutex g_overrides_mutex;
std::map<std::string, CommandBody, std::less<>> g_overrides;

CommandOutcome call_body(const Entry& entry, AppHandle& app, const Json& args, const CommandSettings& settings) {
  CommandBody override_body;
  {
    std::lock_guard lock(g_overrides_mutex);
    if (!g_overrides.empty()) {
      auto it = g_overrides.find(entry.name);
      if (it != g_overrides.end()) override_body = it->second;
    }
  }
  if (override_body) return override_body(app, args);
  return entry.body(app, args, settings);
}

void run_body(const Entry& entry, AppHandle& app, const Json& args, const CommandSettings& settings,
              AnswerChannel& channel) {
  try {
    CommandOutcome outcome = call_body(entry, app, args, settings);
    if (entry.answered == Answered::Never) return;
    answer(channel, std::move(outcome));
  } catch (const std::exception& ex) {
    channel.reject(Json(std::string("internal error in ") + std::string(entry.name) + ": " + ex.what()));
  } catch (...) {
    channel.reject(Json(std::string("internal error in ") + std::string(entry.name)));
  }
}

}  // namespace

Json command_not_found(std::string_view name) { return Json("Command " + std::string(name) + " not found"); }

void replace_command_body_for_tests(std::string_view name, CommandBody body) {
  std::lock_guard lock(g_overrides_mutex);
  if (body) {
    g_overrides[std::string(name)] = std::move(body);
  } else {
    g_overrides.erase(std::string(name));
  }
}

bool invoke_handler(AppHandle& app, Call call) { return invoke_handler_with(app, std::move(call), CommandSettings{}); }

bool invoke_handler_with(AppHandle& app, Call call, const CommandSettings& settings) {
  const Entry* entry = nullptr;
  for (const Entry& e : kRegistry) {
    if (e.name == call.name) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return false;

  auto channel = std::make_shared<OnceAnswer>(std::move(call.answer));
  if (call.too_deep_argument) {
    channel->reject(invalid_argument(entry->name, *call.too_deep_argument, kJsonTooDeepMessage));
    return true;
  }
  if (entry->runs == Runs::AtOnce) {
    run_body(*entry, app, call.args, settings, *channel);
    return true;
  }
  // Commands the page sends nothing to only need the answer channel.
  Json args = entry->page_argument.empty() ? Json::object() : std::move(call.args);
  bool started = spawn_task([entry, &app, args = std::move(args), settings, channel]() {
    run_body(*entry, app, args, settings, *channel);
  });
  if (!started) channel->reject(Json("unable to start a task for command " + std::string(entry->name)));
  return true;
}

}  // namespace kinst
