// Configuration files under hostile and unusual conditions: something placed
// at the names a write might use, a FIFO or a folder where a file should be,
// files past the size bound, texts that would grow past it, a backup that
// fails half-way and the temporary files of writes stopped half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "installer/codex/config_toml.h"
#include "installer/config/config_files.h"
#include "installer/hermes/config_yaml.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/config_stage.h"
#include "installer/kestrune/gateway_token.h"
#include "installer/kestrune/windows_gateway.h"
#include "support/files.h"
#include "support/temp_home.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kinst {
namespace {

namespace fs = std::filesystem;
using kestrune::read_existing_config;
using kestrune::read_gateway_port;
using kestrune::resolve_dashboard_url;
using testing::TempHome;

using testing::read_file;
using testing::write_file;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The files the installers write, each with the text it was given.
struct Writer {
  const char* name;
  fs::path file;  // below the home folder
  std::function<bool(const fs::path& home, const fs::path& file)> write;
};

std::vector<Writer> writers() {
  return {
      {"kestrune.json", ".kestrune/kestrune.json",
       [](const fs::path&, const fs::path& file) { return write_kestrune_config(file, "{}").has_value(); }},
      {"config.yaml", "AppData/Local/hermes/config.yaml",
       [](const fs::path&, const fs::path& file) { return write_config_atomically(file, "a: 1\n", "Hermes").has_value(); }},
      {"config.toml", ".codex/config.toml",
       [](const fs::path&, const fs::path& file) { return write_config_atomically(file, "a = 1\n", "Codex").has_value(); }},
      {"gateway.cmd", ".kestrune/gateway.cmd",
       [](const fs::path&, const fs::path& file) {
         return kestrune::write_gateway_script(file, "/opt/kestrune", 18789).has_value();
       }},
      {"open-hermes.cmd", "AppData/Local/hermes/open-hermes.cmd",
       [](const fs::path&, const fs::path& file) { return os::write_file_atomically(file, "@echo off\r\n").has_value(); }},
      {"the dashboard's token", ".kestrune/kestrune.json",
       [](const fs::path&, const fs::path& file) { return resolve_dashboard_url(file).has_value(); }},
  };
}

// The names a write of old used, or that a guess would try.
std::vector<std::string> likely_temp_names(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string stem = file.stem().string();
  std::set<std::string> names = {name + ".tmp",   stem + ".json.tmp", stem + ".config.tmp", name + ".tmp.1",
                                 name + ".1.tmp", name + "~",         "." + name + ".swp"};
  return {names.begin(), names.end()};
}

template <typename T>
std::expected<void, InstallError> without_value(const std::expected<T, InstallError>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return {};
}

// Whatever already stands at the likely names (here regular files and a
// folder, which Windows has too) is neither written nor in the way.
TEST(HostileConfigFiles, WritesNeverUseANameAnotherProgramCouldHaveTaken) {
  for (const Writer& w : writers()) {
    TempHome home;
    const fs::path file = home.home() / w.file;
    fs::create_directories(file.parent_path());
    std::vector<std::string> names = likely_temp_names(file);
    for (const std::string& name : names) write_file(file.parent_path() / name, "someone else's");
    fs::create_directories(file.parent_path() / (file.filename().string() + ".tmp.d") / "inside");

    ASSERT_TRUE(w.write(home.home(), file)) << w.name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << w.name;
    for (const std::string& name : names) EXPECT_EQ(read_file(file.parent_path() / name), "someone else's") << name;
    // Nothing was left beside them.
    EXPECT_EQ(entries_in(file.parent_path()), names.size() + 2) << w.name;
  }
}

// The size bound of every configuration read: 4 MiB is read, one byte more
// is refused with the product's read message, however large the file.
TEST(HostileConfigFiles, ReadsAreBounded) {
  TempHome home;
  const fs::path kestrune = home.home() / ".kestrune" / "kestrune.json";
  const fs::path toml = home.home() / ".codex" / "config.toml";
  const fs::path yaml = home.local_app_data() / "hermes" / "config.yaml";
  const auto kestrune_read = [&] { return without_value(read_existing_config(kestrune)); };
  const auto toml_read = [&] { return without_value(codex::read_codex_config(toml)); };
  const auto yaml_read = [&] { return without_value(hermes::read_hermes_config(yaml)); };
  const struct {
    fs::path file;
    std::function<std::expected<void, InstallError>()> read;
    const char* message;
  } cases[] = {
      {kestrune, kestrune_read, "无法读取现有 Kestrune 配置。"},
      {toml, toml_read, "无法读取现有 Codex 配置。"},
      {yaml, yaml_read, "无法读取现有 Hermes 配置。"},
  };
  for (const auto& c : cases) {
    write_file(c.file, std::string(kConfigMaxBytes, '#'));
    EXPECT_TRUE(c.read().has_value()) << c.file;
    for (std::uintmax_t size : {std::uintmax_t{kConfigMaxBytes} + 1, std::uintmax_t{100} << 20}) {
      fs::resize_file(c.file, size);  // sparse: refused by its size, never read
      auto read = c.read();
      ASSERT_FALSE(read.has_value()) << c.file << " " << size;
      EXPECT_EQ(read.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, c.message));
    }
  }
  // The dashboard and the install's port read take a file past the bound as
  // unreadable too.
  EXPECT_EQ(read_gateway_port(kestrune), std::nullopt);
  EXPECT_EQ(resolve_dashboard_url(kestrune).error().message, "无法读取 Kestrune 配置以准备 Gateway 访问令牌。");
}

// Files holding one long array grow when written back an element a line,
// and so do strings of characters the writer escapes.
// A text past the read bound is never written, since nothing would read it
// again: the write is refused with the product's replacing message, and the
// file stays as it was for every later reading.
TEST(HostileConfigFiles, NoTextPastTheReadBoundIsWritten) {
  const auto long_array = [](std::string_view before, std::size_t bytes, std::string_view after) {
    std::string text(before);
    while (text.size() < bytes) text += "1,";
    return text + "1" + std::string(after);
  };
  // The three products' requests share their fields.
  const auto request_for = [](auto request, const char* module) {
    request.moduleId = module;
    request.modelId = "m1";
    request.modelName = "M";
    request.baseUrl = "https://x/v1";
    return request;
  };
  const KestruneInstallRequest kestrune_request = request_for(KestruneInstallRequest{}, "kestrune");
  const HermesInstallRequest hermes_request = request_for(HermesInstallRequest{}, "hermes");
  const CodexInstallRequest codex_request = request_for(CodexInstallRequest{}, "codex");

  TempHome home;
  const fs::path kestrune = home.home() / ".kestrune" / "kestrune.json";
  const fs::path toml = home.home() / ".codex" / "config.toml";
  const fs::path yaml = home.local_app_data() / "hermes" / "config.yaml";
  const struct {
    const char* what;
    fs::path file;
    std::string text;
    std::function<std::expected<void, InstallError>()> write;
    const char* message;
  } cases[] = {
      {"the Kestrune install", kestrune, long_array("{\"a\":[", 3 << 19, "]}"),
       [&] {
         return without_value(kestrune::write_installed_kestrune_config(
             kestrune, kestrune::load_kestrune_config(kestrune), kestrune_request, 18789));
       },
       "无法替换 Kestrune 配置文件。"},
      {"the dashboard's token", kestrune, long_array("{\"a\":[", 3 << 19, "]}"),
       [&] { return without_value(resolve_dashboard_url(kestrune)); }, "无法替换 Kestrune 配置文件。"},
      {"the Hermes install", yaml, long_array("a: [", 3 << 19, "]\n"),
       [&] {
         return merge_into_config(yaml, "Hermes", "unreadable", [&](const std::optional<std::string>& existing) {
           return hermes::merge_hermes_config(existing, hermes_request);
         });
       },
       "无法替换 Hermes 配置文件。"},
      // Quotation marks in a literal string, each escaped when written (a
      // long array here would pass the parser's node bound).
      {"the Codex install", toml, "a = '" + std::string(3 << 20, '"') + "'\n",
       [&] {
         return merge_into_config(toml, "Codex", "unreadable", [&](const std::optional<std::string>& existing) {
           return codex::merge_codex_config(existing, codex_request);
         });
       },
       "无法替换 Codex 配置文件。"},
  };
  for (const auto& c : cases) {
    write_file(c.file, c.text);
    auto written = c.write();
    ASSERT_FALSE(written.has_value()) << c.what;
    EXPECT_EQ(written.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, c.message)) << c.what;
    EXPECT_EQ(read_file(c.file), c.text) << c.what;
    EXPECT_EQ(entries_in(c.file.parent_path()), 1u) << c.what;
  }
  EXPECT_TRUE(read_existing_config(kestrune).has_value());

  // A text at the bound is written, and read again.
  ASSERT_TRUE(write_config_atomically(toml, std::string(kConfigMaxBytes, '#'), "Codex").has_value());
  EXPECT_TRUE(codex::read_codex_config(toml).has_value());
}

// config.toml texts under the read bound that would cost toml++ hundreds of
// megabytes (short dotted keys, each part a table; small inline tables) are
// refused before it parses them, as a file that does not parse, and the
// file is left as it was.
TEST(HostileConfigFiles, TomlTextsOfTooManyNodesUnderTheReadBoundAreRefusedUntouched) {
  const auto up_to_the_bound = [](std::string text, const std::function<std::string(std::size_t)>& unit,
                                  std::string_view end) {
    for (std::size_t i = 0;; ++i) {
      const std::string next = unit(i);
      if (text.size() + next.size() + end.size() > kConfigMaxBytes) break;
      text += next;
    }
    return text + std::string(end);
  };
  std::string parts;
  for (int i = 0; i < 100; ++i) parts += ".a";
  const std::string texts[] = {
      up_to_the_bound("", [&](std::size_t i) { return "k" + std::to_string(i) + parts + " = 1\n"; }, ""),
      up_to_the_bound("a = [", [](std::size_t) { return "{a=1},"; }, "]\n"),
  };
  CodexInstallRequest request;
  request.moduleId = "codex";
  request.modelId = "m1";
  request.modelName = "M";
  request.baseUrl = "https://x/v1";
  TempHome home;
  const fs::path toml = home.home() / ".codex" / "config.toml";
  for (const std::string& text : texts) {
    write_file(toml, text);
    auto merged = merge_into_config(toml, "Codex", "unreadable", [&](const std::optional<std::string>& existing) {
      return codex::merge_codex_config(existing, request);
    });
    ASSERT_FALSE(merged.has_value()) << text.substr(0, 40);
    EXPECT_EQ(merged.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, "现有 Codex 配置无法解析。"));
    EXPECT_EQ(read_file(toml), text);
    EXPECT_EQ(entries_in(toml.parent_path()), 1u);
  }
}

// How old a stopped program's temporary file is in the tests below.
void make_old(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// A write or a backup stopped half-way leaves its temporary file behind.
// The next backup and write of the file remove those of their own naming
// once they are an hour old; anything else stays, and so does a file of
// that naming that a write may still be busy with.
TEST(HostileConfigFiles, StaleTemporaryFilesOfTheFileAreRemovedByItsNextWrite) {
  for (const char* product : {"Kestrune", "Hermes", "Codex"}) {
    TempHome home;
    const std::string name = product == std::string("Kestrune") ? "kestrune.json"
                             : product == std::string("Hermes") ? "config.yaml"
                                                                : "config.toml";
    const fs::path file = home.home() / product / name;
    write_file(file, "old");
    const std::vector<std::string> stale = {
        name + ".0123456789abcdef.tmp",
        name + ".bak-1700000000.fedcba9876543210.tmp",
        name + ".bak-1700000000-12.0000000000000000.tmp",
        name + ".bak-unknown-time.ffffffffffffffff.tmp",
        name + ".bak-unknown-time-3.aaaaaaaaaaaaaaaa.tmp",
    };
    const std::vector<std::string> others = {
        name + ".ABCDEF0123456789.tmp",  // not the writer's digits
        name + ".0123456789abcde.tmp",
        name + ".0123456789abcdef0.tmp",
        name + ".0123456789abcdef.tmp.1",
        name + ".tmp",
        name + ".bak-1700000000",
        name + ".bak-.0123456789abcdef.tmp",
        name + ".bak-17x.0123456789abcdef.tmp",
        name + ".bak-1700000000-.0123456789abcdef.tmp",
        name + ".bak-1700000000.tmp",
        "other.json.0123456789abcdef.tmp",  // another file's
        "x" + name + ".0123456789abcdef.tmp",
    };
    for (const std::string& n : stale) write_file(file.parent_path() / n, "stale");
    for (const std::string& n : others) write_file(file.parent_path() / n, "someone else's");
    for (const std::string& n : stale) make_old(file.parent_path() / n);
    for (const std::string& n : others) make_old(file.parent_path() / n);
    const fs::path folder = file.parent_path() / (name + ".1111111111111111.tmp");
    fs::create_directories(folder / "inside");
#ifndef _WIN32
    make_old(folder);  // MinGW's library sets no folder's time
#endif
    // A write may still be busy with this one.
    const fs::path recent = file.parent_path() / (name + ".2222222222222222.tmp");
    write_file(recent, "recent");
    fs::last_write_time(recent, fs::file_time_type::clock::now() - std::chrono::minutes(50));

    const bool kestrune = product == std::string("Kestrune");
    auto backup = kestrune ? backup_kestrune_config(file, file.parent_path(), "1800000000")
                           : back_up_beside(file, product);
    ASSERT_TRUE(backup.has_value() && backup->has_value()) << product;
    auto written = kestrune ? write_kestrune_config(file, "new") : write_config_atomically(file, "new", product);
    ASSERT_TRUE(written.has_value()) << product;

    EXPECT_EQ(read_file(file), "new") << product;
    EXPECT_EQ(read_file(**backup), "old") << product;
    for (const std::string& n : stale) EXPECT_FALSE(fs::exists(file.parent_path() / n)) << product << " " << n;
    for (const std::string& n : others) {
      EXPECT_EQ(read_file(file.parent_path() / n), "someone else's") << product << " " << n;
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside")) << product;
    EXPECT_EQ(read_file(recent), "recent") << product;
    EXPECT_EQ(entries_in(file.parent_path()), others.size() + 4) << product;
  }
}

#ifndef _WIN32

// A link of the writer's naming is left alone, and so is what it names.
TEST(HostileConfigFiles, StaleTemporaryNamesHoldingLinksAreLeftAlone) {
  TempHome home;
  const fs::path file = home.home() / ".codex" / "config.toml";
  write_file(file, "old");
  const fs::path outside = home.root() / "outside.toml";
  write_file(outside, "outside");
  make_old(outside);
  const fs::path links[] = {file.parent_path() / "config.toml.0123456789abcdef.tmp",
                            file.parent_path() / "config.toml.bak-1.0123456789abcdef.tmp"};
  for (const fs::path& link : links) {
    fs::create_symlink(outside, link);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }
  ASSERT_TRUE(back_up_beside(file, "Codex").has_value());
  ASSERT_TRUE(write_config_atomically(file, "new", "Codex").has_value());
  for (const fs::path& link : links) EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
  EXPECT_EQ(read_file(outside), "outside");
}

TEST(HostileConfigFiles, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
  for (const Writer& w : writers()) {
    for (bool hard : {false, true}) {
      TempHome home;
      const fs::path file = home.home() / w.file;
      fs::create_directories(file.parent_path());
      const fs::path outside = home.root() / "outside.txt";
      write_file(outside, "outside");
      const std::vector<std::string> names = likely_temp_names(file);
      for (const std::string& name : names) {
        hard ? fs::create_hard_link(outside, file.parent_path() / name)
             : fs::create_symlink(outside, file.parent_path() / name);
      }
      const std::string what = std::string(w.name) + (hard ? " (hard links)" : " (symbolic links)");
      ASSERT_TRUE(w.write(home.home(), file)) << what;
      EXPECT_EQ(read_file(outside), "outside") << what;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << what;
      for (const std::string& name : names) {
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(file.parent_path() / name)), !hard) << what << " " << name;
      }
    }
  }
}

// A link at the file's own name is replaced by the new file; what it
// pointed at stays as it was.
TEST(HostileConfigFiles, ALinkAtTheFileItselfIsReplacedNotWrittenThrough) {
  TempHome home;
  const fs::path file = home.home() / ".kestrune" / "kestrune.json";
  const fs::path outside = home.root() / "outside.json";
  write_file(outside, "{gateway: {port: 18790}}");
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file);
  ASSERT_TRUE(resolve_dashboard_url(file).has_value());
  EXPECT_EQ(read_file(outside), "{gateway: {port: 18790}}");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_NE(read_file(file).find("\"port\": 18790"), std::string::npos);
}

// Runs `call` and, should it wait on the FIFO past a few seconds, opens the
// FIFO's other end so that the test fails instead of hanging.
template <typename Call>
void within_seconds(const fs::path& fifo, Call call, const std::string& what) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread worker([&] {
    call();
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) {
    ADD_FAILURE() << what << " waited on the FIFO";
    lock.unlock();
    for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
      int fd = ::open(fifo.c_str(), flags);
      if (fd >= 0) ::close(fd);
    }
  } else {
    lock.unlock();
  }
  worker.join();
}

// A FIFO (or a folder) where a configuration file should be is refused at
// once with the product's message: reading it would wait for a writer.
TEST(HostileConfigFiles, AFifoIsRefusedWithoutWaiting) {
  TempHome home;
  const fs::path kestrune = home.home() / ".kestrune" / "kestrune.json";
  const fs::path toml = home.home() / ".codex" / "config.toml";
  const fs::path yaml = home.local_app_data() / "hermes" / "config.yaml";
  for (const fs::path& file : {kestrune, toml, yaml}) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  }
  const auto read_failed = [](const char* message) {
    return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, message));
  };
  const auto backup_failed = [](const char* message) {
    return std::unexpected(make_install_error(InstallErrorCode::ConfigBackupFailed, message));
  };
  within_seconds(kestrune, [&] { EXPECT_EQ(read_existing_config(kestrune), read_failed("无法读取现有 Kestrune 配置。")); },
                 "the merge's read");
  within_seconds(kestrune, [&] { EXPECT_EQ(read_gateway_port(kestrune), std::nullopt); }, "the port's read");
  within_seconds(
      kestrune,
      [&] {
        EXPECT_EQ(resolve_dashboard_url(kestrune), read_failed("无法读取 Kestrune 配置以准备 Gateway 访问令牌。"));
      },
      "the dashboard address");
  within_seconds(
      kestrune,
      [&] { EXPECT_EQ(backup_kestrune_config(kestrune, kestrune.parent_path(), "1"), backup_failed("无法备份现有 Kestrune 配置。")); },
      "the Kestrune backup");
  within_seconds(toml, [&] { EXPECT_EQ(codex::read_codex_config(toml), read_failed("无法读取现有 Codex 配置。")); },
                 "the Codex read");
  within_seconds(
      toml,
      [&] { EXPECT_EQ(backup_config_file(toml, toml.parent_path(), "1", "Codex"), backup_failed("无法备份现有 Codex 配置。")); },
      "the Codex backup");
  within_seconds(yaml, [&] { EXPECT_EQ(hermes::read_hermes_config(yaml), read_failed("无法读取现有 Hermes 配置。")); },
                 "the Hermes read");
  within_seconds(
      yaml,
      [&] { EXPECT_EQ(backup_config_file(yaml, yaml.parent_path(), "1", "Hermes"), backup_failed("无法备份现有 Hermes 配置。")); },
      "the Hermes backup");
  // The failed backups left nothing beside the FIFOs.
  for (const fs::path& file : {kestrune, toml, yaml}) EXPECT_EQ(entries_in(file.parent_path()), 1u) << file;
}

// A backup cut off half-way leaves no file under its name: a backup is
// whole or absent.  The file size limit cuts the copy off, first as a
// failed write (then nothing at all is left), then by ending a child
// process at that moment, as kill -9 would.
TEST(HostileConfigFiles, ABackupCutOffHalfWayLeavesNoPartialFile) {
  TempHome home;
  const fs::path config = home.home() / ".codex" / "config.toml";
  write_file(config, std::string(1 << 20, 'x'));
  const fs::path backups = home.root() / "backups";
  fs::create_directories(backups);
  const fs::path backup_name = backups / "config.toml.bak-1700000000";
  struct rlimit small {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &small), 0);
  const struct rlimit old_limit = small;
  small.rlim_cur = 64 * 1024;

  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto backup = backup_config_file(config, backups, "1700000000", "Codex");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(backup.has_value());
  EXPECT_EQ(backup.error(), make_install_error(InstallErrorCode::ConfigBackupFailed, "无法备份现有 Codex 配置。"));
  EXPECT_EQ(entries_in(backups), 0u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)backup_config_file(config, backups, "1700000000", "Codex");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_FALSE(fs::exists(fs::symlink_status(backup_name)));

  // Only the half-made copy is left, under a temporary name of its own.
  ASSERT_EQ(entries_in(backups), 1u);
  const fs::path half_made = fs::directory_iterator(backups)->path();

  // The next backup takes the name, whole.
  backup = backup_config_file(config, backups, "1700000000", "Codex");
  ASSERT_TRUE(backup.has_value() && backup->has_value());
  EXPECT_EQ(**backup, backup_name);
  EXPECT_EQ(read_file(**backup), read_file(config));
  EXPECT_TRUE(fs::exists(half_made));

  // Once an hour old the half-made copy goes with the next backup.
  make_old(half_made);
  ASSERT_TRUE(backup_config_file(config, backups, "1700003600", "Codex").has_value());
  EXPECT_FALSE(fs::exists(half_made));
  EXPECT_EQ(entries_in(backups), 2u);
}

#endif

}  // namespace
}  // namespace kinst
