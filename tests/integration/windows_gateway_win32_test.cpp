#include <gtest/gtest.h>

#include "installer/kestrune/gateway_health.h"
#include "installer/windows_gateway.h"
#include "platform/utf8_path.h"
#include "support/loopback_ports.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"

namespace kinst::kestrune {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The system's own command interpreter runs the start script: folder names
// with "%", "&" and blanks must neither change what runs nor break the start.
TEST(WindowsGatewayStart, SystemInterpreterRunsTheScriptFromAwkwardFolders) {
  testing::TempHome home;
  testing::StandinProcessGuard no_process_left(home);
  const fs::path agent = home.place_standin(home.home() / "100%PATH%&x", "kestrune.exe");
  home.set_scenario({{"tools", {{"kestrune", Json::array({{{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", Json::object()}}})}}}});
  Env env = home.env();
  env.set("ComSpec", *process_env().get("ComSpec"));
  const std::uint16_t port = testing::free_port_run(1);

  auto script = write_gateway_fallback(home.home() / "Ann & Lee" / ".kestrune", agent, port);
  ASSERT_TRUE(script);
  ASSERT_TRUE(start_gateway_detached(*script, env));
  KestruneTimings timings;
  timings.health_attempts = 200;
  timings.probe_deadline = 500ms;
  timings.health_pause = 100ms;
  ASSERT_TRUE(wait_for_gateway_port(port, timings));
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], Json({"gateway", "run", "--port", std::to_string(port)}));
}

}  // namespace
}  // namespace kinst::kestrune
