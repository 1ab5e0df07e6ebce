// The command registry: the sixteen names the page may call.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "commands/app.h"
#include "install_types.h"

namespace kinst {

// Answers (or hands to a task) one call.  False when no command has the name:
// the call is then left unanswered for the shell to reject.
bool invoke_handler(AppHandle& app, Call call);

// The rejection text the shell writes for an unknown name.
Json command_not_found(std::string_view name);

// The shell's argument rejection texts.
Json missing_argument(std::string_view command, std::string_view key);
Json invalid_argument(std::string_view command, std::string_view key, std::string_view detail);

// Reads one argument by key: the value, or the rejection for a missing key.
std::expected<const Json*, Json> argument(const Json& args, std::string_view command, std::string_view key);

// The outcome of a command body: the value to resolve with, or to reject with.
using CommandOutcome = std::expected<Json, Json>;

// Reads the `dependencies` argument: an array of texts.
std::expected<std::vector<std::string>, Json> read_dependencies_argument(const Json& args,
                                                                         std::string_view command);

// Test seam: runs the given body in place of a registered command's own
// (an empty function puts the command's own body back).
using CommandBody = std::function<CommandOutcome(AppHandle&, const Json& args)>;
void replace_command_body_for_tests(std::string_view name, CommandBody body);

}  // namespace kinst
