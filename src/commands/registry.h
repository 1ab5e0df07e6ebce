// The command registry: the sixteen names the page may call.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "commands/app.h"
#include "commands/arguments.h"
#include "commands/settings.h"
#include "install_types.h"

namespace kinst {

// Answers (or hands to a task) one call with `settings`.  False when no
// command has the name: the call is then left unanswered for the shell to
// reject.
bool invoke_handler_with(AppHandle& app, Call call, const CommandSettings& settings);

// The same with the product's own settings, as the window runs it.
bool invoke_handler(AppHandle& app, Call call);

// The rejection text the shell writes for an unknown name.
Json command_not_found(std::string_view name);

// The outcome of a command body: the value to resolve with, or to reject with.
using CommandOutcome = std::expected<Json, Json>;

// Test seam: runs the given body in place of a registered command's own
// (an empty function puts the command's own body back).  It stays a hook
// because the registry table is fixed: a test has no other way to put a
// controllable body behind a real command name.
using CommandBody = std::function<CommandOutcome(AppHandle&, const Json& args)>;
void replace_command_body_for_tests(std::string_view name, CommandBody body);

}  // namespace kinst
