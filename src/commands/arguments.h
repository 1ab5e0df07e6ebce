// Reading a command's JSON arguments the way the shell does, and the
// rejection texts it writes when one is missing or of the wrong shape.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "support/json.h"

namespace kinst {

// The shell's argument rejection texts.
Json invalid_argument(std::string_view command, std::string_view key, std::string_view detail);

// Reads one argument by key: the value, or the rejection for a missing key.
std::expected<const Json*, Json> argument(const Json& args, std::string_view command, std::string_view key);

// Reads the `dependencies` argument: an array of texts.
std::expected<std::vector<std::string>, Json> read_dependencies_argument(const Json& args,
                                                                         std::string_view command);

// Reads the `request` argument of an install command as its request record.
template <typename Request>
std::expected<Request, Json> read_request_argument(const Json& args, std::string_view command) {
  auto value = argument(args, command, "request");
  if (!value) return std::unexpected(value.error());
  auto request = read_install_request<Request>(**value);
  if (!request) return std::unexpected(invalid_argument(command, "request", request.error()));
  return request;
}

}  // namespace kinst
