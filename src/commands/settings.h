// What a host hands every command besides its arguments: the environment
// the command reads and hands to its children, the remote addresses, how the HTTP client reaches servers (by default through the
// user's own proxy, as the system names it), and the gateway's port range.
// The product's window uses the defaults; test hosts pass their own loopback
// servers, ports and environment as values, so no command reads a process-wide setting.
#pragma once

#include <functional>

#include "installer/endpoints.h"
#include "installer/kestrune/options.h"
#include "platform/env.h"
#include "platform/user_proxy.h"
#include "process/secret_mask.h"
#include "support/http_client.h"

namespace kinst {

struct CommandSettings {
  // The process's own by default (a command may set a variable there for the
  // children of later commands); a test host passes one with a temporary
  // home, which must outlive the commands.
  std::reference_wrapper<Env> env = process_env();
  Endpoints endpoints;
  http::TransportSettings transport{.choose_proxy = os::user_proxy_chooser(process_env())};
  kestrune::GatewayPorts gateway_ports;
  // The environment detection's time limits are the product's times this: a
  // test host whose stand-in tools start slowly on a loaded machine gives
  // them room to answer.
  int detection_limits_scale = 1;
  // The secrets the call was handed, filled in by the registry: a command
  // that runs children passes them to its install context.
  SecretMask secrets{};
};

}  // namespace kinst
