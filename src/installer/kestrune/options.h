// What only the Kestrune installer needs beside the install context: the
// time limits and pauses of its runs and waits (the product's values by
// default; tests shorten them) and the gateway's port range.
#pragma once

#include <chrono>
#include <cstdint>

namespace kinst::kestrune {

using std::chrono::milliseconds;

struct KestruneTimings {
  // node --version, the agent's --version, gateway status and gateway stop.
  milliseconds command{std::chrono::seconds(600)};
  // npm installing the agent (the mirror retry happens within it).
  milliseconds package{std::chrono::seconds(600)};
  milliseconds uninstall{std::chrono::seconds(15)};
  milliseconds registry{std::chrono::seconds(30)};
  // The wait for the gateway's port: attempts, each bounded, with pauses.
  int health_attempts = 60;
  milliseconds probe_deadline{std::chrono::seconds(2)};
  milliseconds health_pause{std::chrono::seconds(1)};
  // The wait for a stopped gateway to free its port.
  int stop_checks = 20;
  milliseconds stop_pause{100};
};

// The gateway's loopback ports: the default port and the last one of the
// range the plan falls back on.  A test host passes its own range, so its
// gateways stay clear of the ports another test or a real gateway holds.
struct GatewayPorts {
  std::uint16_t first = 18789;
  std::uint16_t last = 18809;
};

// Handed to the installation and the restart.
struct KestruneOptions {
  KestruneTimings timings{};
  GatewayPorts ports{};
};

}  // namespace kinst::kestrune
