// The folders of one user by the Windows conventions, and where the
// installer, its private Node.js runtime and the agents keep their files.
#include "platform/folders.h"

#include "platform/home_folder.h"
#include "platform/utf8_path.h"

namespace kinst {

namespace fs = std::filesystem;

namespace {

// Converts a UTF-8 environment value into a filesystem path; most variables read in this file go
// through it.
fs::path env_path(const std::string& value) { return path_from_utf8(value); }

}  // namespace

std::expected<fs::path, InstallError> resolve_home_dir(const Env& env) {
  const std::optional<std::string> home = profile_home(env);
  // The profile order is used (USERPROFILE, then HOME), the same one resolve_installer_paths uses,
  // so both give the same home.
  if (!home) return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定当前用户主目录。"));
  return path_from_utf8(*home);
}

std::expected<fs::path, InstallError> system32_dir(std::string_view name, const Env& env) {
  auto root = env.get("SystemRoot");
  // SystemRoot wins whenever it is set; WINDIR is read only when it is absent, e.g.
  // SystemRoot=C:\Windows with name "cmd.exe" gives C:\Windows\System32\cmd.exe.
  if (!root) root = env.get("WINDIR");
  if (!root) return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kNoSystemFolderMessage));
  return path_from_utf8(*root) / "System32" / path_from_utf8(name);
}

fs::path local_app_data_dir(const fs::path& home, const Env& env) {
  // env.get gives an engaged optional even for an empty value, so an empty LOCALAPPDATA wins over
  // the home fallback.
  if (auto value = env.get("LOCALAPPDATA")) return env_path(*value);
  return home / "AppData" / "Local";
}

fs::path runtime_node_dir(const fs::path& home, const Env& env) {
  return local_app_data_dir(home, env) / kInstallerDataFolderName / "runtime" / kRuntimeNodeFolderName;
}

std::vector<fs::path> tool_search_dirs(const std::optional<fs::path>& home, const Env& env) {
  std::vector<fs::path> dirs;
  // Without a home but with LOCALAPPDATA set, the empty path passed here is never used, because
  // local_app_data_dir returns the variable first; with neither, the runtime folder is left out.
  if (home || env.get("LOCALAPPDATA")) dirs.push_back(runtime_node_dir(home.value_or(fs::path()), env));
  if (auto program_files = env.get("ProgramFiles")) {
    const fs::path base = env_path(*program_files);
    dirs.push_back(base / "nodejs");
    dirs.push_back(base / "Git" / "cmd");
    dirs.push_back(base / "Git" / "bin");
  }
  // No fallback here: only the runtime folder goes through local_app_data_dir.
  if (auto local = env.get("LOCALAPPDATA")) {
    const fs::path base = env_path(*local);
    dirs.push_back(base / "Programs" / "nodejs");
    dirs.push_back(base / "Microsoft" / "WindowsApps");
    dirs.push_back(base / "Microsoft" / "WinGet" / "Links");
  }
  // This can name the same folder as the APPDATA entry below; both are kept, home first.
  if (home) dirs.push_back(*home / "AppData" / "Roaming" / "npm");
  if (auto app_data = env.get("APPDATA")) dirs.push_back(env_path(*app_data) / "npm");
  return dirs;
}

namespace {

// Logs, state and the hermes files sit under the local application-data folder, while the kestrune
// and codex files sit under the home folder itself.
InstallerPaths build_installer_paths(const fs::path& home, const Env& env) {
  const fs::path local = local_app_data_dir(home, env);
  InstallerPaths paths;
  paths.home_dir = home;
  paths.installer_logs_dir = local / kInstallerDataFolderName / "logs";
  paths.installer_state_dir = local / kInstallerDataFolderName / "state";
  paths.kestrune_config_file = home / ".kestrune" / "kestrune.json";
  paths.hermes_dir = local / "hermes";
  paths.hermes_config_file = local / "hermes" / "config.yaml";
  paths.codex_config_file = home / ".codex" / "config.toml";
  return paths;
}

}  // namespace

std::expected<InstallerPaths, InstallError> resolve_installer_paths(const Env& env) {
  const auto home = profile_home(env);
  if (!home) {
    return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定当前用户主目录。"));
  }
  // The home is converted exactly as read, so a variable set to an empty value yields an empty
  // home path and paths relative to it.
  return build_installer_paths(env_path(*home), env);
}

fs::path tool_home_dir(const Env& env) {
  // The tool order is used (HOME, then USERPROFILE); with neither set the result is the empty
  // path, not an error.
  if (auto home = tool_home(env)) return env_path(*home);
  return {};
}

}  // namespace kinst
