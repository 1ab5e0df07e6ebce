// The dependency repair without processes: the requested list's checks, and
// the whole list installed over a fake system.
#include <gtest/gtest.h>

#include "installer/dependencies/install.h"
#include "support/dependency_fakes.h"

namespace kinst::dependencies {
namespace {

using namespace kinst::testing;

// Each case maps a requested list either to the ids that survive or to the error message.
// Duplicates are dropped and first appearance decides the order, so {"node","git","node"} gives
// {"node","git"}. Ids must match exactly, which rejects "Node" and " node". One unknown id such as
// "python" rejects the whole list even beside a known one. The empty list has a message of its
// own.
TEST(DependencyList, ValidatesTheWholeListFirst) {
  struct Case {
    std::vector<std::string> in;
    // Holds the expected id list when normalizing succeeds, or the expected error message when it
    // fails.
    std::variant<std::vector<std::string>, std::string> out;
  } cases[] = {
      {{"node", "git", "node"}, std::vector<std::string>{"node", "git"}},
      {{"git", "node"}, std::vector<std::string>{"git", "node"}},
      {{"Node"}, std::string("检测到未知的环境依赖，请重新检测环境。")},
      {{" node"}, std::string("检测到未知的环境依赖，请重新检测环境。")},
      {{"node", "python"}, std::string("检测到未知的环境依赖，请重新检测环境。")},
      {{}, std::string("没有需要自动修复的环境依赖。")},
  };
  for (const auto& tc : cases) {
    auto got = normalize_dependency_list(tc.in);
    if (auto* ids = std::get_if<std::vector<std::string>>(&tc.out)) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *ids);
    } else {
      ASSERT_FALSE(got);
      // Every rejected list carries the same code; only the message tells the unknown-id case from
      // the empty list.
      EXPECT_EQ(got.error().code, "DEPENDENCY_INSTALL_FAILED");
      EXPECT_EQ(got.error().message, std::get<std::string>(tc.out));
    }
  }
}

// Both runtimes already in place: node is only checked, git comes from winget.
struct Installed {
  FakeSystem sys;
  // Writes node.exe and npm.cmd into the runtime folder and registers them as tools, so node
  // counts as installed and only its version is read. Winget and git are placed as tools on the
  // fake system.
  Installed() {
    write_file(sys.runtime_dir() / "node.exe");
    write_file(sys.runtime_dir() / "npm.cmd");
    sys.tools[SystemTool::Node] = sys.runtime_dir() / "node.exe";
    sys.tools[SystemTool::Npm] = sys.runtime_dir() / "npm.cmd";
    sys.place_tool(SystemTool::Winget, "winget.exe");
    sys.place_tool(SystemTool::Git, "git.exe");
    // The versions in the reports are these outputs without their trailing newline, e.g.
    // "v22.19.0\n" becomes "v22.19.0".
    sys.programs["node.exe"] = always_exits(0, "v22.19.0\n");
    sys.programs["npm.cmd"] = always_exits(0, "10.9.3\n");
    sys.programs["git.exe"] = always_exits(0, "git version 2.55.0\n");
  }
};

// The reports as the command answers them, in list order.
std::string dumped(const std::vector<NodeEnvironmentInstallResult>& reports) {
  // Building one JSON array in report order lets a single string comparison check both the content
  // and the order.
  Json out = Json::array();
  for (const auto& report : reports) out.push_back(to_json(report));
  return out.dump();
}

TEST(DependencyInstall, ReportsInOrderOrTheFirstFailure) {
  Installed world;
  // The second "git" is dropped, and git reports before node because the list order decides, not a
  // fixed order between dependencies.
  auto both = install(world.sys.context(), {"git", "node", "git"}, world.sys.options());
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(dumped(*both), R"([{"dependency":"git","version":"git version 2.55.0","message":"Git 已安装完成。"},)"
                           R"({"dependency":"node","version":"v22.19.0","message":"Node.js 和 npm 已安装完成。"}])");

  auto unknown = install(world.sys.context(), {"node", "nodejs"}, world.sys.options());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "检测到未知的环境依赖，请重新检测环境。");
  // The run count stays at the four runs of the first install, so validation rejected the list
  // before any program started.
  EXPECT_EQ(world.sys.programs_run().size(), 4u) << "nothing ran for a list with an unknown id";

  // Git fails after node succeeded: Git's failure, the runtime stays.
  world.sys.programs["git.exe"] = always_exits(1);
  // With git and winget both exiting 1 and the GitHub API pointed at loopback port 1, every way of
  // getting Git fails.
  world.sys.programs["winget.exe"] = always_exits(1);
  world.sys.endpoints.github_api_url = "http://127.0.0.1:1";
  // Node comes first and succeeds, then Git fails. Install returns only Git's error, and node.exe
  // stays in the runtime folder.
  auto failed = install(world.sys.context(), {"node", "git"}, world.sys.options());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Git 官方版本信息获取失败")) << failed.error().message;
  EXPECT_TRUE(std::filesystem::exists(world.sys.runtime_dir() / "node.exe"));
}

}  // namespace
}  // namespace kinst::dependencies
