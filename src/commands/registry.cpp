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
#include "commands/product_texts.h"
#include "commands/tovrel.h"
#include "install_types.h"
#include "commands/task_runtime.h"

namespace kinst {
namespace {

using Body = CommandOutcome (*)(AppHandle&, const Json& args, const CommandSettings&);

enum class Runs { AtOnce, Task };
// A command that ends the program leaves its call unanswered.
enum class Answered { Yes, Never };

// Where the page argument holds the secret the command is handed: a member
// of its object form and the same field's place in its array form.  An empty
// member: the command is handed none.
struct SecretField {
  std::string_view member;
  std::size_t index = 0;
};

constexpr SecretField kRequestApiKey{"apiKey", 1};
constexpr SecretField kSignInPassword{"password", 1};

struct Entry {
  std::string_view name;
  Runs runs;
  // The one key the page sends, or empty when the page sends none.
  std::string_view page_argument;
  Body body;
  Answered answered = Answered::Yes;
  SecretField secret{};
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
    {"login_tovrel", Runs::Task, "request", login_tovrel, Answered::Yes, kSignInPassword},
    {"detect_codex_desktop", Runs::Task, "", detect_codex_desktop},
    {"install_codex", Runs::Task, "request", install_codex, Answered::Yes, kRequestApiKey},
    {"install_codex_desktop", Runs::Task, "", install_codex_desktop},
    {"launch_codex_desktop", Runs::Task, "", launch_codex_desktop},
    {"detect_environment", Runs::Task, "request", detect_environment},
    {"install_node_dependency", Runs::Task, "", install_node_dependency},
    {"install_git_dependency", Runs::Task, "", install_git_dependency},
    {"install_environment_dependencies", Runs::Task, "dependencies", install_environment_dependencies},
    {"install_hermes", Runs::Task, "request", install_hermes, Answered::Yes, kRequestApiKey},
    {"launch_hermes", Runs::AtOnce, "", launch_hermes},
    {"install_kestrune", Runs::Task, "request", install_kestrune, Answered::Yes, kRequestApiKey},
    {"get_kestrune_dashboard_url", Runs::Task, "", get_kestrune_dashboard_url},
    {"restart_kestrune", Runs::Task, "", restart_kestrune},
    {"exit_installer", Runs::AtOnce, "", exit_installer, Answered::Never},
}};

// The secret as the page sent it, read before the command reads its request:
// a request the command refuses is masked all the same.  A field that is not
// text holds no secret to mask.
SecretMask secrets_of(const Entry& entry, const Json& args) {
  SecretMask secrets;
  if (entry.secret.member.empty()) return secrets;
  const auto argument = args.find(std::string(entry.page_argument));
  if (argument == args.end()) return secrets;
  const Json* field = nullptr;
  if (argument->is_object()) {
    const auto member = argument->find(std::string(entry.secret.member));
    if (member != argument->end()) field = &*member;
  } else if (argument->is_array() && entry.secret.index < argument->size()) {
    field = &(*argument)[entry.secret.index];
  }
  if (field != nullptr && field->is_string()) secrets.add(field->get_ref<const std::string&>());
  return secrets;
}

// The application handle of a call that holds secrets: every event it sends
// is masked by value on its way to the page, but for the texts the product
// makes itself.
class MaskingApp final : public AppHandle {
 public:
  MaskingApp(AppHandle& app, const SecretMask& secrets) : app_(app), secrets_(secrets) {}
  bool emit(std::string_view event, const Json& payload) override {
    Json masked = payload;
    mask_event_by_value(secrets_, event, masked);
    return app_.emit(event, masked);
  }
  void exit(int code) override { app_.exit(code); }

 private:
  AppHandle& app_;
  const SecretMask& secrets_;
};

void answer(AnswerChannel& channel, std::string_view command, CommandOutcome outcome, const SecretMask& secrets) {
  if (outcome) {
    mask_answer_by_value(secrets, command, true, *outcome);
    channel.resolve(std::move(*outcome));
  } else {
    mask_answer_by_value(secrets, command, false, outcome.error());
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

// Everything the body sends or answers passes the secrets' masking: this is
// the one way out of a command to the page.
void run_body(const Entry& entry, AppHandle& app, const Json& args, const CommandSettings& settings,
              AnswerChannel& channel) {
  SecretMask secrets;
  try {
    secrets = secrets_of(entry, args);
    CommandSettings scoped = settings;
    scoped.secrets = secrets;
    MaskingApp masking(app, secrets);
    AppHandle& events = secrets.empty() ? app : masking;
    CommandOutcome outcome = call_body(entry, events, args, scoped);
    if (entry.answered == Answered::Never) return;
    answer(channel, entry.name, std::move(outcome), secrets);
  } catch (const std::exception& ex) {
    channel.reject(Json(secrets.apply(std::string("internal error in ") + std::string(entry.name) + ": " + ex.what())));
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
