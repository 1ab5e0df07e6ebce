// The status document is the agent's own; only a port, a running state and
// an rpc flag are relied on, wherever they sit in it.
#include "installer/kestrune/gateway_health.h"

#include "platform/network.h"
#include "support/json.h"
#include "support/case_fold.h"

namespace kinst::kestrune {
namespace {

using Clock = std::chrono::steady_clock;

// The deepest nesting of arrays and objects, strings skipped; stops counting
// past the limit.  Read before parsing so that no document of any depth can
// exhaust the stack of the searches below.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kStatusNestingLimit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

template <typename Match>
bool any_member(const Json& value, const Match& match) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (match(it.key(), it.value()) || any_member(it.value(), match)) return true;
    }
  } else if (value.is_array()) {
    for (const Json& element : value) {
      if (any_member(element, match)) return true;
    }
  }
  return false;
}

bool has_expected_port(const Json& document, std::uint16_t port) {
  return any_member(document, [port](const std::string& name, const Json& value) {
    if (name != "port") return false;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == port;
    if (value.is_number_integer()) return value.get<std::int64_t>() == static_cast<std::int64_t>(port);
    return false;
  });
}

bool has_running_state(const Json& document) {
  return any_member(document, [](const std::string& name, const Json& value) {
    if ((name == "status" || name == "state") && value.is_string()) {
      const std::string word = ascii_lower(value.get<std::string>());
      return word == "running" || word == "ready" || word == "online" || word == "healthy" || word == "active";
    }
    return (name == "running" || name == "healthy" || name == "active") && value.is_boolean() && value.get<bool>();
  });
}

bool has_rpc_ok(const Json& document) {
  return any_member(document, [](const std::string& name, const Json& value) {
    if (name != "rpc" || !value.is_object()) return false;
    auto ok = value.find("ok");
    return ok != value.end() && ok->is_boolean() && ok->get<bool>();
  });
}

}  // namespace

bool is_gateway_healthy(const CommandOutput& output, std::uint16_t port) {
  if (!output.success) return false;
  const std::string_view text = output.raw_stdout ? std::string_view(*output.raw_stdout) : output.stdout_text;
  if (nesting_depth(text) > kStatusNestingLimit) return false;
  // Leading and trailing white space is allowed; any other text around the
  // one document makes the parse fail.
  const auto document = parse_json(text);
  if (!document) return false;
  return has_expected_port(*document, port) && (has_running_state(*document) || has_rpc_ok(*document));
}

bool probe_gateway_port(std::uint16_t port, milliseconds deadline) {
  const auto outcome = os::connect_target("127.0.0.1", port, os::Resolver{}, Clock::now() + deadline,
                                                StopToken{});
  return !outcome.abandoned && !outcome.error;
}

std::expected<void, InstallError> wait_for_gateway_port(const InstallContext& ctx, std::uint16_t port,
                                                        const KestruneTimings& timings) {
  for (int attempt = 1; attempt <= timings.health_attempts; ++attempt) {
    if (probe_gateway_port(port, timings.probe_deadline)) return {};
    if (attempt < timings.health_attempts) ctx.pause(timings.health_pause);
  }
  return std::unexpected(make_install_error(InstallErrorCode::HealthCheckTimeout, kHealthTimeoutMessage));
}

}  // namespace kinst::kestrune
