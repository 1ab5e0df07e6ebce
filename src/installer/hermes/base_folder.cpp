/*
 * Finds the local application-data folder from the environment and names the Hermes folder beneath
 * it.
 */
#include "installer/hermes/base_folder.h"

#include "platform/utf8_path.h"

namespace kinst::hermes {

std::expected<std::filesystem::path, InstallError> resolve_local_app_data(const Env& env) {
  if (auto local = env.get("LOCALAPPDATA")) return path_from_utf8(*local);
  // Used only when LOCALAPPDATA is unset; e.g. USERPROFILE C:\Users\a gives
  // C:\Users\a\AppData\Local.
  if (auto profile = env.get("USERPROFILE")) return path_from_utf8(*profile) / "AppData" / "Local";
  return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, kHermesBaseFolderMissingMessage));
}

std::filesystem::path hermes_folder(const std::filesystem::path& base) { return base / "hermes"; }

}  // namespace kinst::hermes
