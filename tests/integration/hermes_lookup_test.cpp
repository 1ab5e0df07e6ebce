// Finding the installed Hermes command in a temporary home, and reading its
// version through the runner from a stand-in.
#include <gtest/gtest.h>


#include "installer/hermes/base_folder.h"
#include "installer/hermes/lookup.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "support/files.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

// LOCALAPPDATA is taken as it stands. Without it, USERPROFILE plus AppData/Local is used. HOME
// alone is not enough and yields ConfigWriteFailed.
TEST(HermesBaseFolder, LocalAppDataThenUserProfile) {
  struct Case {
    EnvEntries vars;
    std::optional<fs::path> expected;
  } cases[] = {
      {{{"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}, {"HOME", "/h"}}, fs::path("/l")},
      {{{"USERPROFILE", "/u"}, {"HOME", "/h"}}, fs::path("/u") / "AppData" / "Local"},
      {{{"HOME", "/h"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto base = resolve_local_app_data(Env(c.vars));
    if (c.expected) {
      EXPECT_EQ(base, *c.expected);
    } else {
      EXPECT_EQ(base.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定 Hermes 配置目录。"));
    }
  }
}

// The cases show the order: the venv exe, then the venv cmd, then bin's cmd, then a bare "hermes"
// found by searching the candidate folders, and only then PATH.
TEST(LocateHermes, CandidatesInOrderThenTheirFoldersThenPath) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under <base>\hermes, or "PATH/" for the PATH folder
    const char* expected;            // the same form
  } cases[] = {
      {"venv_exe_first", {"bin/hermes.exe", "hermes-agent/venv/Scripts/hermes.exe"},
       "hermes-agent/venv/Scripts/hermes.exe"},
      {"venv_cmd_without_exe", {"bin/hermes.exe", "hermes-agent/venv/Scripts/hermes.cmd"},
       "hermes-agent/venv/Scripts/hermes.cmd"},
      {"bin_cmd", {"bin/hermes.cmd", "PATH/hermes.exe"}, "bin/hermes.cmd"},
      // A bare "hermes" is no candidate, but the folder search takes it.
      {"bare_name_in_candidate_folder", {"bin/hermes", "PATH/hermes.exe"}, "bin/hermes"},
      {"path_last", {"PATH/hermes.cmd"}, "PATH/hermes.cmd"},
  };
  for (const Case& c : cases) {
    TempHome home;
    const fs::path folder = home.local_app_data() / "hermes";
    auto place = [&](const std::string& file) {
      // "PATH/" is five characters; files with that prefix go into home.bin(), all others go under
      // the Hermes folder.
      return file.starts_with("PATH/") ? home.bin() / file.substr(5) : folder / path_from_utf8(file);
    };
    for (const std::string& file : c.files) write_file(place(file));
    const auto found = locate_hermes(home.env());
    ASSERT_TRUE(found) << c.name;
    // Normalized on both sides because the expected and found paths may differ only in separators
    // or dot segments.
    EXPECT_EQ(found->lexically_normal(), place(c.expected).lexically_normal()) << c.name;
  }
}

TEST(LocateHermes, NothingFound) {
  TempHome home;
  write_file(home.bin() / "hermes.exe");
  // PATH is unset, so the hermes.exe in bin is not found.
  EnvEntries vars = {{"LOCALAPPDATA", path_to_utf8(home.local_app_data())}};  // PATH unset
  EXPECT_EQ(locate_hermes(Env(vars)).error(), make_install_error(InstallErrorCode::ToolMissing, "未找到所需系统工具。"));
  // With PATH holding hermes.exe but no base folder variables, the base folder error wins, so the
  // base folder is resolved before PATH is searched.
  EXPECT_EQ(locate_hermes(Env(EnvEntries{{"PATH", path_to_utf8(home.bin())}})).error().code, "CONFIG_WRITE_FAILED");
}

TEST(ReadHermesVersion, ThroughTheRunner) {
  TempHome home;
  const fs::path hermes =
      home.place_standin(home.local_app_data() / "hermes" / "hermes-agent" / "venv" / "Scripts", "hermes.exe");
  // The answer starts with a blank line, yet the version read is "Hermes Agent v0.4.1": blank
  // lines are skipped and the line comes back without its newline.
  home.set_scenario(Json{{"tools", {{"hermes", {{"args", {"--version"}}, {"stdout", "\nHermes Agent v0.4.1\n"}}}}}});
  testing::RecordingApp app;
  const InstallContext ctx = make_install_context(app, home.env(), default_endpoints(), {});
  const auto found = locate_hermes(home.env());
  ASSERT_TRUE(found);
  EXPECT_EQ(read_hermes_version(ctx, *found), std::string("Hermes Agent v0.4.1"));
  // A nonzero exit fails the version check even though stdout holds a version line.
  home.set_scenario(Json{{"tools", {{"hermes", {{"stdout", "Hermes Agent v0.4.1\n"}, {"exit", 2}}}}}});
  EXPECT_EQ(read_hermes_version(ctx, hermes).error().message, "Hermes 版本检查失败。");
  // A missing program fails at start, not at the version check.
  EXPECT_EQ(read_hermes_version(ctx, hermes.parent_path() / "gone.exe").error().code, "COMMAND_START_FAILED");
}

}  // namespace
}  // namespace kinst::hermes
