// The backup and the atomic write of a configuration file, step by step;
// each step that fails has its own message, and the system's error behind it
// is dropped (the page shows the message to the user).
#include "installer/config/config_files.h"

#include <algorithm>

#include "platform/utf8_path.h"
#include "support/utf8_lossy.h"

namespace kinst {
namespace {

// Enough for any number of installs within one second (or with a clock
// before 1970, when every stamp is the same).
constexpr int kMaxBackupsPerStamp = 10000;

// A write or a copy takes seconds; a temporary file of ours an hour old was
// left by a program stopped half-way (a copy as large as the file, a write
// holding its secrets), and no one else will ever finish it.
constexpr std::chrono::hours kStaleTempAge{1};

std::string with_label(std::string_view before, std::string_view label, std::string_view after) {
  std::string text(before);
  text += label;
  text += after;
  return text;
}

// The path's last part as UTF-8 text, or none when it has none that is.
std::optional<std::string> utf8_text(const std::filesystem::path& part) {
  try {
    std::string text = path_to_utf8(part);
    if (text.empty() || !is_valid_utf8(text)) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;  // a Windows name with a lone surrogate
  }
}

// The name a backup of the file starts with, before its stamp.
std::string backup_name_start(const std::filesystem::path& config_path, const ConfigFileTexts& texts) {
  return utf8_text(config_path.filename()).value_or(texts.backup_name_fallback) + ".bak-";
}

// What follows a backup's name start: a stamp, alone or with a number after
// it ("1700000000", "unknown-time-2").
bool is_backup_stamp(std::string_view rest) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (rest.starts_with("unknown-time")) {
    rest.remove_prefix(std::string_view("unknown-time").size());
  } else {
    const std::size_t end = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (end == 0) return false;
    rest.remove_prefix(end);
  }
  return rest.empty() || (rest.starts_with('-') && digits(rest.substr(1)));
}

// Removes the temporary files that a write through `temp_pattern` left
// behind when it was stopped, if they are old enough to be abandoned.
void remove_stale_temp_files(const std::filesystem::path& temp_pattern) {
  const std::filesystem::path stem = temp_pattern.stem();
  const std::filesystem::path extension = temp_pattern.extension();
  os::remove_stale_files(
      temp_pattern.parent_path(),
      [&](const std::filesystem::path& name) { return os::unique_name_stem(name, extension) == stem; }, kStaleTempAge);
}

// The same for the copies of backups of this file stopped half-way, whatever
// their stamp: a copy is made as the backup's name with ".tmp".
void remove_stale_backup_copies(const std::filesystem::path& config_path, const std::filesystem::path& backup_folder,
                                const ConfigFileTexts& texts) {
  const std::string start = backup_name_start(config_path, texts);
  os::remove_stale_files(
      backup_folder,
      [&](const std::filesystem::path& name) {
        std::optional<std::filesystem::path> stem = os::unique_name_stem(name, ".tmp");
        if (!stem) return false;
        std::optional<std::string> text = utf8_text(*stem);
        return text && text->starts_with(start) && is_backup_stamp(std::string_view(*text).substr(start.size()));
      },
      kStaleTempAge);
}

InstallError backup_error(const std::string& message) {
  return make_install_error(InstallErrorCode::ConfigBackupFailed, message);
}

InstallError write_error(const std::string& message) {
  return make_install_error(InstallErrorCode::ConfigWriteFailed, message);
}

}  // namespace

std::expected<std::string, ConfigReadFailure> read_config_text(const std::filesystem::path& path) {
  auto text = os::read_regular_file(path, kConfigMaxBytes);
  if (!text) {
    return std::unexpected(text.error().failure == os::ReadFailure::missing ? ConfigReadFailure::missing
                                                                            : ConfigReadFailure::unreadable);
  }
  if (!is_valid_utf8(*text)) return std::unexpected(ConfigReadFailure::unreadable);
  return std::move(*text);
}

ConfigFileTexts general_config_texts(std::string_view label) {
  return ConfigFileTexts{
      .backup_folder_failed = with_label("无法创建 ", label, " 配置备份目录。"),
      .backup_copy_failed = with_label("无法备份现有 ", label, " 配置。"),
      .folder_failed = with_label("无法创建 ", label, " 配置目录。"),
      .temp_write_failed = with_label("无法写入临时 ", label, " 配置文件。"),
      .flush_failed = with_label("无法持久化 ", label, " 配置。"),
      .replace_failed = with_label("无法替换 ", label, " 配置文件。"),
      .backup_name_fallback = "config",
      .temp_extension = std::nullopt,
  };
}

const ConfigFileTexts& kestrune_config_texts() {
  static const ConfigFileTexts texts{
      .backup_folder_failed = "无法创建 Kestrune 配置备份目录。",
      .backup_copy_failed = "无法备份现有 Kestrune 配置。",
      .folder_failed = "无法创建 Kestrune 配置目录。",
      .temp_write_failed = "无法写入临时配置文件。",
      .flush_failed = "无法持久化 Kestrune 配置。",
      .replace_failed = "无法替换 Kestrune 配置文件。",
      .backup_name_fallback = "kestrune.json",
      .temp_extension = "json.tmp",
  };
  return texts;
}

std::expected<void, std::error_code> create_config_folders(const std::filesystem::path& folder) {
  return os::create_folders(folder);
}

std::string backup_timestamp() { return backup_timestamp_at(std::chrono::system_clock::now()); }

std::string backup_timestamp_at(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return "unknown-time";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::filesystem::path backup_folder_for(const std::filesystem::path& config_path) {
  std::filesystem::path parent = config_path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path config_temp_path(const std::filesystem::path& config_path, const ConfigFileTexts& texts) {
  std::string extension;
  if (texts.temp_extension) {
    extension = *texts.temp_extension;
  } else {
    // ".yaml" becomes "yaml.tmp"; no extension (or none as UTF-8) "config.tmp".
    std::optional<std::string> own = utf8_text(config_path.extension());
    extension = (own && own->size() > 1 ? own->substr(1) : std::string("config")) + ".tmp";
  }
  std::filesystem::path temp = config_path;
  return temp.replace_extension(path_from_utf8(extension));
}

BackupOutcome backup_config_with(const ConfigFileSystem& fs, const ConfigFileTexts& texts,
                                 const std::filesystem::path& config_path, const std::filesystem::path& backup_folder,
                                 std::string_view stamp) {
  if (!fs.has_metadata(config_path)) return std::nullopt;
  if (!fs.create_folders(backup_folder)) return std::unexpected(backup_error(texts.backup_folder_failed));
  remove_stale_backup_copies(config_path, backup_folder, texts);
  const std::string name = backup_name_start(config_path, texts) + std::string(stamp);
  for (int n = 0; n < kMaxBackupsPerStamp; ++n) {
    std::filesystem::path target = backup_folder / path_from_utf8(n == 0 ? name : name + "-" + std::to_string(n));
    auto copied = fs.copy_to_new_file(config_path, target);
    if (copied) return target;
    if (copied.error() != std::errc::file_exists) break;
  }
  return std::unexpected(backup_error(texts.backup_copy_failed));
}

std::expected<void, InstallError> write_config_with(const ConfigFileSystem& fs, const ConfigFileTexts& texts,
                                                    const std::filesystem::path& config_path, std::string_view text) {
  // A file past the read bound would be refused by every later reading (the
  // next install, the dashboard address): the old file stays instead.
  if (text.size() > kConfigMaxBytes) return std::unexpected(write_error(texts.replace_failed));
  const std::filesystem::path parent = config_path.parent_path();
  if (!parent.empty() && !fs.create_folders(parent)) return std::unexpected(write_error(texts.folder_failed));
  const std::filesystem::path temp_pattern = config_temp_path(config_path, texts);
  remove_stale_temp_files(temp_pattern);
  auto written = fs.write_atomically(config_path, text, temp_pattern);
  if (written) return {};
  switch (written.error().step) {
    case os::WriteStep::write:
      return std::unexpected(write_error(texts.temp_write_failed));
    case os::WriteStep::flush:
      return std::unexpected(write_error(texts.flush_failed));
    case os::WriteStep::move:
      break;
  }
  return std::unexpected(write_error(texts.replace_failed));
}

BackupOutcome backup_config_file(const std::filesystem::path& config_path, const std::filesystem::path& backup_folder,
                                 std::string_view stamp, std::string_view label) {
  return backup_config_with(ConfigFileSystem{}, general_config_texts(label), config_path, backup_folder, stamp);
}

BackupOutcome backup_kestrune_config(const std::filesystem::path& config_path,
                                     const std::filesystem::path& backup_folder, std::string_view stamp) {
  return backup_config_with(ConfigFileSystem{}, kestrune_config_texts(), config_path, backup_folder, stamp);
}

std::expected<void, InstallError> write_config_atomically(const std::filesystem::path& config_path,
                                                          std::string_view text, std::string_view label) {
  return write_config_with(ConfigFileSystem{}, general_config_texts(label), config_path, text);
}

std::expected<void, InstallError> write_kestrune_config(const std::filesystem::path& config_path,
                                                        std::string_view text) {
  return write_config_with(ConfigFileSystem{}, kestrune_config_texts(), config_path, text);
}

std::expected<std::optional<std::string>, InstallError> read_config_if_present(const std::filesystem::path& path,
                                                                               std::string_view unreadable_message) {
  auto text = read_config_text(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error() == ConfigReadFailure::missing) return std::optional<std::string>();
  return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, unreadable_message));
}

BackupOutcome back_up_beside(const std::filesystem::path& config_path, std::string_view label) {
  return backup_config_file(config_path, backup_folder_for(config_path), backup_timestamp(), label);
}

std::expected<void, InstallError> merge_into_config(const std::filesystem::path& config_path, std::string_view label,
                                                    std::string_view unreadable_message, const ConfigMerge& merge) {
  auto existing = read_config_if_present(config_path, unreadable_message);
  if (!existing) return std::unexpected(std::move(existing.error()));
  auto merged = merge(*existing);
  if (!merged) return std::unexpected(std::move(merged.error()));
  return write_config_atomically(config_path, *merged, label);
}

}  // namespace kinst
