// What the Kestrune gateway pieces share for one command: the environment
// they read and hand to children, the time limits and pauses (the product's
// values by default; tests shorten them), and the configuration file
// functions they call.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "install_types.h"
#include "platform/env.h"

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
// range the plan falls back on.
struct GatewayPorts {
  std::uint16_t first = 18789;
  std::uint16_t last = 18809;
};

// The range commands use: the product's own, unless a test host replaced it
// before the first command ran (nothing guards a swap while commands read
// it).  A test host's gateways then stay clear of the ports another test or
// a real gateway on the same machine may hold.
GatewayPorts default_gateway_ports();
void replace_default_gateway_ports(GatewayPorts ports);

// The configuration file layer's functions these pieces call.
struct KestruneConfigAccess {
  // The gateway port kestrune.json names, or nothing; never an error.
  std::function<std::optional<std::uint16_t>(const std::filesystem::path& config)> read_gateway_port;
  // The configuration text with gateway.port replaced.
  std::function<std::expected<std::string, InstallError>(std::string_view text, std::uint16_t port)> set_gateway_port;
  // Writes kestrune.json through its temporary file.
  std::function<std::expected<void, InstallError>(const std::filesystem::path& config, std::string_view text)>
      write_kestrune_config;
};

struct KestruneContext {
  Env env;
  KestruneTimings timings;
  KestruneConfigAccess config;
  GatewayPorts ports;
};

}  // namespace kinst::kestrune
