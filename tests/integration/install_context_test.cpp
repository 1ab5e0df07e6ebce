// The install context of a real run reaches the real runner and locator with
// the environment it was made from, not the process's own.
#include <gtest/gtest.h>

#include "installer/stages.h"
#include "platform/utf8_path.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;

TEST(MakeInstallContext, RunnerAndLocatorUseTheGivenEnvironment) {
  testing::TempHome home;
  testing::RecordingApp app;
  const auto node = home.place_standin(home.bin(), "node.exe");
  home.set_scenario({{"tools", {{"node", {{"printArgs", true}, {"printEnv", {"KINST_MARK"}}}}}}});
  Env env = home.env();
  env.set("KINST_MARK", "from-context");
  const InstallContext ctx = make_install_context(app, env, Endpoints{}, http::TransportSettings{});

  const auto found = ctx.locate_tool(SystemTool::Node);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(path_to_utf8(*found), path_to_utf8(node));
  const auto out = ctx.run_program(*found, {"--version"}, 30s);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, "--version\nKINST_MARK=from-context\n");
}

}  // namespace
}  // namespace kinst
