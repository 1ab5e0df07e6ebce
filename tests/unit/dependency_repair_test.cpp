// The dependency repair without processes: the requested list's checks, and
// the command's answer over a fake system.
#include <gtest/gtest.h>

#include "commands/environment_dependencies.h"
#include "installer/dependencies/dependency_list.h"
#include "support/dependency_fakes.h"

namespace kinst {
namespace {

using namespace kinst::testing;

TEST(DependencyList, ValidatesTheWholeListFirst) {
  struct Case {
    std::vector<std::string> in;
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
    auto got = deps::normalize_dependency_list(tc.in);
    if (auto* ids = std::get_if<std::vector<std::string>>(&tc.out)) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *ids);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, "DEPENDENCY_INSTALL_FAILED");
      EXPECT_EQ(got.error().message, std::get<std::string>(tc.out));
    }
  }
}

// Both runtimes already in place: node is only checked, git comes from winget.
struct Installed {
  FakeSystem sys;
  Installed() {
    write_file(sys.runtime_dir() / "node.exe");
    write_file(sys.runtime_dir() / "npm.cmd");
    sys.tools[SystemTool::Node] = sys.runtime_dir() / "node.exe";
    sys.tools[SystemTool::Npm] = sys.runtime_dir() / "npm.cmd";
    sys.place_tool(SystemTool::Winget, "winget.exe");
    sys.place_tool(SystemTool::Git, "git.exe");
    sys.programs["node.exe"] = always_exits(0, "v22.19.0\n");
    sys.programs["npm.cmd"] = always_exits(0, "10.9.3\n");
    sys.programs["git.exe"] = always_exits(0, "git version 2.55.0\n");
  }
};

TEST(DependencyCommands, AnswerReportsInOrderOrOnlyTheFailureText) {
  Installed world;
  auto both = install_environment_dependencies_with(world.sys.host(), {"git", "node", "git"});
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->dump(), R"([{"dependency":"git","version":"git version 2.55.0","message":"Git 已安装完成。"},)"
                          R"({"dependency":"node","version":"v22.19.0","message":"Node.js 和 npm 已安装完成。"}])");

  auto unknown = install_environment_dependencies_with(world.sys.host(), {"node", "nodejs"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), Json("检测到未知的环境依赖，请重新检测环境。"));

  // Git fails after node succeeded: only Git's message, the runtime stays.
  world.sys.programs["git.exe"] = always_exits(1);
  world.sys.programs["winget.exe"] = always_exits(1);
  world.sys.endpoints.github_api_url = "http://127.0.0.1:1";
  auto failed = install_environment_dependencies_with(world.sys.host(), {"node", "git"});
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().is_string());
  EXPECT_TRUE(failed.error().get<std::string>().starts_with("Git 官方版本信息获取失败")) << failed.error();
  EXPECT_TRUE(std::filesystem::exists(world.sys.runtime_dir() / "node.exe"));

  auto node = install_node_dependency_with(world.sys.host());
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["dependency"], "node");
}

}  // namespace
}  // namespace kinst
