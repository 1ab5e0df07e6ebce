// Backups and the atomic write of configuration files, on the real file
// system of a temporary folder, with each step made to fail once.
#include <gtest/gtest.h>

#include <chrono>

#include "installer/config/config_files.h"
#include "support/files.h"
#include "support/temp_home.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::read_file;
using testing::write_file;

// With no file at the path, the backup succeeds with an empty optional, meaning no backup path,
// and the folder it was given is not created either.
TEST(ConfigBackup, NothingToBackUpCreatesNothing) {
  TempHome home;
  const fs::path folder = home.home() / ".kestrune";
  auto backup = backup_kestrune_config(folder / "kestrune.json", folder, "1700000000");
  ASSERT_TRUE(backup.has_value());
  EXPECT_FALSE(backup->has_value());
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ConfigBackup, BackupsBesideTheFileNeverReplaceEachOther) {
  TempHome home;
  const fs::path config = home.home() / ".codex" / "config.toml";
  write_file(config, "first");
  // The result is an expected holding an optional path, hence the double dereference below; here
  // backup_folder_for(config) is the file's own folder.
  auto first = backup_config_file(config, backup_folder_for(config), "1700000000", "Codex");
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(**first, config.parent_path() / "config.toml.bak-1700000000");

  // A second install within the same second keeps the first backup.
  write_file(config, "second");
  auto second = backup_config_file(config, backup_folder_for(config), "1700000000", "Codex");
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ(**second, config.parent_path() / "config.toml.bak-1700000000-1");
  EXPECT_EQ(read_file(**first), "first");
  EXPECT_EQ(read_file(**second), "second");

  // So does every backup taken with a clock before 1970.
  const fs::path kestrune = home.home() / ".kestrune" / "kestrune.json";
  write_file(kestrune, "{}");
  const fs::path elsewhere = home.root() / "backups";
  // Three backups with the same stamp into the folder elsewhere get the base name, then -1, then
  // -2.
  for (const char* expected : {"kestrune.json.bak-unknown-time", "kestrune.json.bak-unknown-time-1",
                               "kestrune.json.bak-unknown-time-2"}) {
    auto backup = backup_kestrune_config(kestrune, elsewhere, "unknown-time");
    ASSERT_TRUE(backup.has_value() && backup->has_value());
    EXPECT_EQ(**backup, elsewhere / expected);
  }
}

// Stamps are whole seconds since 1970 rounded down, so the 999 ms are dropped. The epoch gives
// "0", and an earlier time gives "unknown-time" instead of a negative number. The stamp for now is
// digits only.
TEST(ConfigBackup, TimestampIsWholeSecondsSince1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(backup_timestamp_at(epoch + seconds(1700000000) + milliseconds(999)), "1700000000");
  EXPECT_EQ(backup_timestamp_at(epoch), "0");
  EXPECT_EQ(backup_timestamp_at(epoch - seconds(1)), "unknown-time");
  const std::string now = backup_timestamp();
  EXPECT_FALSE(now.empty());
  EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
}

// The temporary name stays in the file's folder. With general texts it is the file name plus
// ".tmp", and an extensionless "settings" becomes "settings.config.tmp". With Kestrune texts the
// stem gets ".json.tmp", so "other.conf" becomes "other.json.tmp".
TEST(ConfigWrite, TemporaryFileSitsBesideTheConfigurationFile) {
  const struct {
    fs::path config;
    bool kestrune;
    fs::path temp;
  } cases[] = {
      {"a/config.yaml", false, "a/config.yaml.tmp"},
      {"a/config.toml", false, "a/config.toml.tmp"},
      {"a/settings", false, "a/settings.config.tmp"},
      {"a/kestrune.json", true, "a/kestrune.json.tmp"},
      {"a/other.conf", true, "a/other.json.tmp"},
  };
  for (const auto& c : cases) {
    const ConfigFileTexts texts = c.kestrune ? kestrune_config_texts() : general_config_texts("Hermes");
    EXPECT_EQ(config_temp_path(c.config, texts), c.temp) << c.config;
  }
}

// The first write creates the .kestrune folder, and the bytes, UTF-8 included, are written
// unchanged. A second write replaces the first, and no kestrune.json.tmp is left behind.
TEST(ConfigWrite, WritesTheBytesThroughTheTemporaryFile) {
  TempHome home;
  const fs::path config = home.home() / ".kestrune" / "kestrune.json";
  ASSERT_TRUE(write_kestrune_config(config, "{\n  \"a\": \"é\"\n}").has_value());
  EXPECT_EQ(read_file(config), "{\n  \"a\": \"é\"\n}");
  ASSERT_TRUE(write_kestrune_config(config, "{}").has_value());
  EXPECT_EQ(read_file(config), "{}");
  EXPECT_FALSE(fs::exists(config.parent_path() / "kestrune.json.tmp"));

  const fs::path yaml = home.local_app_data() / "hermes" / "config.yaml";
  ASSERT_TRUE(write_config_atomically(yaml, "model: x\n", "Hermes").has_value());
  EXPECT_EQ(read_file(yaml), "model: x\n");
  // The Hermes folder holds a single entry, the written file, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(yaml.parent_path()), fs::directory_iterator()), 1);
}

// Each operation, one at a time, made to fail.
std::expected<void, std::error_code> refuse(const fs::path&) {
  // Takes the place of a one-path member of ConfigFileSystem and fails with permission_denied,
  // touching nothing.
  return std::unexpected(std::make_error_code(std::errc::permission_denied));
}
// The same, for the two-path copy_to_new_file.
std::expected<void, std::error_code> refuse2(const fs::path&, const fs::path&) {
  return std::unexpected(std::make_error_code(std::errc::permission_denied));
}
// The step argument decides which stage of write_atomically reports no_space_on_device, so one
// template serves the write, flush and move rows.
template <os::WriteStep step>
std::expected<void, os::WriteError> refuse_write(const fs::path&, std::string_view, const fs::path&) {
  return std::unexpected(os::WriteError{step, std::make_error_code(std::errc::no_space_on_device)});
}

// Each row breaks one member of a ConfigFileSystem and runs a backup or a write, first with Hermes
// texts and then with Kestrune texts. The error code tells a backup from a write, and the message
// comes from the texts, so a failed create_folders reads differently in each. The Kestrune
// temporary-write message names no product. The file keeps "old" every time.
TEST(ConfigWrite, EveryFailingStepHasItsMessageAndLeavesTheFile) {
  struct Case {
    const char* step;
    void (*break_step)(ConfigFileSystem&);
    bool backup;
    const char* hermes;
    const char* kestrune;
  };
  const Case cases[] = {
      {"backup folder", [](ConfigFileSystem& f) { f.create_folders = refuse; }, true, "无法创建 Hermes 配置备份目录。",
       "无法创建 Kestrune 配置备份目录。"},
      {"backup copy", [](ConfigFileSystem& f) { f.copy_to_new_file = refuse2; }, true, "无法备份现有 Hermes 配置。",
       "无法备份现有 Kestrune 配置。"},
      {"folder", [](ConfigFileSystem& f) { f.create_folders = refuse; }, false, "无法创建 Hermes 配置目录。",
       "无法创建 Kestrune 配置目录。"},
      {"temp write", [](ConfigFileSystem& f) { f.write_atomically = refuse_write<os::WriteStep::write>; }, false,
       "无法写入临时 Hermes 配置文件。", "无法写入临时配置文件。"},
      {"flush", [](ConfigFileSystem& f) { f.write_atomically = refuse_write<os::WriteStep::flush>; }, false,
       "无法持久化 Hermes 配置。", "无法持久化 Kestrune 配置。"},
      {"move", [](ConfigFileSystem& f) { f.write_atomically = refuse_write<os::WriteStep::move>; }, false,
       "无法替换 Hermes 配置文件。", "无法替换 Kestrune 配置文件。"},
  };
  TempHome home;
  const fs::path config = home.home() / "app" / "config.json";
  write_file(config, "old");
  for (const Case& c : cases) {
    // The members left as built do real work, so in the "backup copy" row the backups folder is
    // made and only the copy fails.
    ConfigFileSystem broken;
    c.break_step(broken);
    for (bool kestrune : {false, true}) {
      const ConfigFileTexts texts = kestrune ? kestrune_config_texts() : general_config_texts("Hermes");
      const std::string expected = kestrune ? c.kestrune : c.hermes;
      if (c.backup) {
        auto backup = backup_config_with(broken, texts, config, home.root() / "backups", "1");
        ASSERT_FALSE(backup.has_value()) << c.step;
        EXPECT_EQ(backup.error(), make_install_error(InstallErrorCode::ConfigBackupFailed, expected)) << c.step;
      } else {
        auto written = write_config_with(broken, texts, config, "new");
        ASSERT_FALSE(written.has_value()) << c.step;
        EXPECT_EQ(written.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, expected)) << c.step;
      }
      // This is checked after every row, so no earlier failure may have touched the file.
      EXPECT_EQ(read_file(config), "old") << c.step;
    }
  }
}

TEST(ConfigWrite, FailuresOfTheRealSystem) {
  TempHome home;
  // The configuration folder's place is taken by a file.
  write_file(home.root() / "blocked", "x");
  auto folder = write_config_atomically(home.root() / "blocked" / "config.yaml", "a", "Hermes");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "无法创建 Hermes 配置目录。");

  // The system refuses to replace what is at the configuration path: the
  // temporary file with the new text is removed again.
  const fs::path occupied = home.home() / ".codex" / "config.toml";
  fs::create_directories(occupied / "inside");
  // config.toml is a folder holding "inside", so the move onto it fails.
  auto move = write_config_atomically(occupied, "new", "Codex");
  ASSERT_FALSE(move.has_value());
  EXPECT_EQ(move.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, "无法替换 Codex 配置文件。"));
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
  // The count of 1 is what shows the removal, since the temporary file sat in this same folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(occupied.parent_path()), fs::directory_iterator()), 1);

  // A folder at the configuration path is backed up in vain.
  auto backup = backup_config_file(occupied, occupied.parent_path(), "5", "Codex");
  ASSERT_FALSE(backup.has_value());
  EXPECT_EQ(backup.error(), make_install_error(InstallErrorCode::ConfigBackupFailed, "无法备份现有 Codex 配置。"));
}

#ifndef _WIN32
// Returns the permission bits, setuid, setgid and sticky included. The result of stat is not
// checked, so a path it cannot stat yields 0 from the zeroed struct.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A kestrune.json that did not exist is created 0600. The loop below shows that a stale
// kestrune.json.tmp, even a world-writable one, is never the name a write uses.
TEST(ConfigWrite, FilesHoldingSecretsStayPrivate) {
  TempHome home;
  const fs::path config = home.home() / ".kestrune" / "kestrune.json";
  ASSERT_TRUE(write_kestrune_config(config, "{}").has_value());
  EXPECT_EQ(mode_of(config), 0600u);

  // A replaced file keeps its permissions, a read-only one included; a file
  // at the temporary name of old is no one's business.
  write_file(config.parent_path() / "kestrune.json.tmp", "stale");
  ::chmod((config.parent_path() / "kestrune.json.tmp").c_str(), 0666);
  for (unsigned mode : {0640u, 0444u}) {
    ::chmod(config.c_str(), mode);
    ASSERT_TRUE(write_kestrune_config(config, "{\"a\": 1}").has_value());
    EXPECT_EQ(mode_of(config), mode);
    EXPECT_EQ(read_file(config), "{\"a\": 1}");
  }
  EXPECT_EQ(read_file(config.parent_path() / "kestrune.json.tmp"), "stale");

  // The backup has the permissions of the file it copies.
  ::chmod(config.c_str(), 0600);
  auto backup = backup_kestrune_config(config, config.parent_path(), "7");
  ASSERT_TRUE(backup.has_value() && backup->has_value());
  EXPECT_EQ(mode_of(**backup), 0600u);
}

// The temporary file is its owner's alone from its creation on.
TEST(ConfigWrite, TemporaryFilesArePrivateWhateverTheUmask) {
  // The umask is set to 0 so it cannot narrow the mode, which means a 0600 result must come from
  // create_unique_file itself.
  TempHome home;
  const mode_t old_mask = ::umask(0);
  auto first = os::create_unique_file(home.home() / "kestrune.json.tmp", false);
  auto second = os::create_unique_file(home.home() / "kestrune.json.tmp", false);
  ::umask(old_mask);
  // The old umask was restored before any assertion, so a failing one leaves later tests with the
  // usual mask.
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(mode_of(first->path), 0600u);
  EXPECT_NE(first->path, second->path);
  const std::string name = first->path.filename().string();
  EXPECT_TRUE(name.starts_with("kestrune.json.") && name.ends_with(".tmp")) << name;
  // The name is the given one with a unique 16-character part before ".tmp": "kestrune.json." plus
  // 16 characters plus ".tmp". The two calls got different parts.
  EXPECT_EQ(name.size(), std::string("kestrune.json.").size() + 16 + 4) << name;
}
#endif

}  // namespace
}  // namespace kinst
