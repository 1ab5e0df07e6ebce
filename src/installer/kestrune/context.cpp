// The gateway's port range as commands read it; only a test host changes it.
#include "installer/kestrune/context.h"

namespace kinst::kestrune {
namespace {

GatewayPorts& current() {
  static GatewayPorts ports;
  return ports;
}

}  // namespace

GatewayPorts default_gateway_ports() { return current(); }

void replace_default_gateway_ports(GatewayPorts ports) { current() = ports; }

}  // namespace kinst::kestrune
