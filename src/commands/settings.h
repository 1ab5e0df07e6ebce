// What a host hands every command besides its arguments: the remote
// addresses, how the HTTP client reaches servers, and the gateway's port
// range.  The product's window uses the defaults; test hosts pass their own
// loopback servers and ports as values, so no command reads a process-wide
// setting.
#pragma once

#include "installer/endpoints.h"
#include "installer/kestrune/context.h"
#include "support/http_client.h"

namespace kinst {

struct CommandSettings {
  Endpoints endpoints;
  http::TransportSettings transport;
  kestrune::GatewayPorts gateway_ports;
};

}  // namespace kinst
