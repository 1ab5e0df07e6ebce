/*
 * Builds the shell's argument rejections and reads arguments out of a call's JSON. Each reader
 * answers either the value or a JSON string rejection that names the command and the key.
 * read_dependencies_argument goes through argument, so a missing key gets the missing-key text and
 * a wrong shape gets the type message.
 */
#include "commands/arguments.h"

#include <utility>

namespace kinst {

// Example: command "x", key "k" and detail "d" give "invalid args `k` for command `x`: d".
Json invalid_argument(std::string_view command, std::string_view key, std::string_view detail) {
  return Json("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
              std::string(detail));
}

namespace {

// The rejection for a key the arguments lack.
Json missing_argument(std::string_view command, std::string_view key) {
  return invalid_argument(command, key,
                          "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace

std::expected<const Json*, Json> argument(const Json& args, std::string_view command, std::string_view key) {
  // Arguments that are not an object count as lacking every key, so they get the missing-key
  // rejection rather than a type rejection.
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) return &*it;
  }
  return std::unexpected(missing_argument(command, key));
}

std::expected<std::vector<std::string>, Json> read_dependencies_argument(const Json& args,
                                                                         std::string_view command) {
  auto value = argument(args, command, "dependencies");
  if (!value) return std::unexpected(value.error());
  const Json& list = **value;
  if (!list.is_array()) {
    return std::unexpected(invalid_argument(command, "dependencies", invalid_type_message(list, "a sequence")));
  }
  std::vector<std::string> out;
  out.reserve(list.size());
  // The first item that is not a string rejects the whole list; no partial list is returned.
  for (const Json& item : list) {
    if (!item.is_string()) {
      return std::unexpected(invalid_argument(command, "dependencies", invalid_type_message(item, "a string")));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace kinst
