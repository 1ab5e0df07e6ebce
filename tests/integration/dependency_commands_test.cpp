// The three dependency commands as the page reaches them: through the
// registry in the headless host, in a temporary home, with stand-ins for the
// tools and loopback servers in place of the download sites.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "process/runner.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using kinst::testing::LoopbackServer;
using kinst::testing::Step;
using kinst::testing::TempHome;

struct HeadlessWorld {
  TempHome home;
  LoopbackServer site;
  LoopbackServer api{LoopbackServer::Scheme::Https};

  HeadlessWorld() {
    home.set_scenario(Json{{"tools",
                            {{"node", {{"stdout", "v22.19.0\n"}}},
                             {"npm", {{"stdout", "10.9.3\n"}}},
                             {"git-setup", {{"exit", 1}}},
                             {"powershell", {{"expandArchive", true}}}}}});
    std::ofstream(home.root() / "endpoints.json")
        << Json{{"node_site_url", site.base_url()}, {"github_api_url", api.base_url()}}.dump();
  }

  // The host's last line: {"resolve": ...} or {"reject": ...}.
  Json call(const std::string& name, const std::string& args = "{}") {
    auto out = run_command(KINST_HEADLESS_PATH,
                           {"--endpoints", path_to_utf8(home.root() / "endpoints.json"), "--ca-file",
                            path_to_utf8(api.ca_file()), name, args},
                           std::chrono::seconds(120), home.env());
    if (!out) return Json{{"runner", out.error().message}};
    auto end = out->stdout_text.find_last_not_of('\n');
    auto start = out->stdout_text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    auto line = Json::parse(out->stdout_text.substr(start, end - start + 1), nullptr, false);
    return line.is_discarded() ? Json{{"unreadable", out->stdout_text + out->stderr_text}} : line;
  }
};

TEST(DependencyCommands, NodeAlreadyCompleteIsOnlyChecked) {
  HeadlessWorld w;
  fs::path runtime = runtime_node_dir(w.home.home(), w.home.env());
  w.home.place_standin(runtime, "node.exe");
  w.home.place_standin(runtime, "npm.cmd");

  Json answer = w.call("install_node_dependency");
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  EXPECT_EQ(answer["resolve"]["dependency"], "node");
  EXPECT_EQ(answer["resolve"]["version"], "v22.19.0");
  EXPECT_EQ(w.site.requests("/dist/v22.19.0/node-v22.19.0-win-x64.zip"), 0);

  // The list form answers one report per dependency.
  Json list = w.call("install_environment_dependencies", R"({"dependencies":["node"]})");
  ASSERT_TRUE(list.contains("resolve")) << list.dump();
  ASSERT_TRUE(list["resolve"].is_array());
  EXPECT_EQ(list["resolve"].size(), 1u);
}

TEST(DependencyCommands, FailuresRejectWithTheMessageAsText) {
  HeadlessWorld w;
  w.site.script("/dist/v22.19.0/node-v22.19.0-win-x64.zip", {Step::answer(404)});
  Json node = w.call("install_node_dependency");
  ASSERT_TRUE(node.contains("reject")) << node.dump();
  EXPECT_TRUE(node["reject"].is_string());
  EXPECT_EQ(w.site.requests("/dist/v22.19.0/node-v22.19.0-win-x64.zip"), 1);
  EXPECT_TRUE(fs::is_empty(w.home.temp())) << "a failed download leaves nothing behind";

  // No carried setup that works, no winget, no release listing: every Git
  // route fails and the command says so in one text.
  w.api.script("/repos/git-for-windows/git/releases/latest", {Step::answer(503)});
  Json git = w.call("install_git_dependency");
  ASSERT_TRUE(git.contains("reject")) << git.dump();
  EXPECT_TRUE(git["reject"].is_string());
  EXPECT_FALSE(git["reject"].get<std::string>().empty());
  EXPECT_GE(w.api.requests("/repos/git-for-windows/git/releases/latest"), 1) << "the listing came from the test server";

  Json bad = w.call("install_environment_dependencies", R"({"dependencies":"node"})");
  EXPECT_EQ(bad["reject"],
            "invalid args `dependencies` for command `install_environment_dependencies`: invalid type: string "
            "\"node\", expected a sequence");
}

}  // namespace
}  // namespace kinst
