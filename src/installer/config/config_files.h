// Backups of a product's configuration file and the write that replaces it
// without ever leaving a half-written file, shared by the three product
// installers: a general form that names the product by a label, and the
// Kestrune form with its own fixed texts.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "install_types.h"
#include "platform/files.h"

namespace kinst {

// The messages and names of one product's backups and writes.
struct ConfigFileTexts {
  std::string backup_folder_failed;  // CONFIG_BACKUP_FAILED
  std::string backup_copy_failed;    // CONFIG_BACKUP_FAILED
  std::string folder_failed;         // CONFIG_WRITE_FAILED from here on
  std::string temp_write_failed;
  std::string flush_failed;
  std::string replace_failed;
  // The backup's name part when the file has no name that is UTF-8 text.
  std::string backup_name_fallback;
  // The temporary file's extension; none: the file's own extension (or
  // "config" when it has none) followed by ".tmp".
  std::optional<std::string> temp_extension;
};

// The largest configuration file read: far beyond any hand-kept settings,
// and small enough that a stray huge file costs neither memory nor minutes.
inline constexpr std::size_t kConfigMaxBytes = std::size_t{4} << 20;

// Reads a configuration file as text.  Missing: nothing is at the path;
// unreadable: any other failure, text that is not well-formed UTF-8, a file
// larger than kConfigMaxBytes and anything but a regular file (a FIFO is
// refused at once, never waited on) included.
enum class ConfigReadFailure { missing, unreadable };
std::expected<std::string, ConfigReadFailure> read_config_text(const std::filesystem::path& path);

// The file's text, or none when nothing is at the path; CONFIG_WRITE_FAILED
// with `unreadable_message` for any other failure (see read_config_text).
std::expected<std::optional<std::string>, InstallError> read_config_if_present(const std::filesystem::path& path,
                                                                               std::string_view unreadable_message);

// The texts of the general members for a product label ("Hermes", "Codex").
ConfigFileTexts general_config_texts(std::string_view label);
// The texts of the Kestrune members.
const ConfigFileTexts& kestrune_config_texts();

// Creates the folder with all missing parents; an existing folder is fine.
std::expected<void, std::error_code> create_config_folders(const std::filesystem::path& folder);

// The file-system operations a backup and a write are made of, the system's
// own by default; tests put one that fails in place of a system operation.
struct ConfigFileSystem {
  bool (*has_metadata)(const std::filesystem::path&) = os::has_metadata;
  std::expected<void, std::error_code> (*create_folders)(const std::filesystem::path&) = create_config_folders;
  std::expected<void, std::error_code> (*copy_to_new_file)(const std::filesystem::path&,
                                                           const std::filesystem::path&) = os::copy_to_new_file;
  std::expected<void, os::WriteError> (*write_atomically)(const std::filesystem::path&, std::string_view,
                                                          const std::filesystem::path&) = os::write_file_atomically;
};
// The stamp in a backup's name: whole seconds since 1970-01-01 UTC, or
// "unknown-time" for a clock set before then.
std::string backup_timestamp();
std::string backup_timestamp_at(std::chrono::system_clock::time_point now);

// The folder the Hermes and Codex backups go to: the file's own folder, or
// "." for a bare file name.
std::filesystem::path backup_folder_for(const std::filesystem::path& config_path);

// The pattern of the temporary file a write goes through, beside the
// configuration file: the file is created under it with a random part
// before its extension (config.yaml.tmp gives config.yaml.<random>.tmp).
std::filesystem::path config_temp_path(const std::filesystem::path& config_path, const ConfigFileTexts& texts);

// The backup's path, or none when there is no file to back up (then nothing
// is created).  The backup is named after the file, ".bak-" and the stamp; a
// backup never replaces another, so a second one with the same stamp gets
// "-1" after it, the next "-2", and so on.  It is whole or absent: the copy
// gets its name only once it is complete and on the disk.  Anything at the
// path but a regular file (a folder, a FIFO) fails the copy at once.  Copies
// of earlier backups of the file that a stopped program left half-made in
// the backup folder are removed first, once they are an hour old.
using BackupOutcome = std::expected<std::optional<std::filesystem::path>, InstallError>;
BackupOutcome backup_config_file(const std::filesystem::path& config_path, const std::filesystem::path& backup_folder,
                                 std::string_view stamp, std::string_view label);
BackupOutcome backup_kestrune_config(const std::filesystem::path& config_path,
                                     const std::filesystem::path& backup_folder, std::string_view stamp);

// Writes the text byte for byte through a new temporary file, which is
// flushed to the disk before it is moved over the configuration file in one
// step: readers see the old file or the whole new one.  The temporary file
// is never one another program placed (a link there is not followed) and
// is removed when a step fails; the configuration file is then as it was.
// A text past kConfigMaxBytes, which no later reading would take, is
// refused with the replacing message and the file left as it is.  The
// temporary files of earlier writes of the file that a stopped program left
// behind (regular files of the writer's own naming, an hour old) are
// removed first.
std::expected<void, InstallError> write_config_atomically(const std::filesystem::path& config_path,
                                                          std::string_view text, std::string_view label);
std::expected<void, InstallError> write_kestrune_config(const std::filesystem::path& config_path,
                                                        std::string_view text);

// The Hermes and Codex way of changing their file, in two steps a stage each:
// a backup beside the file, stamped now (none when there is no file); then
// the file read as read_config_if_present does, the whole new text made from
// it by `merge`, and written as write_config_atomically does.  Nothing is
// written when the read or the merge fails.
BackupOutcome back_up_beside(const std::filesystem::path& config_path, std::string_view label);
using ConfigMerge = std::function<std::expected<std::string, InstallError>(const std::optional<std::string>& existing)>;
std::expected<void, InstallError> merge_into_config(const std::filesystem::path& config_path, std::string_view label,
                                                    std::string_view unreadable_message, const ConfigMerge& merge);

// The same with given texts and operations.
BackupOutcome backup_config_with(const ConfigFileSystem& fs, const ConfigFileTexts& texts,
                                 const std::filesystem::path& config_path, const std::filesystem::path& backup_folder,
                                 std::string_view stamp);
std::expected<void, InstallError> write_config_with(const ConfigFileSystem& fs, const ConfigFileTexts& texts,
                                                    const std::filesystem::path& config_path, std::string_view text);

}  // namespace kinst
