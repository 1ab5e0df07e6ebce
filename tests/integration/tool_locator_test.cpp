/*
 * Tests how tools are found: resolve_system_tool searches the nine folders from tool_search_dirs
 * and then PATH, trying each of a tool's names across all folders before the next name, while
 * find_tool_on_path walks a path list folder by folder and keeps quoted Windows entries whole.
 * locate_codex_cli first looks in the tool folders and otherwise runs npm's `prefix -g` through
 * the runner, then searches under the printed prefix. Each test builds a TempHome, writes empty
 * files where a tool should be found and compares the resolved path or the ToolMissing error.
 * InFolder changes the process-wide current folder, which the relative results of one test depend
 * on.
 */
#include <gtest/gtest.h>


#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "process/runner.h"
#include "process/tool_locator.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;
using namespace std::chrono_literals;

// UTF-8 form of a path, used to build environment values and path lists for the cases.
std::string u(const fs::path& p) { return path_to_utf8(p); }

// Runs the body with the current folder moved into `dir`, then moves back.
class InFolder {
 public:
  // Saves the current folder before entering dir, creating it if needed; if either filesystem call
  // throws, the constructor does not finish and the destructor never runs.
  explicit InFolder(const fs::path& dir) : saved_(fs::current_path()) {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  // The current folder is process-wide, so relative lookups made while an InFolder lives resolve
  // against its dir.
  ~InFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(ResolveSystemTool, NameOrderThenFolderOrderThenPath) {
  struct Case {
    const char* name;
    SystemTool tool;
    // The folder index selects one of the nine tool folders; -1 stands for home.bin(), the folder
    // the TempHome's PATH holds.
    std::vector<std::pair<int, const char*>> files;  // folder index (-1: PATH's folder), file name
    std::pair<int, const char*> expected;
  } cases[] = {
      // node.exe in the fifth tool folder wins over node in the first.
      {"name_is_outer_loop", SystemTool::Node, {{0, "node"}, {4, "node.exe"}}, {4, "node.exe"}},
      {"earlier_folder_for_same_name", SystemTool::Git, {{3, "git.exe"}, {2, "git.exe"}}, {2, "git.exe"}},
      // Every tool folder comes before PATH, whatever the name.
      {"tool_folders_before_path", SystemTool::Node, {{-1, "node.exe"}, {8, "node"}}, {8, "node"}},
      {"path_when_no_tool_folder_has_it", SystemTool::Npm, {{-1, "npm.cmd"}}, {-1, "npm.cmd"}},
      {"app_alias_folder", SystemTool::Winget, {{5, "winget.exe"}}, {5, "winget.exe"}},
  };
  for (const Case& c : cases) {
    // A fresh home per case, so files written for an earlier case cannot be found in a later one.
    TempHome home;
    const auto dirs = tool_search_dirs(home.home(), home.env());
    // The indices used by the cases, up to 8, rely on there being exactly nine tool folders.
    ASSERT_EQ(dirs.size(), 9u);
    const auto folder = [&](int i) { return i < 0 ? home.bin() : dirs[static_cast<std::size_t>(i)]; };
    for (const auto& [i, file] : c.files) write_file(folder(i) / file);
    // Trace of the first case: node sits in folder 0 and node.exe in folder 4, and the result is
    // folder 4's node.exe, so node.exe must be tried in every folder before node is tried in any.
    const auto found = resolve_system_tool(c.tool, home.env());
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, folder(c.expected.first) / c.expected.second) << c.name;
  }
}

TEST(ResolveSystemTool, HomeBeforeUserProfile) {
  TempHome home;
  const fs::path first = home.root() / "first", second = home.root() / "second";
  const fs::path shim = fs::path("AppData") / "Roaming" / "npm" / "kestrune.cmd";
  write_file(first / shim);
  write_file(second / shim);
  // PATH names a folder that is never created, so only the home-based npm shim folder can match.
  const std::string path = u(home.root() / "empty");
  struct Case {
    const char* name;
    EnvEntries vars;
    std::optional<fs::path> expected;
  } cases[] = {
      {"both_set", {{"HOME", u(first)}, {"USERPROFILE", u(second)}}, first / shim},
      {"only_profile", {{"USERPROFILE", u(second)}}, second / shim},
      // Set but empty still counts: the folders become relative and miss.
      {"empty_home", {{"HOME", ""}, {"USERPROFILE", u(second)}}, std::nullopt},
  };
  // The loop takes each case by non-const reference because it appends PATH to the case's
  // variables.
  for (Case& c : cases) {
    c.vars.emplace_back("PATH", path);
    // The Env holds only the case's variables, so nothing else from the test's own environment
    // reaches the lookup.
    const auto found = resolve_system_tool(SystemTool::Kestrune, Env(c.vars));
    if (c.expected) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
}

TEST(ResolveSystemTool, EmptyEntriesAndNoHomeMeanTheCurrentFolder) {
  TempHome home;
  const fs::path cwd = home.root() / "cwd", d1 = home.root() / "d1", d2 = home.root() / "d2";
  write_file(cwd / "node.exe");
  write_file(cwd / "npm");
  write_file(d2 / "npm.cmd");
  write_file(cwd / "AppData" / "Roaming" / "npm" / "hermes.exe");
  fs::create_directories(d1);
  // From here until the test ends, the current folder is cwd, and the relative paths the cases
  // expect resolve against it.
  InFolder in(cwd);
  // The native separator; the empty_middle_entry case puts two in a row to make an empty entry
  // between d1 and d2.
  const std::string sep(1, kNativePathListStyle == PathListStyle::Windows ? ';' : ':');
  struct Case {
    const char* name;
    SystemTool tool;
    EnvEntries vars;
    fs::path expected;
  } cases[] = {
      {"path_unset", SystemTool::Node, {{"HOME", u(home.home())}}, "node.exe"},
      {"empty_middle_entry", SystemTool::Npm, {{"HOME", u(home.home())}, {"PATH", u(d1) + sep + sep + u(d2)}}, "npm"},
      {"no_home_at_all", SystemTool::Hermes, {{"PATH", u(d1)}}, fs::path("AppData") / "Roaming" / "npm" / "hermes.exe"},
  };
  // Traces: with PATH unset, node.exe comes back as the bare relative "node.exe" from cwd; with
  // PATH "d1;;d2", d1 is empty and the empty entry finds cwd's npm before d2's npm.cmd; with
  // neither HOME nor USERPROFILE set, the AppData\Roaming\npm folder is taken relative to cwd.
  for (const Case& c : cases) {
    const auto found = resolve_system_tool(c.tool, Env(c.vars));
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST(FindToolOnPath, FolderIsOuterLoopAndQuotesKeepSemicolons) {
  TempHome home;
  const fs::path d1 = home.root() / "d1", d2 = home.root() / "d2", odd = home.root() / "with;semicolon";
  write_file(d1 / "npm");
  // A folder named like the shim sits next to d1's npm, so a lookup that tried npm.cmd first must
  // skip it and still return d1/npm.
  fs::create_directories(d1 / "npm.cmd");  // a folder never counts
  write_file(d2 / "npm.cmd");
  write_file(odd / "node.exe");
  struct Case {
    const char* name;
    SystemTool tool;
    std::string list;
    PathListStyle style;
    std::optional<fs::path> expected;
  } cases[] = {
      {"first_folder_any_name", SystemTool::Npm, u(d1) + ";" + u(d2), PathListStyle::Windows, d1 / "npm"},
      {"second_folder", SystemTool::Npm, "\"" + u(d2) + "\";" + u(d1), PathListStyle::Windows, d2 / "npm.cmd"},
      {"quoted_semicolon", SystemTool::Node, "\"" + u(odd) + "\"", PathListStyle::Windows, odd / "node.exe"},
      {"unquoted_semicolon_splits", SystemTool::Node, u(odd), PathListStyle::Windows, std::nullopt},
#ifndef _WIN32
      // A drive letter's colon would split a Windows path in this form.
      {"posix_list", SystemTool::Npm, u(home.bin()) + ":" + u(d2), PathListStyle::Posix, d2 / "npm.cmd"},
#endif
  };
  for (const Case& c : cases) {
    // Style is passed explicitly here; the call with no style, in the NothingFound test, uses the
    // default.
    const auto found = find_tool_on_path(c.tool, c.list, c.style);
    if (c.expected) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
  }
}

TEST(ResolveSystemTool, NothingFound) {
  TempHome home;
  // A name that only begins like node.exe does not match, even where names are compared without
  // regard to case.
  write_file(home.bin() / "node.EXE.bak");
  EXPECT_EQ(resolve_system_tool(SystemTool::Node, home.env()).error(),
            make_install_error(InstallErrorCode::ToolMissing, "Required system tool not found."));
  // Under the same error code, the two functions report different message texts.
  EXPECT_EQ(find_tool_on_path(SystemTool::Node, u(home.bin())).error(),
            make_install_error(InstallErrorCode::ToolMissing, "未找到所需系统工具。"));
}

// ------------------------------------------------------------ codex after npm

class LocateCodex : public ::testing::Test {
 protected:
  TempHome home;
  std::string npm = u(home.place_standin(home.root() / "npm-bin", "npm"));
  // The prefix folder is not created here; each case writes its own files under it.
  fs::path prefix = home.root() / "prefix";

  // Replaces the whole scenario, so only the latest rule for npm is in effect.
  void npm_answers(Json rule) { home.set_scenario({{"tools", {{"npm", std::move(rule)}}}}); }
};

TEST_F(LocateCodex, FoundInToolFoldersWithoutAskingNpm) {
  write_file(home.app_data() / "npm" / "codex.cmd");
  const auto found = locate_codex_cli(npm, home.env());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, home.app_data() / "npm" / "codex.cmd");
  // No recorded calls proves npm was never run once a tool folder held codex.cmd.
  EXPECT_TRUE(home.calls().empty());
}

TEST_F(LocateCodex, AsksNpmForItsPrefix) {
#ifdef _WIN32
  const char* shim_first = "codex.cmd";  // the extension-less shell shim cannot run there
#else
  const char* shim_first = "codex";
#endif
  // npm's notices come before the answer; the prefix is the last line.
  const std::string listing = "npm notice New minor version of npm available! 10.8.2 -> 10.9.0\r\n"
                              "npm notice To update run: npm install -g npm@10.9.0\n\n  \n" +
                              u(prefix) + "  \r\n \n";
  struct Case {
    const char* name;
    Json rule;
    std::vector<fs::path> files;
    std::expected<fs::path, std::string_view> expected;
  } cases[] = {
      // The names are the outer loop: codex.cmd in bin beats codex.ps1 in the prefix itself.
      {"names_before_folders", {{"stdout", listing}}, {prefix / "codex.ps1", prefix / "bin" / "codex.cmd"},
       prefix / "bin" / "codex.cmd"},
      {"platform_shim_order", {{"stdout", listing}}, {prefix / "codex", prefix / "codex.cmd"}, prefix / shim_first},
      {"no_prefix_line", {{"stdout", " \n\n"}, {"stderr", u(prefix) + "\n"}}, {prefix / "codex"},
       std::unexpected(kNpmPrefixMissingMessage)},
      {"npm_failed", {{"stdout", listing}, {"exit", 1}}, {prefix / "codex"},
       std::unexpected(kCodexPrefixRunFailedMessage)},
      {"nothing_under_prefix", {{"stdout", listing}}, {prefix / "node_modules" / "codex"},
       std::unexpected(kCodexNotInPrefixMessage)},
  };
  // Each case starts with the prefix removed, so files from earlier cases cannot be found.
  for (const Case& c : cases) {
    fs::remove_all(prefix);
    for (const fs::path& f : c.files) write_file(f);
    npm_answers(c.rule);
    const auto found = locate_codex_cli(npm, home.env());
    if (c.expected) {
      ASSERT_TRUE(found) << c.name << ": " << found.error().message;
      EXPECT_EQ(*found, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      // Traces: no_prefix_line prints the prefix only on stderr, which is not read for it;
      // npm_failed prints a good listing but exits 1; nothing_under_prefix leaves codex only in
      // node_modules, a place the search does not cover.
      EXPECT_EQ(found.error(), make_install_error(InstallErrorCode::ToolMissing, c.expected.error())) << c.name;
    }
  }
  // Every case, failing ones included, ran npm exactly once with `prefix -g`, so none of them was
  // answered from the tool folders.
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (const Json& call : calls) EXPECT_EQ(call["args"], Json::array({"prefix", "-g"}));
}

TEST_F(LocateCodex, RunnerErrorsPassThrough) {
  // A program that cannot be started yields the runner's start error unchanged, not a ToolMissing
  // error.
  const auto missing = locate_codex_cli(u(home.root() / "no-npm"), home.env());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), make_install_error(InstallErrorCode::CommandStartFailed, kCommandStartFailedMessage));

  npm_answers({{"stdout", u(prefix) + "\n"}, {"sleepMs", 60'000}});
  // The third argument is the run's time limit; npm sleeps 60 s, so the runner's timeout error
  // comes back even though npm printed a prefix.
  const auto slow = locate_codex_cli(npm, home.env(), 1s);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage));
}

}  // namespace
}  // namespace kinst
