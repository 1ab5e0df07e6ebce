// The gateway's start-up entry and its start in the background: the script
// gateway.cmd that runs the agent's gateway on its port, the current user's
// Run value that runs the script at every sign-in (written by reg.exe from
// the system folder, never from the search path), an empty marker beside the
// script, the detached start, and the port checks made just before it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "installer/kestrune/options.h"
#include "installer/stages.h"
#include "platform/env.h"
#include "platform/folders.h"

namespace kinst::kestrune {

inline constexpr std::string_view kGatewayScriptName = "gateway.cmd";
inline constexpr std::string_view kFallbackMarkerName = "tovrel-gateway-registry-fallback.marker";
inline constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "TOVREL Kestrune Gateway";
inline constexpr std::string_view kRegistryAddLabel = "registry startup add";

inline constexpr std::string_view kWindowsOnlyMessage = kNoSystemFolderMessage;
inline constexpr std::string_view kNoScriptForRunValueMessage = "Kestrune Gateway 启动脚本未生成，无法创建用户启动项。";
inline constexpr std::string_view kNoScriptForStartMessage = "Kestrune Gateway 启动脚本未生成，无法启动 Gateway。";
inline constexpr std::string_view kDetachedStartFailedMessage = "无法在后台启动 Kestrune Gateway。";

// ComSpec, else COMSPEC, else cmd.exe of the system folder.
std::expected<std::filesystem::path, InstallError> command_interpreter_path(const Env& env);

// The two lines of gateway.cmd as text (before its encoding for the console).
std::string gateway_script_text(const std::filesystem::path& tool, std::uint16_t port);

std::expected<void, InstallError> write_gateway_script(const std::filesystem::path& script,
                                                       const std::filesystem::path& tool, std::uint16_t port);
std::expected<void, InstallError> write_fallback_marker(const std::filesystem::path& state_dir);
std::expected<void, InstallError> remove_fallback_marker(const std::filesystem::path& state_dir);

// gateway.cmd and then the marker; the script's path.
std::expected<std::filesystem::path, InstallError> write_gateway_fallback(const std::filesystem::path& state_dir,
                                                                          const std::filesystem::path& tool,
                                                                          std::uint16_t port);

// reg.exe of the system folder, run through the context.
std::expected<void, InstallError> register_gateway_run_value(const InstallContext& ctx,
                                                             const std::filesystem::path& script,
                                                             const KestruneTimings& timings);

// Starts the script through the interpreter, with no window and no standard
// streams, and lets it go.
std::expected<void, InstallError> start_gateway_detached(const std::filesystem::path& script, const Env& env);

std::expected<void, InstallError> ensure_port_free(std::uint16_t port);

// The first free port of the range (18789 to 18809) other than `current`,
// recorded in kestrune.json.
std::expected<std::uint16_t, InstallError> reselect_gateway_port(const std::filesystem::path& config,
                                                                 std::uint16_t current,
                                                                 const GatewayPorts& ports = {});

}  // namespace kinst::kestrune
