// The port and network probes: can a loopback port still be taken by a
// server, and does a host resolve and accept a TCP connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include "support/stop_token.h"
#include <string>
#include <system_error>
#include <vector>

#include "detector/types.h"

namespace kinst::detector {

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

PortProbeResult probe_port(const PortTarget& target);

NetworkProbeResult network_failure(const NetworkTarget& target, bool resolved, ProbeStatus status,
                                   std::string_view reason_code, std::string_view message);

struct ConnectOutcome {
  // The deadline or the stop token ended the attempt before it had an answer.
  bool abandoned = false;
  // Success (empty), or the error of the last attempt.
  std::error_code error;
};

ConnectOutcome connect_target(const std::string& host, std::uint16_t port, const Resolver& resolver,
                              std::chrono::steady_clock::time_point deadline, kinst::StopToken stop);

NetworkProbeResult probe_network(const NetworkTarget& target, std::chrono::milliseconds limit,
                                 const Resolver& resolver, kinst::StopToken stop);

}  // namespace kinst::detector
