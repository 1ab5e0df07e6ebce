/*
 * These tests drive the Kestrune installer's gateway handling against real processes and loopback
 * ports: reading the installed version, planning a free gateway port, settling an existing
 * installation, writing the start script and the registry Run value, waiting for health, and
 * restarting. The fixture places scripted programs for the agent, cmd.exe and reg.exe under a
 * temporary home and gives them answer rules through set_tools; each call to set_tools replaces
 * the whole scenario. Ports come from a block that was free at the start, and foreign listeners
 * are simulated with PortHolder objects held for a scope. The timings are shortened, and some
 * tests replace ctx.pause to record waits instead of sleeping. Calls are checked afterwards
 * through the home's call records.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/kestrune/agent.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/gateway_health.h"
#include "installer/kestrune/port_plan.h"
#include "installer/kestrune/restart.h"
#include "installer/kestrune/windows_gateway.h"
#include "platform/windows_command_line.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/loopback_ports.h"
#include "support/recorded_runs.h"
#include "support/recording_app.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"
#include "platform/folders.h"

namespace kinst::kestrune {
namespace {

using kinst::testing::PortHolder;
using kinst::testing::StandinProcessGuard;
using kinst::testing::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;
using Strings = std::vector<std::string>;

#ifdef _WIN32
constexpr const char* kAgentName = "kestrune.exe";
constexpr const char* kNpmName = "npm.exe";
#else
constexpr const char* kAgentName = "kestrune";
constexpr const char* kNpmName = "npm";
#endif

// The version rule comes first so tests can swap it alone; the gateway rules match on argument
// prefixes, so added flags such as --json or --port still match.
Json agent_rules(Json version_rule = {{"args", {"--version"}}, {"stdout", "kestrune 2026.7.1-2\n"}}) {
  return Json::array({version_rule,
                      {{"argsPrefix", {"gateway", "status"}}, {"gatewayStatus", true}},
                      {{"argsPrefix", {"gateway", "stop"}}, {"gatewayStop", true}},
                      {{"argsPrefix", {"gateway", "uninstall"}}, {"stdout", "{}"}},
                      {{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", Json::object()}}});
}

class KestruneGateway : public ::testing::Test {
 protected:
  // Member order matters here: ports is built before first, and first before the constructor body
  // reads it for the port range.
  KestruneGateway() {
    agent = home.place_standin(home.bin(), kAgentName);
    home.place_standin(home.system_root() / "System32", "cmd.exe");
    home.place_standin(home.system_root() / "System32", "reg.exe");
    set_tools(agent_rules());
    timings.command = 30s;
    // At 100 attempts with a 50 ms pause, the health wait allows roughly five seconds for a late
    // gateway.
    timings.health_attempts = 100;
    timings.probe_deadline = 500ms;
    timings.health_pause = 50ms;
    // A stopped stand-in frees its port within a few pauses; the bound is
    // generous for a loaded machine and reached only by the stubborn gateway.
    timings.stop_pause = 10ms;
    // The bound is 1000 checks of 10 ms, about ten seconds.
    timings.stop_checks = 1000;
    // The range is inclusive, first through first+20, which is 21 ports; PortRangeExhausted holds
    // all 21 of them.
    options.ports = {first, static_cast<std::uint16_t>(first + 20)};
  }

  // kestrune.json naming the gateway's port, as the installation left it.
  void configure_port(std::uint16_t port) {
    testing::write_file(config, "{gateway: {port: " + std::to_string(port) + "}}");
  }

  // Entries in extra replace rules of the same name, as in the failing reg.exe rule used by
  // RunValueFailures.
  void set_tools(Json agent_tool_rules, Json extra = Json::object()) {
    Json tools = {{"kestrune", std::move(agent_tool_rules)},
                  {"cmd.exe", {{"callScript", true}}},
                  {"reg.exe", Json::object()}};
    for (auto& [name, rule] : extra.items()) tools[name] = rule;
    home.set_scenario({{"tools", tools}});
  }

  // A stand-in gateway started as the product starts it: detached.
  void start_gateway(std::uint16_t port) {
    ASSERT_TRUE(kinst::testing::start_standin_gateway(home, agent, port)) << "the stand-in gateway did not listen";
  }

  std::vector<Strings> calls_of(std::string_view tool) const { return home.calls_of(tool); }

  TempHome home;
  StandinProcessGuard no_process_left{home};
  fs::path agent;
  // Offsets from -6 to +25 were free when the test began.
  kinst::testing::PortBlock ports;
  // Starting six ports into the block leaves offsets -6 to +25 free around the range, so the cases
  // at -5 and +24 stay inside ports checked as free.
  std::uint16_t first = static_cast<std::uint16_t>(ports.first() + 6);
  fs::path config = home.home() / ".kestrune" / "kestrune.json";
  testing::RecordingApp events;
  // The context is built from home.env(), so tool lookup finds the agent placed in home.bin().
  InstallContext ctx = make_install_context(events, home.env(), default_endpoints(), http::default_transport());
  KestruneOptions options;
  // This is a reference into options, so changes made to timings inside a test also reach calls
  // that take options, such as restart.
  KestruneTimings& timings = options.timings;
};

// Negative offsets work because the int sum is cast back to 16 bits; the value wraps if it leaves
// 0 to 65535.
std::uint16_t at(std::uint16_t base, int offset) { return static_cast<std::uint16_t>(base + offset); }

// ---------------------------------------------------------------- agent runs

TEST_F(KestruneGateway, InstalledVersionReadings) {
  // The cases cover several version outputs. A version on stdout is read, and one on stderr with a
  // leading v is read without the v. A nonzero exit makes the version unreadable even if it prints
  // one, and so does output with no version in it.
  struct Case {
    Json rule;
    InstalledKestruneVersion expected;
  } cases[] = {
      {{{"args", {"--version"}}, {"stdout", "kestrune 2026.7.1-2\n"}}, VersionFound{"2026.7.1-2"}},
      {{{"args", {"--version"}}, {"stderr", "v2026.7.1"}}, VersionFound{"2026.7.1"}},
      {{{"args", {"--version"}}, {"stdout", "2026.7.1-2"}, {"exit", 1}}, Unreadable{}},
      {{{"args", {"--version"}}, {"stdout", "kestrune dev build"}}, Unreadable{}},
  };
  for (const auto& c : cases) {
    set_tools(agent_rules(c.rule));
    EXPECT_EQ(detect_installed_kestrune_version(ctx, timings), c.expected) << c.rule.dump();
  }
  // Once the agent file is gone, the reading becomes NotInstalled rather than Unreadable.
  fs::remove(agent);
  EXPECT_EQ(detect_installed_kestrune_version(ctx, timings), InstalledKestruneVersion(NotInstalled{}));
}

// The npm rule's installSelf copies the program to AppData/npm, so the check shows that the
// locator searches the global npm folder.
TEST_F(KestruneGateway, NpmStandinPutsTheAgentWhereTheLocatorLooks) {
  fs::remove(agent);
  ASSERT_EQ(detect_installed_kestrune_version(ctx, timings), InstalledKestruneVersion(NotInstalled{}));
  const fs::path installed = home.app_data() / "npm" / kAgentName;
  set_tools(agent_rules(), {{"npm", {{"argsPrefix", {"install"}}, {"installSelf", path_to_utf8(installed)}}}});
  const fs::path npm = home.place_standin(home.bin(), kNpmName);
  ASSERT_TRUE(run_command(path_to_utf8(npm), {"install", "--global", "kestrune@2026.7.1-2"}, 30s, home.env()));
  EXPECT_EQ(detect_installed_kestrune_version(ctx, timings), InstalledKestruneVersion(VersionFound{"2026.7.1-2"}));
}

TEST_F(KestruneGateway, AgentCommandFailureCarriesItsDiagnostic) {
  set_tools(Json::array({{{"argsPrefix", {"gateway", "stop"}}, {"stderr", "  not running\n"}, {"exit", 3}}}));
  auto stopped = run_kestrune_command(ctx, agent, {"gateway", "stop", "--json"}, timings.command);
  ASSERT_FALSE(stopped);
  // The message joins the arguments with spaces, adds the exit code, and keeps the stderr text
  // with its surrounding spaces and newline trimmed.
  EXPECT_EQ(stopped.error().message, "Kestrune command `gateway stop --json` failed (exit code 3): not running");
}

// ---------------------------------------------------------------- port plan

TEST_F(KestruneGateway, PortPlanAgainstRealListeners) {
  // Each case holds foreign listeners, then plans. A configured port is used when it is free, and
  // a busy one falls back to the first free port of the range. For a busy port below the range the
  // expected answer is the next port up (offset -4). For one above the range it is the range's
  // first free port.
  struct Case {
    const char* what;
    std::optional<int> configured;
    std::vector<int> held;  // offsets from the range's first port
    GatewayPortPlan expected;
  } cases[] = {
      {"all free", std::nullopt, {}, {first, PlanKind::New}},
      {"configured port free", 6, {}, {at(first, 6), PlanKind::New}},
      {"configured port busy", 6, {6}, {first, PlanKind::New}},
      {"busy foreign port passed over", std::nullopt, {0, 1}, {at(first, 2), PlanKind::New}},
      {"configured above the range", 24, {24, 0}, {at(first, 1), PlanKind::New}},
      {"configured below the range", -5, {-5, 0}, {at(first, -4), PlanKind::New}},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<PortHolder>> holders;
    // The holders live until the end of each iteration, so no listener carries over into the next
    // case.
    for (int offset : c.held) holders.push_back(std::make_unique<PortHolder>(at(first, offset)));
    const std::optional<std::uint16_t> port =
        c.configured ? std::optional<std::uint16_t>(at(first, *c.configured)) : std::nullopt;
    EXPECT_EQ(plan_gateway_port(ctx, port, options), c.expected) << c.what;
  }
}

TEST_F(KestruneGateway, PortPlanFindsTheOwnGateway) {
  start_gateway(first);
  PortHolder foreign(at(first, 3));
  // The configured port is held by a foreign listener, but the agent's own gateway on first is
  // found and reported as Existing.
  EXPECT_EQ(plan_gateway_port(ctx, at(first, 3), options), (GatewayPortPlan{first, PlanKind::Existing}));
}

TEST_F(KestruneGateway, GatewayReportingAnotherPortIsNotOwn) {
  start_gateway(at(first, 5));
  PortHolder foreign(first);
  // The gateway listens on offset 5, so the listener on first is foreign and not recognised as the
  // agent's gateway; the plan moves to first+1.
  EXPECT_FALSE(is_own_gateway(ctx, first, timings));
  EXPECT_EQ(plan_gateway_port(ctx, std::nullopt, options), (GatewayPortPlan{at(first, 1), PlanKind::New}));
}

TEST_F(KestruneGateway, PortRangeExhausted) {
  std::vector<std::unique_ptr<PortHolder>> holders;
  for (int offset = 0; offset <= 20; ++offset) holders.push_back(std::make_unique<PortHolder>(at(first, offset)));
  auto plan = plan_gateway_port(ctx, std::nullopt, options);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), make_install_error(InstallErrorCode::PortOccupied,
                                             "Kestrune 默认端口及备用端口（" + std::to_string(first) + "\u2013" +
                                                 std::to_string(at(first, 20)) +
                                                 "）均被占用，请关闭占用程序后重试。安装器不会结束其他程序。"));
  // Running out of ports must not ask the agent to stop anything: no recorded agent call contains
  // stop.
  for (const Strings& args : calls_of("kestrune")) EXPECT_EQ(std::count(args.begin(), args.end(), "stop"), 0);
  // With the default options the range in the message is 18789 to 18809, the same 21-port width as
  // the test range.
  EXPECT_EQ(ports_exhausted_error().message,
            "Kestrune 默认端口及备用端口（18789–18809）均被占用，请关闭占用程序后重试。安装器不会结束其他程序。");
}

// ---------------------------------------------------------------- settlement

TEST_F(KestruneGateway, SettlementOutcomes) {
  const GatewayPortPlan fresh{first, PlanKind::New};
  const GatewayPortPlan running{first, PlanKind::Existing};
  const InstalledKestruneVersion same = VersionFound{"2026.7.1-2"};
  const std::string conflict_same = "检测到已安装版本 2026.7.1-2，当前版本与安装包版本 2026.7.1-2 相同，是否覆盖现有版本？";
  const std::string conflict_older = "检测到已安装版本 2026.6.0，安装包版本 2026.7.1-2 更新，是否覆盖现有版本？";
  const std::string unsure = "版本信息无法完全确认，请选择是否覆盖现有安装。";
  // An overwrite is refused with VERSION_CONFLICT unless allow is set. With a running gateway, an
  // installed version equal to the package's, or -10 (which would sort before -2 as text), gives
  // Keep, while an older one gives a conflict. NotInstalled proceeds with the running plan as it
  // stands.
  struct Case {
    GatewayPortPlan plan;
    InstalledKestruneVersion installed;
    bool allow;
    std::expected<Settlement, std::string> expected;  // an error by its message
  } cases[] = {
      {fresh, NotInstalled{}, false, Proceed{fresh}},
      {fresh, NotInstalled{}, true, Proceed{fresh}},
      {fresh, same, false, std::unexpected(conflict_same)},
      {fresh, same, true, Proceed{fresh}},
      {fresh, Unreadable{}, false, std::unexpected(unsure)},
      {fresh, Unreadable{}, true, Proceed{fresh}},
      {running, Unreadable{}, false, std::unexpected(unsure)},
      {running, same, false, Keep{}},
      {running, VersionFound{"2026.7.1-10"}, false, Keep{}},
      {running, VersionFound{"2026.6.0"}, false, std::unexpected(conflict_older)},
      {running, NotInstalled{}, false, Proceed{running}},
  };
  for (const auto& c : cases) {
    auto settled = settle_existing_installation(ctx, c.plan, c.installed, c.allow, timings);
    if (c.expected) {
      // The variant index and the allow flag are printed to identify the failing case.
      EXPECT_EQ(settled, c.expected.value()) << c.installed.index() << c.allow;
    } else {
      ASSERT_FALSE(settled);
      EXPECT_EQ(settled.error().code, "VERSION_CONFLICT");
      EXPECT_EQ(settled.error().message, c.expected.error());
    }
  }
  // No case with a conflict or Keep runs the agent, and no allowed case here has a running gateway
  // to stop.
  EXPECT_TRUE(calls_of("kestrune").empty()) << "no gateway is stopped without the overwrite";
}

TEST_F(KestruneGateway, OverwriteStopsTheRunningGatewayFirst) {
  testing::RunRecorder runs;
  // The recorder sees only runs made through ctx; start_gateway starts its gateway directly, so
  // each iteration adds exactly one recorded run, the stop.
  runs.attach(ctx);
  const Strings run = {"gateway", "run", "--port", std::to_string(first)};
  const Strings stop = {"gateway", "stop", "--json"};
  std::vector<Strings> agent_calls;
  std::size_t stops = 0;
  for (const InstalledKestruneVersion& installed :
       {InstalledKestruneVersion(VersionFound{"2026.7.1-2"}), InstalledKestruneVersion(NotInstalled{}),
        InstalledKestruneVersion(Unreadable{})}) {
    start_gateway(first);
    auto settled = settle_existing_installation(ctx, {first, PlanKind::Existing}, installed, true, timings);
    // After the stop has freed the port, the plan is turned into a New plan on the same port,
    // whatever version reading was given.
    EXPECT_EQ(settled, Settlement(Proceed{{first, PlanKind::New}}));
    EXPECT_TRUE(is_port_free(first));
    // The settlement ran one stop, which the agent answered, before it proceeded.
    const auto agent_runs = runs.runs_of("kestrune");
    ASSERT_EQ(agent_runs.size(), ++stops);
    EXPECT_EQ(agent_runs.back().args, stop);
    EXPECT_TRUE(agent_runs.back().result && agent_runs.back().result->success);
    // The agent's own call log also holds the run issued by start_gateway, so each iteration adds
    // the pair run then stop.
    agent_calls.insert(agent_calls.end(), {run, stop});
  }
  // As the agent saw it: each gateway was stopped before the next one started.
  EXPECT_EQ(calls_of("kestrune"), agent_calls);
}

// The stop answers ok, but the port stays held; with 20 checks the settlement pauses 20 times at
// stop_pause and then reports the gateway as not stopped. The replaced pause means no real
// sleeping happens.
TEST_F(KestruneGateway, GatewayThatKeepsItsPortIsNotOverwritten) {
  set_tools(Json::array({{{"argsPrefix", {"gateway", "stop"}}, {"stdout", "{\"ok\":true}"}}}));
  PortHolder stubborn(first);
  timings.stop_checks = 20;
  std::vector<milliseconds> pauses;
  ctx.pause = [&](milliseconds wait) { pauses.push_back(wait); };
  auto settled = settle_existing_installation(ctx, {first, PlanKind::Existing}, VersionFound{"2026.6.0"}, true, timings);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error(), make_install_error(InstallErrorCode::PortOccupied, kGatewayNotStoppedMessage));
  EXPECT_EQ(pauses, std::vector<milliseconds>(20, 10ms));

  set_tools(Json::array({{{"argsPrefix", {"gateway", "stop"}}, {"exit", 1}}}));
  settled = settle_existing_installation(ctx, {first, PlanKind::Existing}, VersionFound{"2026.6.0"}, true, timings);
  ASSERT_FALSE(settled);
  // A failing stop with no output at all gets the fixed "no diagnostic output" text in place of
  // the diagnostic.
  EXPECT_EQ(settled.error().message, "Kestrune command `gateway stop --json` failed (exit code 1): no diagnostic output");
}

// ---------------------------------------------------------------- start-up entry

TEST_F(KestruneGateway, StartScriptTexts) {
  // The script is two CRLF lines: @echo off, then the quoted tool path with gateway run and the
  // port. A % in the path is doubled for cmd, while & stays as is inside the quotes.
  const std::pair<fs::path, std::string> cases[] = {
      {path_from_utf8("C:\\Users\\Ann Lee\\AppData\\Roaming\\npm\\kestrune.cmd"),
       "@echo off\r\n\"C:\\Users\\Ann Lee\\AppData\\Roaming\\npm\\kestrune.cmd\" gateway run --port 18790\r\n"},
      {path_from_utf8("C:\\Users\\100%&ok\\kestrune.cmd"),
       "@echo off\r\n\"C:\\Users\\100%%&ok\\kestrune.cmd\" gateway run --port 18790\r\n"},
  };
  for (const auto& [tool, text] : cases) {
    EXPECT_EQ(gateway_script_text(tool, 18790), text);
    const fs::path script = home.root() / "state" / "gateway.cmd";
    ASSERT_TRUE(write_gateway_script(script, tool, 18790));
    EXPECT_EQ(read_file(script), text);  // ASCII reads the same in every console code page
  }
}

TEST_F(KestruneGateway, SystemFolderAndInterpreter) {
  // The system folder comes from SystemRoot or WINDIR. The interpreter comes from ComSpec or
  // COMSPEC, or failing that from System32\cmd.exe under the system folder. With none of these
  // set, both report the Windows-only error.
  struct Case {
    EnvEntries env;
    std::string reg;
    std::string interpreter;
  } cases[] = {
      {{{"SystemRoot", "/w"}, {"ComSpec", "/c/cmd.exe"}}, "/w/System32/reg.exe", "/c/cmd.exe"},
      {{{"WINDIR", "/v"}, {"COMSPEC", "/d/cmd.exe"}}, "/v/System32/reg.exe", "/d/cmd.exe"},
      {{{"SystemRoot", "/w"}}, "/w/System32/reg.exe", "/w/System32/cmd.exe"},
      {{{"ComSpec", "/c/cmd.exe"}}, "", "/c/cmd.exe"},
      {{}, "", ""},
  };
  const InstallError windows_only = make_install_error(InstallErrorCode::CommandFailed, kWindowsOnlyMessage);
  for (const auto& c : cases) {
    const Env env(c.env);
    auto reg = system32_dir("reg.exe", env);
    auto interpreter = command_interpreter_path(env);
    if (c.reg.empty()) {
      EXPECT_EQ(reg, std::unexpected(windows_only));
    } else {
      // Both sides are normalised and given native separators, so the comparison holds on any
      // host.
      EXPECT_EQ(reg->lexically_normal(), path_from_utf8(c.reg).make_preferred().lexically_normal());
    }
    if (c.interpreter.empty()) {
      EXPECT_EQ(interpreter, std::unexpected(windows_only));
    } else {
      EXPECT_EQ(interpreter->lexically_normal(), path_from_utf8(c.interpreter).make_preferred().lexically_normal());
    }
  }
}

TEST_F(KestruneGateway, RunValueWrittenByRegWithNineArguments) {
  const fs::path state = home.home() / "Ann Lee" / ".kestrune";
  // Writing the fallback also creates an empty marker file next to the script.
  auto script = write_gateway_fallback(state, agent, first);
  ASSERT_TRUE(script);
  EXPECT_EQ(read_file(state / kFallbackMarkerName), "");
  ASSERT_TRUE(register_gateway_run_value(ctx, *script, timings));
  const std::string interpreter = path_to_utf8(home.system_root() / "System32" / "cmd.exe");
  // reg.exe gets exactly nine arguments; the /D data is the quoted interpreter followed by /d /c
  // call and the script path quoted for a cmd call, and /F overwrites any existing value.
  const Strings expected = {"ADD", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/V",
                            "TOVREL Kestrune Gateway", "/T", "REG_SZ", "/D",
                            "\"" + interpreter + "\" /d /c call " + quote_for_cmd_call(path_to_utf8(*script)), "/F"};
  EXPECT_EQ(calls_of("reg"), std::vector<Strings>{expected});
}

TEST_F(KestruneGateway, RunValueFailures) {
  const fs::path script = *write_gateway_fallback(home.home() / ".kestrune", agent, first);
  struct Case {
    Json reg_rule;
    std::string message;
  } cases[] = {
      {{{"stderr", "  ERROR: Access is denied.\r\n"}, {"stdout", "ignored"}, {"exit", 1}},
       "Windows command `registry startup add` failed: ERROR: Access is denied."},
      {{{"stdout", " partial \n"}, {"exit", 5}}, "Windows command `registry startup add` failed: partial"},
      {{{"exit", 1}}, "Windows command `registry startup add` failed: "},
  };
  for (const auto& c : cases) {
    set_tools(agent_rules(), {{"reg.exe", c.reg_rule}});
    EXPECT_EQ(register_gateway_run_value(ctx, script, timings),
              std::unexpected(make_install_error(InstallErrorCode::CommandFailed, c.message)));
  }
  // The following calls fail before reg.exe runs: a missing script, and an environment with only
  // PATH set, so no system folder or interpreter can be found. The reg call count stays the same.
  const std::size_t runs = calls_of("reg").size();
  EXPECT_EQ(register_gateway_run_value(ctx, home.home() / "missing.cmd", timings),
            std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kNoScriptForRunValueMessage)));
  EXPECT_EQ(start_gateway_detached(home.home() / ".kestrune", home.env()),
            std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kNoScriptForStartMessage)));
  const Env not_windows_env(EnvEntries{{"PATH", path_to_utf8(home.bin())}});
  const InstallContext not_windows =
      make_install_context(events, not_windows_env, default_endpoints(), http::default_transport());
  const auto windows_only = std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kWindowsOnlyMessage));
  EXPECT_EQ(register_gateway_run_value(not_windows, script, timings), windows_only);
  EXPECT_EQ(start_gateway_detached(script, not_windows_env), windows_only);
  EXPECT_EQ(calls_of("reg").size(), runs);
}

TEST_F(KestruneGateway, FallbackMarker) {
  const fs::path state = home.home() / ".kestrune";
  // Removing an absent marker succeeds, so removal can be repeated; writing twice also succeeds
  // and leaves a zero-byte file.
  EXPECT_TRUE(remove_fallback_marker(state));  // neither the file nor its folder exists
  ASSERT_TRUE(write_fallback_marker(state));
  ASSERT_TRUE(write_fallback_marker(state));
  EXPECT_EQ(fs::file_size(state / kFallbackMarkerName), 0u);
  EXPECT_TRUE(remove_fallback_marker(state));
  EXPECT_FALSE(fs::exists(state / kFallbackMarkerName));
  EXPECT_TRUE(remove_fallback_marker(state));
}

TEST_F(KestruneGateway, PortChecksBeforeTheStart) {
  PortHolder foreign(at(first, 4));
  EXPECT_TRUE(ensure_port_free(first));
  EXPECT_EQ(ensure_port_free(at(first, 4)),
            std::unexpected(make_install_error(
                InstallErrorCode::PortOccupied, "Kestrune 选定端口 " + std::to_string(at(first, 4)) +
                                                    " 在启动前被占用，请重新检测后重试。安装器不会结束其他程序。")));

  // The calls below check several reselect results. A missing file and a file without gateway.port
  // each give their own config error. A configured first moves to first+1, and that port is
  // written back. From offset 11 the search restarts at first.
  const GatewayPorts range = options.ports;
  EXPECT_EQ(reselect_gateway_port(config, first, range),
            std::unexpected(config_write_error("Unable to read the Kestrune configuration before retrying Gateway startup.")));
  testing::write_file(config, "{}");
  EXPECT_EQ(reselect_gateway_port(config, first, range),
            std::unexpected(config_write_error("Unable to set the Kestrune Gateway port in the configuration.")));
  configure_port(first);
  EXPECT_EQ(reselect_gateway_port(config, first, range), at(first, 1));
  EXPECT_EQ(Json::parse(read_file(config))["gateway"]["port"], at(first, 1));
  EXPECT_EQ(reselect_gateway_port(config, at(first, 11), range), first);

  const std::string before = read_file(config);
  std::vector<std::unique_ptr<PortHolder>> holders;
  // Offset 4 is already held by the foreign holder, so every port but first is busy; first is the
  // current port and is passed over, so no port is left and the config stays unchanged.
  for (int offset = 1; offset <= 20; ++offset) {
    if (offset != 4) holders.push_back(std::make_unique<PortHolder>(at(first, offset)));
  }
  auto none = reselect_gateway_port(config, first, range);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "PORT_OCCUPIED");
  EXPECT_EQ(read_file(config), before);
}

// ---------------------------------------------------------------- health

TEST_F(KestruneGateway, HealthWaitRunsOut) {
  timings.health_attempts = 3;
  std::vector<milliseconds> pauses;
  ctx.pause = [&](milliseconds wait) { pauses.push_back(wait); };
  EXPECT_EQ(wait_for_gateway_port(ctx, first, timings),
            std::unexpected(make_install_error(InstallErrorCode::HealthCheckTimeout, kHealthTimeoutMessage)));
  // With three attempts there are two pauses, one between each attempt and the next.
  EXPECT_EQ(pauses, (std::vector<milliseconds>{50ms, 50ms})) << "none after the last attempt";
  EXPECT_FALSE(probe_gateway_port(first, 2s));
}

TEST_F(KestruneGateway, HealthWaitSeesALateGateway) {
  // The gateway delays listening by 300 ms, well within the health wait's 100 attempts of 50 ms.
  set_tools(Json::array({{{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", {{"delayMs", 300}}}}}));
  os::ProcessSpec spec;
  spec.program = agent;
  spec.args = {"gateway", "run", "--port", std::to_string(first)};
  spec.environment = home.env().entries();
  ASSERT_FALSE(os::start_detached(spec));
  EXPECT_TRUE(wait_for_gateway_port(ctx, first, timings));
}

// ---------------------------------------------------------------- restart

TEST_F(KestruneGateway, RestartStartsAStoppedGatewayAndLeavesARunningOne) {
  // The configured port is offset 2, so the restart starts the gateway there and not on the
  // range's first port.
  configure_port(at(first, 2));
  ASSERT_TRUE(restart(ctx, options));
  EXPECT_TRUE(probe_gateway_port(at(first, 2), 2s));
  const fs::path state = home.home() / ".kestrune";
  EXPECT_EQ(read_file(state / "gateway.cmd"), gateway_script_text(agent, at(first, 2)));
  EXPECT_TRUE(fs::exists(state / kFallbackMarkerName));
  EXPECT_EQ(calls_of("reg").size(), 1u);
  EXPECT_EQ(calls_of("cmd").at(0), (Strings{"/d", "/c", "call", path_to_utf8(state / "gateway.cmd")}));
  // A stopped gateway is first uninstalled, and then started through cmd calling gateway.cmd,
  // which runs the agent on the configured port.
  EXPECT_EQ(calls_of("kestrune"), (std::vector<Strings>{{"gateway", "uninstall", "--json"},
                                                         {"gateway", "run", "--port", std::to_string(at(first, 2))}}));

  // Again, now that it runs: it is only looked at.
  const std::size_t before = home.calls().size();
  ASSERT_TRUE(restart(ctx, options));
  const auto calls = home.calls();
  // When the gateway is already running, restart only reads the version and the status, which
  // makes two calls and starts nothing.
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before]["args"], Json({"--version"}));
  EXPECT_EQ(calls[before + 1]["args"], Json({"gateway", "status", "--json"}));
}

TEST_F(KestruneGateway, RestartWithoutRunValueStillStarts) {
  // reg.exe fails, yet the restart still starts the gateway and writes the marker.
  set_tools(agent_rules(), {{"reg.exe", {{"exit", 1}}}});
  ASSERT_TRUE(restart(ctx, options));  // the default port
  EXPECT_TRUE(probe_gateway_port(first, 2s));
  EXPECT_TRUE(fs::exists(home.home() / ".kestrune" / kFallbackMarkerName));
}

TEST_F(KestruneGateway, RestartRefusals) {
  const InstallError taken = make_install_error(InstallErrorCode::PortOccupied, kGatewayPortTakenMessage);
  PortHolder foreign(first);
  // The status reports the gateway stopped while a foreign listener holds the port, so restart
  // refuses and does not start anything.
  EXPECT_EQ(restart(ctx, options), std::unexpected(taken));  // status says stopped
  set_tools(agent_rules({{"args", {"--version"}}, {"stdout", "kestrune"}}));
  const std::size_t before = calls_of("kestrune").size();
  EXPECT_EQ(restart(ctx, options), std::unexpected(taken));
  // An unreadable version also ends in the taken-port refusal, after only the version call.
  EXPECT_EQ(calls_of("kestrune").size(), before + 1) << "no status run after an unreadable version";
  fs::remove(agent);
  EXPECT_EQ(restart(ctx, options),
            std::unexpected(make_install_error(InstallErrorCode::ToolMissing, "Required system tool not found.")));
}

TEST_F(KestruneGateway, RestartOfAGatewayThatNeverListens) {
  // The gateway process never opens its port, so five health attempts run out and the restart
  // fails with HealthCheckTimeout.
  set_tools(Json::array({{{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", {{"listen", false}}}}}));
  timings.health_attempts = 5;
  EXPECT_EQ(restart(ctx, options),
            std::unexpected(make_install_error(InstallErrorCode::HealthCheckTimeout, kHealthTimeoutMessage)));
}

}  // namespace
}  // namespace kinst::kestrune
