/*
 * Checks how installer and tool folders are derived from an Env of variables, with kHome as the
 * user's home. tool_search_dirs lists search folders in a fixed order and drops those whose
 * variable is unset. resolve_installer_paths and tool_home_dir pick the home from USERPROFILE and
 * HOME in opposite orders. Env reads and writes names regardless of case. A variable set to empty
 * counts as set, and paths built from it come out relative.
 */
#include <gtest/gtest.h>

#include "platform/folders.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;

const fs::path kHome = fs::path("/users") / "a";
// The runtime folder, joined under LOCALAPPDATA, or under home/AppData/Local when that variable is
// unset.
const fs::path kRuntimeTail = fs::path("KestruneInstaller") / "runtime" / "node-v22.19.0-win-x64";

TEST(ToolSearchDirs, FollowsTheVariablesThatAreSet) {
  const fs::path pf = "/pf", local = "/local", roaming = "/roaming";
  struct Case {
    const char* name;
    EnvEntries vars;
    std::vector<fs::path> expected;
  } cases[] = {
      {"all_set",
       {{"ProgramFiles", "/pf"}, {"LOCALAPPDATA", "/local"}, {"APPDATA", "/roaming"}},
       {local / kRuntimeTail, pf / "nodejs", pf / "Git" / "cmd", pf / "Git" / "bin", local / "Programs" / "nodejs",
        local / "Microsoft" / "WindowsApps", local / "Microsoft" / "WinGet" / "Links",
        kHome / "AppData" / "Roaming" / "npm", roaming / "npm"}},
      {"none_set", {}, {kHome / "AppData" / "Local" / kRuntimeTail, kHome / "AppData" / "Roaming" / "npm"}},
      {"no_local_app_data",
       {{"ProgramFiles", "/pf"}},
       {kHome / "AppData" / "Local" / kRuntimeTail, pf / "nodejs", pf / "Git" / "cmd", pf / "Git" / "bin",
        kHome / "AppData" / "Roaming" / "npm"}},
      {"roaming_under_home_kept_twice",
       {{"APPDATA", (kHome / "AppData" / "Roaming").string()}},
       {kHome / "AppData" / "Local" / kRuntimeTail, kHome / "AppData" / "Roaming" / "npm",
        kHome / "AppData" / "Roaming" / "npm"}},
      {"empty_local_app_data_counts_as_set",
       {{"LOCALAPPDATA", ""}},
       {kRuntimeTail, fs::path("Programs") / "nodejs", fs::path("Microsoft") / "WindowsApps",
        fs::path("Microsoft") / "WinGet" / "Links", kHome / "AppData" / "Roaming" / "npm"}},
  };
  // Without ProgramFiles its three folders are left out. Without LOCALAPPDATA the runtime falls
  // back under the home and the other local folders are dropped. The home npm folder is listed in
  // every case here, and a duplicate is not removed.
  for (const Case& c : cases) EXPECT_EQ(tool_search_dirs(kHome, Env(c.vars)), c.expected) << c.name;
}

TEST(ResolveInstallerPaths, HomeIsUserProfileThenHome) {
  const Env both({{"USERPROFILE", "/profile"}, {"HOME", "/home/x"}, {"LOCALAPPDATA", "/local"}});
  // The whole InstallerPaths is compared. Logs, state and the hermes folder follow LOCALAPPDATA,
  // while the kestrune and codex config files follow the chosen home.
  const auto paths = resolve_installer_paths(both);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (InstallerPaths{"/profile", fs::path("/local/KestruneInstaller/logs"),
                                    fs::path("/local/KestruneInstaller/state"),
                                    fs::path("/profile/.kestrune/kestrune.json"), fs::path("/local/hermes"),
                                    fs::path("/local/hermes/config.yaml"), fs::path("/profile/.codex/config.toml")}));

  const auto only_home = resolve_installer_paths(Env(EnvEntries{{"HOME", "/home/x"}}));
  ASSERT_TRUE(only_home);
  // Without USERPROFILE or LOCALAPPDATA, HOME is used and the state folder falls back to
  // AppData/Local under it.
  EXPECT_EQ(only_home->installer_state_dir, fs::path("/home/x/AppData/Local/KestruneInstaller/state"));

  // Set but empty still wins: every home-based path becomes relative.
  const auto empty_profile = resolve_installer_paths(Env({{"USERPROFILE", ""}, {"HOME", "/home/x"}}));
  ASSERT_TRUE(empty_profile);
  EXPECT_EQ(empty_profile->kestrune_config_file, fs::path(".kestrune") / "kestrune.json");
  EXPECT_TRUE(empty_profile->installer_logs_dir.is_relative());

  const auto neither = resolve_installer_paths(Env());
  ASSERT_FALSE(neither);
  // With neither home variable set, resolution fails with ConfigWriteFailed instead of producing a
  // folder.
  EXPECT_EQ(neither.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, "无法确定当前用户主目录。"));
}

// Uses the reverse order of resolve_installer_paths. With neither variable set the result is an
// empty path, not an error.
TEST(ToolHomeDir, PrefersHomeThenUserProfile) {
  EXPECT_EQ(tool_home_dir(Env({{"HOME", "/h"}, {"USERPROFILE", "/p"}})), fs::path("/h"));
  EXPECT_EQ(tool_home_dir(Env(EnvEntries{{"USERPROFILE", "/p"}})), fs::path("/p"));
  EXPECT_EQ(tool_home_dir(Env()), fs::path());
}

TEST(EnvOverlay, ReadsAndSetsByWindowsNameRules) {
  Env env({{"Path", "/a"}, {"HOME", "/h"}});
  EXPECT_EQ(env.get("PATH"), "/a");
  EXPECT_EQ(env.get("nothing"), std::nullopt);
  env.set("PATH", "/b");  // replaces the inherited spelling too
  EXPECT_EQ(env.get("path"), "/b");
  // The entry keeps the new spelling, and only one PATH entry remains.
  EXPECT_EQ(env.entries(), (EnvEntries{{"HOME", "/h"}, {"PATH", "/b"}}));
  // Env copies by value, so unsetting on env leaves HOME in copy.
  const Env copy = env;
  env.unset("home");
  EXPECT_FALSE(env.contains("HOME"));
  EXPECT_EQ(copy.get("HOME"), "/h");
  // An empty value is stored and read back as empty, not treated as absent.
  env.set("EMPTY", "");
  EXPECT_EQ(env.get("EMPTY"), "");
}

}  // namespace
}  // namespace kinst
