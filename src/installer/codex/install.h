// The Codex CLI flow of install_codex: six stages in a fixed order
// (prerequisites, package, version, backup, config, compatibility), each
// reporting a "running" event and its closing event on the Codex progress
// channel; the first failure ends the flow with "install" "failed".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "install_types.h"
#include "installer/codex/cli_version.h"
#include "installer/codex/endpoint_check.h"
#include "installer/stages.h"

namespace kinst::codex {

inline constexpr std::string_view kNpmInstallLabel = "Codex 官方 npm 安装";
inline constexpr std::string_view kNpmInstallTimeoutMessage =
    "Codex CLI 下载超时：npm 官方源和备用源都未能完成连接。请检查网络或代理设置后点击“重试”。";

struct CodexCliLimits {
  CodexVersionLimits versions;
  // The global installation; its first try is cut shorter by the npm runner.
  std::chrono::milliseconds install{std::chrono::seconds(600)};
  std::chrono::milliseconds registry{std::chrono::seconds(15)};
  // The model endpoint's request, from its start to its answer.
  std::chrono::milliseconds endpoint{std::chrono::seconds(15)};
};

// What the CLI flow hands to the command's answer.
struct CodexCliResult {
  std::string version;  // the installed CLI's --version line
  std::string configPath;
  std::optional<std::string> backupPath;
  CodexCompatibility compatibility = CodexCompatibility::Unverified;
};

// The runner's time-out, which only reaches here once the mirror's retry ran
// out of time as well, in the installer's own words; any other error as it is.
InstallError rewrite_npm_timeout_error(InstallError error);

// Checks the request, then runs the six stages.  The first failure ends the
// flow with the event "install" "failed" and its message, and is returned
// unchanged.  `own_env` is the installer's own environment: from the config
// stage on it holds the stored API key for every child started later.
std::expected<CodexCliResult, InstallError> install(const InstallContext& ctx, const CodexInstallRequest& request,
                                                    Env& own_env, const CodexCliLimits& limits = {});

}  // namespace kinst::codex
