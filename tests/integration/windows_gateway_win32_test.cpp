#include <windows.h>

#include <gtest/gtest.h>

#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/windows_gateway.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/loopback_ports.h"
#include "support/recording_app.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"

namespace kinst::kestrune {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The system's own command interpreter runs the start script: folder names
// with "%", "&" and blanks must neither change what runs nor break the start,
// in the agent's path (inside the script) or in the script's own path (on
// the command line, which cmd.exe and then call expand).  The Run value's
// data is the same command line.
TEST(WindowsGatewayStart, SystemInterpreterRunsTheScriptFromAwkwardFolders) {
  for (const char* user : {"Ann & Lee", "a%PATH%b", "100%OS% %KINST_DEFINED%x"}) {
    SCOPED_TRACE(user);
    testing::TempHome home;
    testing::StandinProcessGuard no_process_left(home);
    const fs::path agent = home.place_standin(home.home() / "100%PATH%&x", "kestrune.exe");
    home.set_scenario({{"tools", {{"kestrune", Json::array({{{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", Json::object()}}})}}}});
    Env env = home.env();
    env.set("ComSpec", *process_env().get("ComSpec"));
    env.set("KINST_DEFINED", "elsewhere");
    const testing::PortBlock ports;
    const std::uint16_t port = ports.first();

    auto script = write_gateway_fallback(home.home() / path_from_utf8(user) / ".kestrune", agent, port);
    ASSERT_TRUE(script);
    ASSERT_TRUE(start_gateway_detached(*script, env));
    KestruneTimings timings;
    timings.health_attempts = 200;
    timings.probe_deadline = 500ms;
    timings.health_pause = 100ms;
    testing::RecordingApp events;
    const InstallContext ctx = make_install_context(events, env, default_endpoints(), http::default_transport());
    ASSERT_TRUE(wait_for_gateway_port(ctx, port, timings));
    const auto calls = home.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], Json({"gateway", "run", "--port", std::to_string(port)}));
  }
}

// cmd.exe reads a script in the OEM code page: a user folder beyond ASCII
// reaches the agent only in that encoding; what does not fit stays UTF-8.
TEST(WindowsGatewayScript, WrittenInTheConsoleCodePageWhenEveryCharacterFits) {
  if (::GetOEMCP() != 437) GTEST_SKIP() << "the expected bytes are those of code page 437";
  testing::TempHome home;
  const fs::path script = home.home() / ".kestrune" / "gateway.cmd";
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\Users\\Zo\u00e9\\kestrune.cmd", "\"C:\\Users\\Zo\x82\\kestrune.cmd\""},
      {"C:\\Users\\\u5f20\\kestrune.cmd", "\"C:\\Users\\\xe5\xbc\xa0\\kestrune.cmd\""},
  };
  for (const auto& [tool, quoted] : cases) {
    ASSERT_TRUE(write_gateway_script(script, path_from_utf8(tool), 18790));
    EXPECT_EQ(testing::read_file(script), "@echo off\r\n" + quoted + " gateway run --port 18790\r\n") << tool;
  }
}

}  // namespace
}  // namespace kinst::kestrune
