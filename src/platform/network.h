// The network as the installer's probes see it: taking a loopback port, and
// resolving and connecting to a host within a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/stop_token.h"

namespace kinst::os {

// Takes the IPv4 loopback port as a server would (a socket children do not
// inherit, no address sharing, backlog 128) and releases it at once.  The
// error of the step that failed, or none.
std::error_code listen_on_loopback_once(std::uint16_t port);

struct SocketAddress {
  std::string ip;  // a numeric IPv4 or IPv6 address
  std::uint16_t port = 0;
};

// Turns a host name and port into addresses, in the resolver's order.  It
// blocks; the probe runs it off its own thread so that a time limit can
// abandon it.
using Resolver =
    std::function<std::expected<std::vector<SocketAddress>, std::error_code>(const std::string& host,
                                                                             std::uint16_t port)>;

// The system's resolver.
Resolver system_resolver();

struct ConnectOutcome {
  // The deadline or the stop token ended the attempt before it had an answer.
  bool abandoned = false;
  // Success (empty), or the error of the last attempt.
  std::error_code error;
};

ConnectOutcome connect_target(const std::string& host, std::uint16_t port, const Resolver& resolver,
                              std::chrono::steady_clock::time_point deadline, kinst::StopToken stop);

}  // namespace kinst::os
