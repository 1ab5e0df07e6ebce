// Which loopback port the agent's gateway will use, and what becomes of an
// agent that is already installed: left in place, installed over (its
// running gateway told to stop first), or a version question for the user.
// No other program is ever ended to free a port.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "install_types.h"
#include "installer/kestrune/agent.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"

namespace kinst::kestrune {

inline constexpr std::string_view kGatewayNotStoppedMessage = "现有 Gateway 未能安全停止，未继续覆盖安装。";

enum class PlanKind { New, Existing };

struct GatewayPortPlan {
  std::uint16_t port = 0;
  PlanKind kind = PlanKind::New;
  bool operator==(const GatewayPortPlan&) const = default;
};

// A listener could take 127.0.0.1:port right now.
bool is_port_free(std::uint16_t port);

// PORT_OCCUPIED naming the range's first and last port.
InstallError ports_exhausted_error(const GatewayPorts& ports = {});

// The installed agent's own gateway reports itself healthy on `port`.
bool is_own_gateway(const InstallContext& ctx, std::uint16_t port, const KestruneTimings& timings);

// The configured port, then the default port: the first that is free or
// holds our own gateway; else the first free port searched from the
// configured port (or the default) to the range's last, then from the
// default.
std::expected<GatewayPortPlan, InstallError> plan_gateway_port(const InstallContext& ctx,
                                                               std::optional<std::uint16_t> configured,
                                                               const KestruneOptions& options);

struct Keep {
  bool operator==(const Keep&) const = default;
};
struct Proceed {
  GatewayPortPlan plan;
  bool operator==(const Proceed&) const = default;
};
using Settlement = std::variant<Keep, Proceed>;

// Stopping an older gateway for an allowed overwrite waits, through the
// context's pause, for its port to come free.
std::expected<Settlement, InstallError> settle_existing_installation(const InstallContext& ctx, GatewayPortPlan plan,
                                                                     const InstalledKestruneVersion& installed,
                                                                     bool allow_overwrite,
                                                                     const KestruneTimings& timings);

}  // namespace kinst::kestrune
