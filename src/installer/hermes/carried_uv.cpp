// Checking and placing the carried uv.exe; see carried_uv.h.
#include "installer/hermes/carried_uv.h"

#include <string>
#include <system_error>

#include "installer/hermes/base_folder.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sha256.h"

namespace kinst::hermes {

namespace fs = std::filesystem;

namespace {

InstallError failed(std::string_view message) { return make_install_error(InstallErrorCode::CommandFailed, message); }

// Writes the bytes straight from where they lie (the executable's read-only
// data) into a new file under a name no other program can have placed a
// link at; the file is gone again when the write fails.
std::optional<fs::path> write_temporary(const fs::path& folder, const Payload& uv) {
  auto temp = os::create_unique_file(folder / "uv.tmp", /*executable=*/true);
  if (!temp) return std::nullopt;
  if (temp->file.write(uv.bytes) && temp->file.close()) return std::move(temp->path);
  (void)temp->file.close();
  (void)os::remove_file(temp->path);
  return std::nullopt;
}

}  // namespace

fs::path carried_uv_target(const fs::path& base) { return hermes_folder(base) / "bin" / "uv.exe"; }

namespace {

// A failed deletion of the old uv.exe (typically because it is running)
// becomes COMMAND_FAILED kUvInUseMessage; a successful one nothing.
std::expected<void, InstallError> uv_in_use_error(bool deleted) {
  if (deleted) return {};
  return std::unexpected(failed(kUvInUseMessage));
}

}  // namespace

std::expected<fs::path, InstallError> install_carried_uv(const fs::path& base, const Payload& uv) {
  if (!uv.intact()) return std::unexpected(failed(kCarriedUvDigestMismatchMessage));

  const fs::path target = carried_uv_target(base);
  if (os::is_regular_file(target)) {
    auto existing = sha256_file_hex(target);
    if (!existing) return std::unexpected(failed(kUvReadExistingFailedMessage));
    if (*existing == uv.sha256) return target;
  }

  const fs::path folder = target.parent_path();
  if (folder.empty()) return std::unexpected(failed(kUvFolderUnknownMessage));
  if (!os::create_folders(folder)) return std::unexpected(failed(kUvFolderCreateFailedMessage));

  const std::optional<fs::path> temp = write_temporary(folder, uv);
  if (!temp) return std::unexpected(failed(kUvWriteFailedMessage));
  // A failed install leaves no temporary file behind.
  const auto drop_temp = [&] { (void)os::remove_file(*temp); };
  // Delete, then rename: a running uv.exe cannot be deleted, and the user is
  // asked to close Hermes rather than left with a half-replaced program.  A
  // folder standing at the target is not deleted as a file either.
  if (os::has_metadata(target)) {
    if (auto in_use = uv_in_use_error(os::remove_file(target)); !in_use) {
      drop_temp();
      return std::unexpected(in_use.error());
    }
  }
  if (!os::move_replacing(*temp, target)) {
    drop_temp();
    return std::unexpected(failed(kUvRenameFailedMessage));
  }
  return target;
}

}  // namespace kinst::hermes
