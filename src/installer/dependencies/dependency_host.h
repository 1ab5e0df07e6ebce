// What the dependency installers need from the rest of the program, as plain
// function objects: running a program, finding a tool, the environment, the
// remote addresses, the carried setup program and the time limits.  The
// product fills it from the real runner and locator; tests hand in fakes.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/endpoints.h"
#include "install_types.h"
#include "process/runner.h"
#include "process/tools.h"
#include "support/http_client.h"
#include "platform/payload.h"

namespace kinst::deps {

using RunProgram = std::function<std::expected<CommandOutput, InstallError>(
    const std::filesystem::path& program, const std::vector<std::string>& args, std::chrono::seconds timeout)>;
using LocateTool = std::function<std::expected<std::filesystem::path, InstallError>(SystemTool)>;
using ReadEnv = std::function<std::optional<std::string>(std::string_view name)>;

// The SHA-256 of node-v22.19.0-win-x64.zip as the release publishes it.
inline constexpr std::string_view kNodeArchiveSha256 =
    "ea3fad0e67a991d8477d8c01344b56e69c676ccb733f065b22436994b1253f86";

struct TimeLimits {
  std::chrono::seconds request{900};
  std::chrono::milliseconds retry_pause{250};
  std::chrono::seconds unpack{900};
  std::chrono::seconds setup{900};
  std::chrono::seconds winget{300};
  std::chrono::seconds version_check{30};
};

struct DependencyHost {
  RunProgram run_program;
  LocateTool locate_tool;
  ReadEnv read_env;
  // The private runtime folder for a home folder.
  std::function<std::filesystem::path(const std::filesystem::path& home)> runtime_node_dir;
  // The user's temporary folder.
  std::function<std::filesystem::path()> temp_dir;
  // Waits between download attempts.
  std::function<void(std::chrono::milliseconds)> pause;
  Endpoints endpoints;
  http::TransportSettings transport;
  Payload carried_git;
  std::string node_archive_sha256{kNodeArchiveSha256};
  TimeLimits limits;
};

}  // namespace kinst::deps
