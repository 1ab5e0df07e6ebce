// The configuration file functions the gateway pieces are given in this
// build.
#pragma once

#include "installer/kestrune/context.h"

namespace kinst::kestrune {

// read_gateway_port reads kestrune.json as plain JSON, the form this
// installer writes it in; set_gateway_port and write_kestrune_config are
// left empty until the configuration layer provides them (nothing that needs
// them is registered yet).
KestruneConfigAccess kestrune_config_access();

}  // namespace kinst::kestrune
