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
#include "platform/network.h"

namespace kinst::detector {

using os::ConnectOutcome;
using os::Resolver;
using os::SocketAddress;
using os::system_resolver;

PortProbeResult probe_port(const PortTarget& target);

NetworkProbeResult network_failure(const NetworkTarget& target, bool resolved, ProbeStatus status,
                                   std::string_view reason_code, std::string_view message);

NetworkProbeResult probe_network(const NetworkTarget& target, std::chrono::milliseconds limit,
                                 const Resolver& resolver, kinst::StopToken stop);

}  // namespace kinst::detector
