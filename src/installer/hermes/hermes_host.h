// What the Hermes installer's steps need from the rest of the program, as
// plain values and function objects: running a program, finding a tool, the
// base folder, the remote addresses, the carried uv and the time limits.
// The product fills it from the real runner, locator and environment; tests
// hand in their own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer/endpoints.h"
#include "installer/stages.h"
#include "install_types.h"
#include "process/runner.h"
#include "process/tool_locator.h"
#include "platform/env.h"
#include "platform/payload.h"

namespace kinst {

using HermesRunProgram = std::function<std::expected<CommandOutput, InstallError>(
    const std::filesystem::path& program, const std::vector<std::string>& args, std::chrono::seconds timeout)>;
using HermesLocateTool = std::function<std::expected<std::filesystem::path, InstallError>(SystemTool)>;
using HermesBaseFolder = std::function<std::expected<std::filesystem::path, InstallError>()>;

struct HermesTimeLimits {
  // The install script's stages: fetching the source tree, the optional
  // system tools, and every other stage (the mirror reruns included).
  std::chrono::seconds repository_stage{300};
  std::chrono::seconds system_packages_stage{180};
  std::chrono::seconds other_stage{900};
  // The download fallback's script gives its download 300 s; the run as a
  // whole gets more, so a slow download that succeeds is not ended in the
  // middle of moving the new tree into place (which would skip the restore).
  std::chrono::seconds repository_fallback{420};
  // Each Git run of the repository check.
  std::chrono::seconds git_check{30};
};

struct HermesHost {
  HermesRunProgram run_program;
  HermesLocateTool locate_tool;
  // The folder that holds <base>\hermes (resolve_local_app_data).
  HermesBaseFolder base_folder;
  Endpoints endpoints;
  Payload carried_uv;
  HermesTimeLimits limits;
};

// The host of a real run: the process runner with `env` (which must outlive
// the host), the tool locator, the base folder from `env`, the product's
// addresses and the uv the executable carries.
HermesHost make_hermes_host(const Env& env);

// The same on an installation's context: its runner, locator, environment
// and addresses (the context must outlive the host).
HermesHost make_hermes_host(const InstallContext& ctx);

}  // namespace kinst
