// Interim: what the Codex CLI flow needs of the program until the shared
// install context exists.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/app.h"
#include "install_types.h"
#include "installer/endpoints.h"
#include "platform/env.h"
#include "process/runner.h"
#include "process/tool_locator.h"
#include "support/http_client.h"

namespace kinst {

// What a flow reaches the outside through: app and env are held by reference and not owned,
// endpoints and transport are copies, and the two callables let a flow start programs and find
// system tools.
struct InstallContext {
  AppHandle& app;
  Env& env;
  Endpoints endpoints;
  http::TransportSettings transport;
  // An error means the program could not be run; a run that exits unsuccessfully still returns its
  // output, which callers check through its success flag.
  std::function<std::expected<CommandOutput, InstallError>(const std::filesystem::path&, const std::vector<std::string>&,
                                                           std::chrono::milliseconds)>
      run_program;
  std::function<std::expected<std::filesystem::path, InstallError>(SystemTool)> locate_tool;
};

InstallContext make_install_context(AppHandle& app, Env& env, const Endpoints& endpoints,
                                    const http::TransportSettings& transport);

}  // namespace kinst
