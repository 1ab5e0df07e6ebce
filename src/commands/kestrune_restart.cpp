// Reached from the result page on the way to the dashboard: a gateway that
// already answers is left alone, a free port gets its start-up entry written
// again and the gateway started, a port held by another program is refused.
#include "commands/kestrune_restart.h"

#include "installer/kestrune/agent.h"
#include "installer/kestrune/config_access.h"
#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/port_plan.h"
#include "process/tool_locator.h"
#include "installer/windows_gateway.h"
#include "platform/home_folder.h"
#include "platform/utf8_path.h"

namespace kinst {

namespace fs = std::filesystem;
using namespace kestrune;

std::expected<void, InstallError> restart_kestrune_gateway(const KestruneContext& context) {
  auto tool = resolve_system_tool(SystemTool::Kestrune, context.env);
  if (!tool) return std::unexpected(tool.error());
  const auto home = profile_home(context.env);
  if (!home) return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定当前用户主目录。"));
  const fs::path config = path_from_utf8(*home) / ".kestrune" / "kestrune.json";
  const fs::path state_dir = config.parent_path();
  std::optional<std::uint16_t> configured;
  if (context.config.read_gateway_port) configured = context.config.read_gateway_port(config);
  const std::uint16_t port = configured.value_or(context.ports.first);

  if (!is_port_free(port)) {
    if (is_own_gateway(port, context) && probe_gateway_port(port, context.timings.probe_deadline)) return {};
    return std::unexpected(make_install_error(InstallErrorCode::PortOccupied, kGatewayPortTakenMessage));
  }

  // Clears a service registration the agent may have made itself; whatever
  // it answers, the start goes on.
  (void)run_command(path_to_utf8(*tool), {"gateway", "uninstall", "--json"}, context.timings.uninstall, context.env);
  auto script = write_gateway_fallback(state_dir, *tool, port);
  if (!script) return std::unexpected(script.error());
  // Without the Run value the gateway still runs for this sign-in.
  (void)register_gateway_run_value(*script, context);
  if (auto free = ensure_port_free(port); !free) return std::unexpected(free.error());
  if (auto started = start_gateway_detached(*script, context.env); !started) return std::unexpected(started.error());
  return wait_for_gateway_port(port, context.timings);
}

CommandOutcome restart_kestrune(AppHandle&, const Json&, const CommandSettings& settings) {
  KestruneContext context;
  context.env = process_env();
  context.config = kestrune_config_access();
  context.ports = settings.gateway_ports;
  auto restarted = restart_kestrune_gateway(context);
  if (!restarted) return std::unexpected(to_json(restarted.error()));
  return Json(nullptr);
}

}  // namespace kinst
