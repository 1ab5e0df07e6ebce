// Network probes the environment report makes of this machine.
#pragma once

#include <cstdint>
#include <system_error>

namespace kinst::os {

// Takes the IPv4 loopback port as a server would (a socket children do not
// inherit, no address sharing, backlog 128) and releases it at once.  The
// error of the step that failed, or none.
std::error_code listen_on_loopback_once(std::uint16_t port);

}  // namespace kinst::os
