// What a host hands every command besides its arguments: the remote
// addresses, how the HTTP client reaches servers (by default through the
// user's own proxy, as the system names it), and the gateway's port range.
// The product's window uses the defaults; test hosts pass their own loopback
// servers and ports as values, so no command reads a process-wide setting.
#pragma once

#include "installer/endpoints.h"
#include "installer/kestrune/context.h"
#include "platform/env.h"
#include "platform/user_proxy.h"
#include "support/http_client.h"

namespace kinst {

struct CommandSettings {
  Endpoints endpoints;
  http::TransportSettings transport{.choose_proxy = os::user_proxy_chooser(process_env())};
  kestrune::GatewayPorts gateway_ports;
};

}  // namespace kinst
