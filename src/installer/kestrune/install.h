// The Kestrune agent's installation for the current user: the request check,
// then eight stages in a fixed order (the machine, the npm package, its
// version, the configuration's backup and merge, the gateway's start-up entry
// and start, and the wait for its port), or an early answer when the agent's
// own gateway already runs a version that needs no installing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "install_types.h"
#include "installer/config/kestrune_config.h"
#include "installer/kestrune/agent.h"
#include "installer/kestrune/context.h"
#include "installer/kestrune/port_plan.h"
#include "installer/stages.h"

namespace kinst::kestrune {

inline constexpr std::string_view kUnsupportedModuleMessage = "当前阶段仅支持 Kestrune 实际安装。";
inline constexpr std::string_view kIncompleteRequestMessage = "Kestrune 安装参数不完整。";
inline constexpr std::string_view kNodeTooOldMessage = "Node.js 版本低于 22.19.0，请先升级 Node.js。";
inline constexpr std::string_view kNoStartupEntryPrefix = "Windows 用户启动项不可用，Gateway 也无法启动：";

// How the gateway was brought up.
enum class GatewaySetup {
  StartupEntry,    // Run value written, gateway started now
  NoStartupEntry,  // Run value refused, gateway started for this sign-in only
  Existing,        // the agent's own gateway already ran and was left alone
};

// What one run carries from stage to stage.
struct KestruneInstallState {
  KestruneInstallRequest request;
  // What the gateway pieces run with: the environment, their time limits,
  // the configuration file functions and the gateway's port range.
  KestruneContext gateway;
  std::filesystem::path node;
  std::filesystem::path npm;
  InstalledKestruneVersion installed = NotInstalled{};
  GatewayPortPlan plan;
  std::filesystem::path agent;
  std::filesystem::path config;     // <home>/.kestrune/kestrune.json
  std::filesystem::path state_dir;  // the folder holding kestrune.json
  // kestrune.json as read once, in the prerequisites, and as the config
  // stage wrote it: later stages take the port and the token from these.
  KestruneConfigFile existing;
  SortedJson written;
  std::optional<std::filesystem::path> backup;
  std::uint16_t port = 0;  // the working port: the plan's, unless moved
  GatewaySetup setup = GatewaySetup::StartupEntry;
  std::string version;
  // The answer of a run that ended early, leaving the installation in place.
  std::optional<KestruneInstallResult> kept;
};

// Runs the stages over the state.  A failure comes back after the closing
// "install" event has gone out.
std::expected<KestruneInstallResult, InstallError> run_kestrune_install(const InstallContext& ctx,
                                                                        KestruneInstallState& state);

}  // namespace kinst::kestrune
