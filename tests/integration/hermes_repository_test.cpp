// The local Hermes repository and its download fallback: the intactness test
// with the real Git, and the fallback script carried out by the stand-in
// PowerShell against a loopback server (fetch, unpack, stage, swap, clean
// up), reached through a failing repository stage.
#include <gtest/gtest.h>

#include <cstdlib>

#include "installer/hermes/official_stages.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::make_zip;
using testing::read_file;
using testing::Step;
using testing::TempHome;
using testing::write_file;

void git(const fs::path& folder, const std::string& args) {
  // The user.name and user.email settings let the commit succeed without any global Git identity.
  // All output is discarded, so only the exit status is checked.
  const std::string line = "git -C '" + folder.string() + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// A repository with one commit of a pyproject.toml.
void make_repository(const fs::path& repo) {
  // One committed file and nothing else, so the work tree starts clean.
  write_file(repo / "pyproject.toml", "[project]\n");
  git(repo, "init -q");
  git(repo, "add -A");
  git(repo, "commit -q -m first");
}

// The real context of the home, except that Git is the machine's own.
InstallContext context_with_git(EventSink& events, const TempHome& home) {
  InstallContext ctx = make_install_context(events, home.env(), default_endpoints(), {});
  // Every tool lookup returns the machine's Git, so the intactness check runs real git commands
  // against the repository.
  ctx.locate_tool = [](SystemTool) -> std::expected<fs::path, InstallError> { return fs::path("/usr/bin/git"); };
  return ctx;
}

// Intact only with a commit and a clean work tree. An untracked file, a changed file, a repository
// with no commit or a missing .git entry each fail.
TEST(HermesRepository, IntactWithTheRealGit) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& repo)> arrange;
    bool intact;
  } cases[] = {
      {"clean_commit", [](const fs::path&) {}, true},
      {"untracked_file", [](const fs::path& repo) { write_file(repo / "notes.txt", "x"); }, false},
      {"changed_file", [](const fs::path& repo) { write_file(repo / "pyproject.toml", "changed"); }, false},
      {"no_commit", [](const fs::path& repo) { fs::remove_all(repo / ".git"); git(repo, "init -q"); }, false},
      {"no_git_entry", [](const fs::path& repo) { fs::remove_all(repo / ".git"); }, false},
      // A linked work tree has a .git file, which counts.
      {"linked_work_tree",
       [](const fs::path& repo) {
         const fs::path main = repo.parent_path() / "main-checkout";
         // Moves the checkout aside and adds a linked work tree at the old path, so the repository
         // folder now has a .git file instead of a folder.
         fs::rename(repo, main);
         git(main, "worktree add -q '" + repo.string() + "'");
       },
       true},
  };
  for (const Case& c : cases) {
    TempHome home;
    const fs::path repo = home.local_app_data() / "hermes" / "hermes-agent";
    make_repository(repo);
    c.arrange(repo);
    testing::RecordingApp app;
    EXPECT_EQ(is_repository_intact(context_with_git(app, home), {}), c.intact) << c.name;
  }
}

TEST(HermesRepository, NetworkFailureKeepsAnIntactRepository) {
  TempHome home;
  make_repository(home.local_app_data() / "hermes" / "hermes-agent");
  const fs::path powershell = home.place_standin(home.bin(), "powershell.exe");
  home.set_scenario(Json{{"tools",
                          {{"powershell",
                            {{"installStage", "repository"},
                             {"stderr", "git fetch failed: Could not resolve host: github.com\n"},
                             {"exit", 1}}}}}});
  testing::RecordingApp app;
  const auto outcome = run_official_stage(context_with_git(app, home), {}, powershell, "repository", "下载 Hermes 源码",
                                          "stage-repository");
  // The stage fails on the network, but the existing repository passes the intactness check, so it
  // is kept.
  EXPECT_EQ(outcome, StageOutcome::KeptRepository);
  // Only the repository stage's own call happens; no download script follows.
  EXPECT_EQ(home.calls().size(), 1u);  // no download
}

// The tree the archive holds, under its top folder.
std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) { return make_zip(entries); }

struct Fallback {
  TempHome home;
  LoopbackServer site;
  fs::path base;
  fs::path install;
  fs::path powershell;

  // The local application-data folder holds an apostrophe and Chinese, as
  // a user's folder may: the script must still work on the right folder.
  Fallback() {
    // The base folder is moved under the home and LOCALAPPDATA is pointed at it, so every path the
    // script uses passes through this folder name.
    base = home.home() / "O'Brien 数据" / "Local";
    fs::create_directories(base);
    home.env().set("LOCALAPPDATA", path_to_utf8(base));
    install = base / "hermes" / "hermes-agent";
    powershell = home.place_standin(home.bin(), "powershell.exe");
    // The first rule fails the repository stage with a Git error. The second carries out the
    // download script that the failure leads to.
    home.set_scenario(Json{{"tools",
                            {{"powershell",
                              {Json{{"installStage", "repository"}, {"stderr", "fatal: early EOF\n"}, {"exit", 1}},
                               Json{{"repositoryDownload", true}}}}}}});
  }

  std::expected<StageOutcome, InstallError> run(testing::RecordingApp& app, const std::string& body) {
    site.script("/main.zip", {Step::ok(body)});
    InstallContext ctx = make_install_context(app, home.env(), default_endpoints(), {});
    // Only the archive address is redirected; the other endpoints stay at their defaults.
    ctx.endpoints.hermes_repository_zip_url = site.url("/main.zip");
    return run_official_stage(ctx, {}, powershell, "repository", "下载 Hermes 源码", "stage-repository");
  }

  // Whatever the script made beside the tree or in TEMP.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // Scans both the Hermes folder and TEMP; anything there but hermes-agent counts as a leftover
    // of the swap.
    for (const fs::path& dir : {install.parent_path(), home.temp()}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = path_to_utf8(entry.path().filename());
        if (name != "hermes-agent") out.push_back(name);
      }
    }
    return out;
  }
};

TEST(HermesRepositoryFallback, ReplacesTheTree) {
  // Runs once with no tree at all and once over an old tree, whose extra file must be gone after
  // the swap.
  for (bool first_installation : {true, false}) {
    Fallback f;
    if (!first_installation) write_file(f.install / "old.txt", "old tree");
    testing::RecordingApp app;
    const auto outcome = f.run(app, archive({{"hermes-agent-main/", ""},
                                             {"hermes-agent-main/pyproject.toml", "[project]\nname = \"hermes\"\n"},
                                             {"hermes-agent-main/hermes/cli.py", "print()\n"}}));
    // On failure, the error message is printed.
    ASSERT_EQ(outcome, StageOutcome::DownloadedRepository) << (outcome ? "" : outcome.error().message);
    EXPECT_EQ(read_file(f.install / "pyproject.toml"), "[project]\nname = \"hermes\"\n");
    EXPECT_TRUE(fs::exists(f.install / "hermes" / "cli.py"));
    EXPECT_FALSE(fs::exists(f.install / "old.txt"));
    EXPECT_TRUE(f.leftovers().empty()) << f.leftovers().front();
    const auto events = app.events();
    // Two events: the notice of the switch to the fallback line, then the stage's success.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["message"], "Hermes 官方下载线路暂时不可用，正在自动切换备用线路。");
    EXPECT_EQ(events[1].payload["status"], "success");
  }
}

TEST(HermesRepositoryFallback, FailureKeepsTheOldTree) {
  // The reason is wrapped three times: by the stage, then by the fallback line, then by the
  // command.
  const std::string prefix = "Hermes 安装阶段“repository”失败：Hermes 备用下载线路失败：Hermes 官方安装命令失败：";
  struct Case {
    const char* name;
    std::string body;
    std::string reason;  // the start of the reason
  } cases[] = {
      {"not_an_archive", "<html>rate limited</html>", "Expand-Archive: "},
      {"no_pyproject", archive({{"hermes-agent-main/README.md", "hi"}}),
       "Downloaded Hermes archive is missing pyproject.toml"},
      {"entry_leaves_the_target",
       archive({{"hermes-agent-main/pyproject.toml", "[project]\n"}, {"../../../evil.txt", "x"}}),
       "Expand-Archive: entry leaves the destination: ../../../evil.txt"},
  };
  for (const Case& c : cases) {
    Fallback f;
    // Marks the old tree so the test can see it survive each failure.
    write_file(f.install / "pyproject.toml", "old tree");
    testing::RecordingApp app;
    const auto outcome = f.run(app, c.body);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_TRUE(outcome.error().message.starts_with(prefix + c.reason)) << c.name << ": " << outcome.error().message;
    EXPECT_EQ(app.events().back().payload["status"], "failed") << c.name;
    EXPECT_EQ(read_file(f.install / "pyproject.toml"), "old tree") << c.name;
    EXPECT_TRUE(f.leftovers().empty()) << c.name;
    // Checks that the escaping entry wrote nothing at the home root.
    EXPECT_FALSE(fs::exists(f.home.root() / "evil.txt")) << c.name;
  }
}

}  // namespace
}  // namespace kinst::hermes
