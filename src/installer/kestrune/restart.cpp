// Reached from the result page on the way to the dashboard: a gateway that
// already answers is left alone, a free port gets its start-up entry written
// again and the gateway started, a port held by another program is refused.
#include "installer/kestrune/restart.h"

#include <cstdint>
#include <filesystem>
#include <optional>

#include "installer/kestrune/agent.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/port_plan.h"
#include "installer/kestrune/windows_gateway.h"

namespace kinst::kestrune {

namespace fs = std::filesystem;

std::expected<void, InstallError> restart(const InstallContext& ctx, const KestruneOptions& options) {
  const KestruneTimings& timings = options.timings;
  auto tool = ctx.locate_tool(SystemTool::Kestrune);
  if (!tool) return std::unexpected(tool.error());
  auto config = locate_kestrune_config(ctx.env);
  if (!config) return std::unexpected(config.error());
  const fs::path state_dir = config->parent_path();
  const std::uint16_t port = read_gateway_port(*config).value_or(options.ports.first);

  if (!is_port_free(port)) {
    if (is_own_gateway(ctx, port, timings) && probe_gateway_port(port, timings.probe_deadline)) return {};
    return std::unexpected(make_install_error(InstallErrorCode::PortOccupied, kGatewayPortTakenMessage));
  }

  remove_agent_service(ctx, *tool, timings);
  auto script = write_gateway_fallback(state_dir, *tool, port);
  if (!script) return std::unexpected(script.error());
  // Without the Run value the gateway still runs for this sign-in.
  (void)register_gateway_run_value(ctx, *script, timings);
  if (auto free = ensure_port_free(port); !free) return std::unexpected(free.error());
  if (auto started = start_gateway_detached(*script, ctx.env); !started) return std::unexpected(started.error());
  return wait_for_gateway_port(ctx, port, timings);
}

}  // namespace kinst::kestrune
