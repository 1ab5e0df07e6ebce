/*
 * Tests is_gateway_healthy, which reads the JSON printed by a gateway status command and decides
 * whether the gateway is running on the expected port. It also checks the default timings and port
 * range. status_output builds a CommandOutput with only the text and exit status set. The cases
 * show that the port must be that exact integer and that a running state can come from a status
 * word, a true running flag or an rpc ok of true. They also show that extra text, a second
 * document, overdeep nesting or unreadable bytes make the output unhealthy.
 */
#include <gtest/gtest.h>

#include "installer/kestrune/options.h"
#include "installer/kestrune/gateway_health.h"

namespace kinst::kestrune {
namespace {

CommandOutput status_output(std::string text, bool success = true) {
  CommandOutput output;
  output.stdout_text = std::move(text);
  output.code = success ? 0 : 1;
  output.success = success;
  return output;
}

TEST(GatewayStatus, Readings) {
  // deep_ok nests the object inside 127 arrays and is accepted; too_deep adds one more array and
  // is refused.
  const std::string deep_ok = std::string(127, '[') + R"({"port":18789,"status":"running"})" + std::string(127, ']');
  const std::string too_deep = "[" + deep_ok + "]";
  const std::pair<std::string, bool> cases[] = {
      {R"({"port":18789,"status":"Running"})", true},
      {"  {\"port\":18789,\"status\":\"running\"}\r\n", true},
      {R"({"gateway":{"port":18789},"service":{"state":"ONLINE"}})", true},
      {R"([{"port":18789},{"status":"active"}])", true},
      {R"({"port":18789,"rpc":{"ok":true}})", true},
      {R"({"port":18789,"rpc":{"ok":"true"}})", false},
      {R"({"port":18789,"rpc":[{"ok":true}]})", false},
      {R"({"port":18789,"status":"stopped","running":true})", true},
      {R"({"port":18789,"running":"yes"})", false},
      {R"({"port":18789,"status":" running"})", false},
      {R"({"port":18789,"Status":"running"})", false},
      {R"({"status":"running"})", false},
      {R"({"port":"18789","status":"running"})", false},
      {R"({"port":18789.0,"status":"running"})", false},
      {R"({"port":-18789,"status":"running"})", false},
      {R"({"port":18790,"status":"running"})", false},
      {R"({"running":false,"status":"stopped","port":18789})", false},
      // A banner line, or a second document, makes the output unreadable.
      {"Kestrune gateway\n{\"port\":18789,\"status\":\"running\"}", false},
      {R"({"port":18789,"status":"running"}{"port":18789})", false},
      {deep_ok, true},
      {too_deep, false},
      {std::string(200000, '['), false},
      {std::string(100000, '{'), false},
      {"\"" + std::string(50000, '[') + "\"", false},
      {"", false},
      {"\xff\xfe{}", false},
  };
  // Every row uses port 18789 and a successful exit; the text is cut to 80 characters in failure
  // messages because some rows are huge.
  for (const auto& [text, healthy] : cases) {
    EXPECT_EQ(is_gateway_healthy(status_output(text), 18789), healthy) << text.substr(0, 80);
  }
  // A failed exit makes the output unhealthy even when its JSON reads as running.
  EXPECT_FALSE(is_gateway_healthy(status_output(R"({"port":18789,"status":"running"})", false), 18789));
}

TEST(GatewayStatus, ReadsTheOutputAsItCameWhenKept) {
  // A long status no longer parses once cut to the masked text's size; the
  // output as the child wrote it does.
  const std::string raw = R"({"log":")" + std::string(9000, 'x') + R"(","port":18789,"status":"running"})";
  // 8192 bytes cuts inside the log string, so stdout_text alone cannot be parsed; once raw_stdout
  // is set it is read instead, and it holds the whole object.
  CommandOutput output = status_output(raw.substr(0, 8192));
  EXPECT_FALSE(is_gateway_healthy(output, 18789));
  output.raw_stdout = raw;
  EXPECT_TRUE(is_gateway_healthy(output, 18789));
}

TEST(KestruneTimings, ProductDefaults) {
  using namespace std::chrono_literals;
  // A default-constructed value fixes the product timings, and GatewayPorts fixes the first and
  // last port of the gateway range.
  const KestruneTimings t;
  EXPECT_EQ(t.command, 600s);
  EXPECT_EQ(t.uninstall, 15s);
  EXPECT_EQ(t.registry, 30s);
  EXPECT_EQ(t.health_attempts, 60);
  EXPECT_EQ(t.probe_deadline, 2s);
  EXPECT_EQ(t.health_pause, 1s);
  EXPECT_EQ(t.stop_checks, 20);
  EXPECT_EQ(t.stop_pause, 100ms);
  const GatewayPorts ports;
  EXPECT_EQ(ports.first, 18789);
  EXPECT_EQ(ports.last, 18809);
}

}  // namespace
}  // namespace kinst::kestrune
