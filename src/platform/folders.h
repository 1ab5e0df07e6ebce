// Where things live for the current user, by the Windows conventions: the
// local application-data folder, the installer's own folders, the private
// Node.js runtime, the agents' configuration files and the extra folders in
// which tools are looked for.  Everything here only computes paths from the
// environment and a home folder; nothing touches the file system.  Paths are
// joined with the native separator (a backslash on Windows).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "platform/env.h"

namespace kinst {

// The well-known paths of one user.
struct InstallerPaths {
  std::filesystem::path home_dir;
  std::filesystem::path installer_logs_dir;
  std::filesystem::path installer_state_dir;
  std::filesystem::path kestrune_config_file;
  std::filesystem::path hermes_dir;
  std::filesystem::path hermes_config_file;
  std::filesystem::path codex_config_file;
  bool operator==(const InstallerPaths&) const = default;
};

inline constexpr std::string_view kInstallerDataFolderName = "KestruneInstaller";
inline constexpr std::string_view kRuntimeNodeFolderName = "node-v22.19.0-win-x64";

// LOCALAPPDATA when set (even empty), else home\AppData\Local.
std::filesystem::path local_app_data_dir(const std::filesystem::path& home, const Env& env);

// local_app_data_dir\KestruneInstaller\runtime\node-v22.19.0-win-x64.
std::filesystem::path runtime_node_dir(const std::filesystem::path& home, const Env& env);

// The folders searched for tools before PATH, in order, duplicates kept.
// Without a home only the folders that do not lie under it are given.
std::vector<std::filesystem::path> tool_search_dirs(const std::optional<std::filesystem::path>& home, const Env& env);

// Home is USERPROFILE, else HOME; neither set gives CONFIG_WRITE_FAILED.
std::expected<InstallerPaths, InstallError> resolve_installer_paths(const Env& env);

// USERPROFILE, else HOME, as it is (a variable set to nothing counts too);
// CONFIG_WRITE_FAILED when neither is set.
std::expected<std::filesystem::path, InstallError> resolve_home_dir(const Env& env);

// Without SystemRoot or WINDIR there is no Windows system folder: the
// programs of the user's startup entry cannot be found.
inline constexpr std::string_view kNoSystemFolderMessage = "Windows Gateway 启动项仅支持 Windows 系统。";

// <SystemRoot, else WINDIR>\System32\<name>; the file is not looked for.
// COMMAND_FAILED with kNoSystemFolderMessage when neither is set.
std::expected<std::filesystem::path, InstallError> system32_dir(std::string_view name, const Env& env);

// The home folder for tool lookups and a child's search path: HOME, else
// USERPROFILE, else the empty path.  (The path record above prefers
// USERPROFILE; both orders are intended.)
std::filesystem::path tool_home_dir(const Env& env);

}  // namespace kinst
