// The plan is made once, before anything is installed; the start-up entry
// tests the port again just before the gateway starts.
#include "installer/kestrune/port_plan.h"

#include <vector>

#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/versions.h"
#include "platform/network.h"
#include "platform/utf8_path.h"

namespace kinst::kestrune {

// The port counts as free exactly when the loopback listen helper reports false; the answer holds
// only for this moment.
bool is_port_free(std::uint16_t port) { return !os::listen_on_loopback_once(port); }

namespace {

// The first free port from `first` to `last`, both included.
std::optional<std::uint16_t> find_free_port(std::uint16_t first, std::uint16_t last) {
  // An inverted range yields no port without testing any.
  if (last < first) return std::nullopt;
  // The counter is 32-bit so that a range ending at 65535 still ends: a 16-bit counter would wrap
  // to 0 after 65535 and never exceed `last`.
  for (std::uint32_t port = first; port <= last; ++port) {
    if (is_port_free(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

}  // namespace

// The message shows the range as first–last, joined by an en dash; the defaults give 18789–18809.
InstallError ports_exhausted_error(const GatewayPorts& ports) {
  return make_install_error_with_text(InstallErrorCode::PortOccupied,
                                      "Kestrune 默认端口及备用端口（" + std::to_string(ports.first) + "\u2013" +
                                          std::to_string(ports.last) +
                                          "）均被占用，请关闭占用程序后重试。安装器不会结束其他程序。");
}

// Any missing step answers false: no readable installed version, no tool found, a failed status
// run, or a status that is not healthy on this port. A listener that cannot be identified is
// therefore treated as another program's.
bool is_own_gateway(const InstallContext& ctx, std::uint16_t port, const KestruneTimings& timings) {
  if (!std::holds_alternative<VersionFound>(detect_installed_kestrune_version(ctx, timings))) return false;
  auto tool = ctx.locate_tool(SystemTool::Kestrune);
  if (!tool) return false;
  // The one run that does not go through the context's runner: the status
  // document is read as the agent wrote it, beyond the masked and cut text
  // the runner hook hands back.
  auto status = run_command(path_to_utf8(*tool), {"gateway", "status", "--json"}, timings.command, ctx.env,
                            RunOptions{.raw_stdout_limit = kStatusOutputLimit, .secrets = &ctx.secrets});
  return status && is_gateway_healthy(*status, port);
}

std::expected<GatewayPortPlan, InstallError> plan_gateway_port(const InstallContext& ctx,
                                                               std::optional<std::uint16_t> configured,
                                                               const KestruneOptions& options) {
  const GatewayPorts& range = options.ports;
  std::vector<std::uint16_t> candidates;
  if (configured) candidates.push_back(*configured);
  if (!configured || *configured != range.first) candidates.push_back(range.first);
  // Candidates are the configured port, then the default unless they are the same. No configured
  // port gives [18789], and configured 18800 gives [18800, 18789]. The free test comes first, so
  // the status run happens only for a taken port.
  for (std::uint16_t port : candidates) {
    if (is_port_free(port)) return GatewayPortPlan{port, PlanKind::New};
    if (is_own_gateway(ctx, port, options.timings)) return GatewayPortPlan{port, PlanKind::Existing};
  }
  // The search starts at the configured port, or at the default when none is configured. A
  // configured port above `last`, such as 20000, makes this scan empty at once. A configured port
  // below `first` scans from that port upward.
  auto found = find_free_port(configured.value_or(range.first), range.last);
  // The second scan from the default runs only when the configured port differs from it, and
  // covers the case where the first scan was empty or started late in the range.
  if (!found && configured && *configured != range.first) found = find_free_port(range.first, range.last);
  if (!found) return std::unexpected(ports_exhausted_error(range));
  return GatewayPortPlan{*found, PlanKind::New};
}

namespace {

// "gateway stop --json", then the port must come free within the stop wait.
std::expected<void, InstallError> stop_existing_gateway(const InstallContext& ctx, std::uint16_t port,
                                                        const KestruneTimings& timings) {
  auto tool = ctx.locate_tool(SystemTool::Kestrune);
  if (!tool) return std::unexpected(tool.error());
  // A failed stop command ends the settlement before any port check.
  auto stopped = run_kestrune_command(ctx, *tool, {"gateway", "stop", "--json"}, timings.command);
  if (!stopped) return std::unexpected(stopped.error());
  // The port is tested up to stop_checks times, with a pause after each test that finds it still
  // held. The defaults give 20 checks 100 ms apart, about two seconds.
  for (int check = 1; check <= timings.stop_checks; ++check) {
    if (is_port_free(port)) return {};
    ctx.pause(timings.stop_pause);
  }
  return std::unexpected(make_install_error(InstallErrorCode::PortOccupied, kGatewayNotStoppedMessage));
}

}  // namespace

std::expected<Settlement, InstallError> settle_existing_installation(const InstallContext& ctx, GatewayPortPlan plan,
                                                                     const InstalledKestruneVersion& installed,
                                                                     bool allow_overwrite,
                                                                     const KestruneTimings& timings) {
  // Keep is chosen only when our own gateway holds the port, overwrite is not allowed and the
  // installed version is equal to or newer than the pinned one. An older or incomparable version
  // falls through to the conflict decision.
  const auto* found = std::get_if<VersionFound>(&installed);
  if (plan.kind == PlanKind::Existing && !allow_overwrite && found != nullptr) {
    const VersionOrdering ordering = compare_with_pinned_version(found->version, kPinnedVersion);
    if (ordering == VersionOrdering::Equal || ordering == VersionOrdering::Newer) return Keep{};
  }
  std::optional<InstallError> refused;
  // When no agent is installed, nothing is refused.
  if (found != nullptr) {
    refused = decide_version_conflict(found->version, kPinnedVersion, allow_overwrite);
  } else if (std::holds_alternative<Unreadable>(installed)) {
    refused = decide_unreadable_version(allow_overwrite);
  }
  if (refused) return std::unexpected(std::move(*refused));
  // Once our gateway is stopped, the plan becomes New on the same port, so the later stages write
  // and start a fresh gateway there.
  if (allow_overwrite && plan.kind == PlanKind::Existing) {
    if (auto stopped = stop_existing_gateway(ctx, plan.port, timings); !stopped) return std::unexpected(stopped.error());
    plan.kind = PlanKind::New;
  }
  return Proceed{plan};
}

}  // namespace kinst::kestrune
