#include <gtest/gtest.h>

#include <asio.hpp>

#include <filesystem>
#include <fstream>

#include "detector/detector.h"
#include "detector/program_runner.h"
#include "platform/utf8_path.h"
#include "process/tool_locator.h"
#include "support/headless_host.h"
#include "support/temp_home.h"

namespace kinst::detector {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kinst::testing::TempHome;

#ifndef _WIN32
// Program files the system refuses in different ways, next to stand-ins.
TEST(ToolProbeWithStandins, EachWayARunCanEnd) {
  TempHome home;
  const fs::path bin = home.bin();
  home.set_scenario(Json{{"tools",
                          {{"node", {{"stdout", "v22.19.0\r\n"}}},
                           {"git", {{"stderr", "git version 2.47.1\n"}}},
                           {"npm", {{"exit", 3}}},
                           {"codex", {{"sleepMs", 20000}, {"grandchild", {{"sleepMs", 20000}}}}}}}});
  ToolEnvironment env = capture_tool_environment(home.env());
  // Long enough for a stand-in to start and end on a loaded machine; only the
  // probe that is meant to run out gets a short limit.
  env.command_timeout = 10s;
  ProgramRunner runner = direct_program_runner(home.env());
  auto probe = [&](ToolId id) { return probe_tool(id, env, runner, {}); };

  home.place_standin(bin, "node");
  home.place_standin(bin, "git");
  home.place_standin(bin, "npm");
  home.place_standin(bin, "codex");
  // The bin folder lies outside the home folder: its path is shown whole.
  EXPECT_EQ(probe(ToolId::Node),
            (ToolProbeResult{ToolId::Node, available("工具可用"), "v22.19.0", path_to_utf8(bin / "node")}));
  EXPECT_EQ(probe(ToolId::Git).version, "git version 2.47.1");
  EXPECT_EQ(probe(ToolId::Npm).outcome, failed(ReasonCode::ToolExitNonzero));
  env.command_timeout = 300ms;
  EXPECT_EQ(probe(ToolId::Codex).outcome, failed(ReasonCode::ToolTimeout));
  env.command_timeout = 10s;

  // The child's PATH starts with its own folder.
  home.set_scenario(Json{{"tools", {{"node", {{"printEnv", {"PATH"}}}}}}});
  EXPECT_EQ(probe(ToolId::Node).version, "PATH=" + path_to_utf8(bin));

  // No execute bit: refused by the system.  No interpreter line: cannot start.
  fs::remove(bin / "node");
  fs::copy_file(KINST_STANDIN_PATH, bin / "node");
  fs::permissions(bin / "node", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EXPECT_EQ(probe(ToolId::Node).outcome, failed(ReasonCode::ToolPermissionDenied));
  fs::remove(bin / "node");
  std::ofstream(bin / "node") << "echo v1\n";
  fs::permissions(bin / "node", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(probe(ToolId::Node).outcome, failed(ReasonCode::ToolStartFailed));
}
#endif

// USERPROFILE set but empty: only the extra folders built from the home are
// skipped, so the detector still finds what the tool locator finds and the
// wizard offers no needless repair.
TEST(ToolEnvironmentCapture, EmptyHomeSkipsOnlyTheFoldersUnderIt) {
  TempHome home;
  home.env().set("USERPROFILE", "");
  const fs::path nodejs = home.program_files() / "nodejs";
  fs::create_directories(nodejs);
  std::ofstream(nodejs / "node.exe") << "x";

  ToolEnvironment env = capture_tool_environment(home.env());
  EXPECT_EQ(env.home_dir, "");
  EXPECT_EQ(resolve_tool_candidates(ToolId::Node, env), std::vector<fs::path>{nodejs / "node.exe"});
  EXPECT_EQ(resolve_system_tool(SystemTool::Node, home.env()), nodejs / "node.exe");

  // Without LOCALAPPDATA the runtime folder is built from the home too.
  home.env().unset("LOCALAPPDATA");
  const fs::path git = home.program_files() / "Git";
  EXPECT_EQ(capture_tool_environment(home.env()).extra_dirs,
            (std::vector<fs::path>{nodejs, git / "cmd", git / "bin", home.app_data() / "npm"}));
}

// Runs the headless host in the temporary home and gives its answer line.
// The tools' runs get ten times the product's 3 s: a stand-in that starts
// slowly on a loaded machine still answers within it.
Json run_headless(const TempHome& home, const Json& args) {
  const testing::HostRun run = testing::run_headless_host(
      {"--detection-limits-scale", "10", "detect_environment", args.dump()}, home.env().entries());
  EXPECT_EQ(run.exit_code, 0) << testing::describe(run);
  return Json::parse(run.out, nullptr, false);
}

TEST(DetectEnvironment, FullCallThroughTheHeadlessHost) {
  TempHome home;
  home.set_scenario(Json{{"tools", {{"node", {{"stdout", "v22.19.0\n"}}}, {"git", {{"stdout", "git version 2.47.1\n"}}}}}});
  home.place_standin(home.bin(), "node");
  home.place_standin(home.bin(), "git");

  asio::io_context io;
  asio::ip::tcp::acceptor busy(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int busy_port = busy.local_endpoint().port();

  Json request = {{"schemaVersion", 1},
                  {"toolIds", {"node", "git", "codex"}},
                  {"portTargets", Json::array({{{"id", "kestrune"}, {"port", busy_port}}})},
                  {"networkTargets", Json::array({{{"id", "local"}, {"host", "127.0.0.1"}, {"port", busy_port}}})},
                  {"directoryTargetIds", {"user-config-root", "executable-parent"}}};
  Json answer = run_headless(home, Json{{"request", request}});
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  const Json& report = answer["resolve"];

  EXPECT_EQ(report["schemaVersion"], 1);
  EXPECT_EQ(report["bundledPayloadAvailable"], false);
  EXPECT_TRUE(report["durationMs"].is_number_unsigned());
  EXPECT_EQ(report["tools"][0]["version"], "v22.19.0");
  EXPECT_EQ(report["tools"][1]["status"], "available");
  EXPECT_EQ(report["tools"][2]["reasonCode"], "TOOL_NOT_FOUND");
  EXPECT_EQ(report["ports"][0]["reasonCode"], "PORT_IN_USE");
  EXPECT_EQ(report["network"][0]["status"], "available");
  // The state folder does not exist yet in a fresh home.
  EXPECT_EQ(report["directories"][0]["reasonCode"], "DIRECTORY_NOT_FOUND");
  EXPECT_TRUE(report["directories"][0]["pathHint"].get<std::string>().starts_with("<USER_HOME>"));
  EXPECT_EQ(report["directories"][1]["status"], "available");
  EXPECT_EQ(home.calls().size(), 2u);

  Json bad = run_headless(home, Json{{"request", {{"schemaVersion", 2},
                                                  {"toolIds", Json::array()},
                                                  {"portTargets", Json::array()},
                                                  {"networkTargets", Json::array()},
                                                  {"directoryTargetIds", Json::array()}}}});
  EXPECT_EQ(bad, (Json{{"reject", {{"code", "INVALID_DETECTOR_REQUEST"}, {"message", "schemaVersion must be 1"}}}}));

  Json unreadable = run_headless(home, Json{{"request", {{"schemaVersion", 1}}}});
  EXPECT_EQ(unreadable, (Json{{"reject", "invalid args `request` for command `detect_environment`: missing field `toolIds`"}}));
}

}  // namespace
}  // namespace kinst::detector
