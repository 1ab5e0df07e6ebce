// install_kestrune as the page reaches it: through the registry in the
// headless host, against a temporary home, with stand-ins for node, npm, the
// agent (and its gateway), cmd.exe and reg.exe, on ports the test reserved.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "installer/kestrune/install.h"
#include "installer/kestrune/port_plan.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "process/runner.h"
#include "support/files.h"
#include "support/key_spellings.h"
#include "support/loopback_ports.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PortHolder;
using testing::read_file;
using testing::StandinProcessGuard;
using testing::TempHome;
using Strings = std::vector<std::string>;

#ifdef _WIN32
constexpr const char* kAgentName = "kestrune.exe";
constexpr const char* kNodeName = "node.exe";
// npm.cmd would run through the system's cmd.exe; a bare "npm" is one of
// npm's names too, and runs as the program it is.
constexpr const char* kNpmName = "npm";
#else
constexpr const char* kAgentName = "kestrune";
constexpr const char* kNodeName = "node";
constexpr const char* kNpmName = "npm";
#endif

Json progress(const char* task, const char* status, const char* message) {
  return {{"taskId", task}, {"status", status}, {"message", message}};
}

// The events of a run that installs without a hitch, gateway setup
// StartupEntry.
const std::vector<Json> kFullRun = {
    progress("prerequisites", "running", "正在检查 Node.js、npm 和本地端口。 "),
    progress("prerequisites", "success", "环境检查通过。 "),
    progress("package", "running", "正在安装锁定版本的 Kestrune。 "),
    progress("package", "success", "Kestrune 软件包安装完成。 "),
    progress("version", "running", "正在校验 Kestrune 版本。 "),
    progress("version", "success", "Kestrune 版本校验通过。 "),
    progress("backup", "running", "正在备份现有 Kestrune 配置。 "),
    progress("backup", "success", "配置备份完成。 "),
    progress("config", "running", "正在合并 Kairn 模型配置。 "),
    progress("config", "success", "Kestrune 配置写入完成。 "),
    progress("gateway-install", "running", "正在安装 Kestrune Gateway 用户服务。 "),
    progress("gateway-install", "success", "Gateway 用户服务安装完成。 "),
    progress("gateway-start", "running", "正在启动 Kestrune Gateway。 "),
    progress("gateway-start", "success", "Gateway 启动命令执行完成。 "),
    progress("health", "running", "正在检查本地 Gateway 健康状态。 "),
    progress("health", "success", "Gateway 健康检查通过。 "),
};

Json request(bool allow_overwrite) {
  return {{"moduleId", "kestrune"},  {"apiKey", " sk-test "}, {"modelId", "gpt-5.6-sol"},
          {"modelName", "GPT-5.6 Sol"}, {"baseUrl", "https://models.test/v1"}, {"allowOverwrite", allow_overwrite}};
}

struct HostRun {
  std::vector<Json> events;  // the payloads of "kestrune-install-progress"
  Json answer;               // {"resolve": ...} or {"reject": ...}
};

class KestruneInstall : public ::testing::Test {
 protected:
  KestruneInstall() {
    home.place_standin(home.bin(), kNodeName);
    home.place_standin(home.bin(), kNpmName);
    home.place_standin(home.system_root() / "System32", "cmd.exe");
    home.place_standin(home.system_root() / "System32", "reg.exe");
    set_tools(version_rules("2026.7.1-2"));
  }

  // Where npm puts the agent: the roaming npm folder the tool locator
  // searches before PATH.
  fs::path npm_agent() const { return home.app_data() / "npm" / kAgentName; }
  fs::path config() const { return home.home() / ".kestrune" / "kestrune.json"; }

  // The agent answers `before` until npm has installed it, the pinned
  // version afterwards.
  Json version_rules(const std::string& before) const {
    return Json::array({{{"args", {"--version"}}, {"unlessExists", path_to_utf8(npm_agent())},
                         {"stdout", "kestrune " + before + "\n"}},
                        {{"args", {"--version"}}, {"stdout", "kestrune 2026.7.1-2\n"}}});
  }

  void set_tools(Json version, Json extra = Json::object()) {
    Json agent = std::move(version);
    for (Json rule : {Json{{"argsPrefix", {"gateway", "status"}}, {"gatewayStatus", true}},
                      Json{{"argsPrefix", {"gateway", "stop"}}, {"gatewayStop", true}},
                      Json{{"argsPrefix", {"gateway", "uninstall"}}, {"stdout", "{}"}},
                      Json{{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", Json::object()}}}) {
      agent.push_back(rule);
    }
    Json tools = {{"kestrune", agent},
                  {"node", {{"args", {"--version"}}, {"stdout", "v22.19.0\n"}}},
                  {"npm", {{"argsPrefix", {"install"}}, {"installSelf", path_to_utf8(npm_agent())}}},
                  {"cmd.exe", {{"callScript", true}}},
                  {"reg.exe", Json::object()}};
    for (auto& [name, rule] : extra.items()) tools[name] = rule;
    home.set_scenario({{"tools", tools}});
  }

  // An agent that is there before the installation, with its gateway
  // running on `port` as an earlier installation left it.
  void install_agent_running_on(std::uint16_t port) {
    const fs::path agent = home.place_standin(home.bin(), kAgentName);
    ASSERT_TRUE(kinst::testing::start_standin_gateway(home, agent, port)) << "the stand-in gateway did not listen";
  }

  static bool is_free(std::uint16_t port) { return kestrune::is_port_free(port); }

  HostRun install(const Json& req) {
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    auto out = run_command(KINST_HEADLESS_PATH, {"--gateway-ports", range, "install_kestrune", Json{{"request", req}}.dump()},
                           300s, home.env(), RunOptions{1 << 20});
    HostRun run;
    if (!out) {
      run.answer = Json{{"runner", out.error().message}};
      return run;
    }
    std::istringstream lines(out->raw_stdout.value_or(""));
    for (std::string line; std::getline(lines, line);) {
      Json value = Json::parse(line, nullptr, false);
      if (value.is_discarded()) {
        run.answer = Json{{"unreadable", line}};
      } else if (value.contains("event")) {
        EXPECT_EQ(value["event"], "kestrune-install-progress");
        run.events.push_back(value["payload"]);
      } else {
        run.answer = value;
      }
    }
    if (run.answer.is_null()) run.answer = Json{{"no answer", out->stderr_text}};
    return run;
  }

  // The result for the gateway on `port`, whose dashboard address carries
  // the token kestrune.json holds now.
  Json answer_without_backup(std::uint16_t port) const {
    const std::string token = Json::parse(read_file(config()))["gateway"]["auth"]["token"];
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    return {{"version", "2026.7.1-2"},
            {"address", address},
            {"port", port},
            {"dashboardUrl", address + "/#token=" + token},
            {"backupPath", nullptr}};
  }

  bool gateway_started() const {
    for (const Strings& args : calls_of("kestrune")) {
      if (args.size() > 1 && args[0] == "gateway" && args[1] == "run") return true;
    }
    return false;
  }

  std::vector<Strings> calls_of(std::string_view tool) const { return home.calls_of(tool); }

  TempHome home;
  StandinProcessGuard no_process_left{home};
  testing::PortBlock ports;
  std::uint16_t first = ports.first();
  std::uint16_t last = static_cast<std::uint16_t>(ports.first() + 20);
};

TEST_F(KestruneInstall, FreshInstallationEndsWithTheGatewayAnswering) {
  HostRun run = install(request(false));
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump();
  EXPECT_EQ(run.events, kFullRun);

  EXPECT_EQ(run.answer["resolve"], answer_without_backup(first));
  const Json config = Json::parse(read_file(this->config()));
  EXPECT_EQ(config["gateway"]["port"], first);
  EXPECT_EQ(config["gateway"]["bind"], "loopback");
  EXPECT_EQ(config["models"]["providers"]["tovrel"]["apiKey"], "sk-test");
  EXPECT_EQ(config["agents"]["defaults"]["model"]["primary"], "tovrel/gpt-5.6-sol");
  EXPECT_FALSE(fs::exists(this->config().string() + ".tmp"));

  // npm ran once, with the pinned package and the fetch options; the
  // gateway runs from the agent npm put in place, through its script.
  const auto npm = calls_of("npm");
  ASSERT_EQ(npm.size(), 1u);
  EXPECT_EQ(Strings(npm[0].begin(), npm[0].begin() + 3), (Strings{"install", "--global", "kestrune@2026.7.1-2"}));
  const fs::path script = home.home() / ".kestrune" / "gateway.cmd";
  EXPECT_NE(read_file(script).find(path_to_utf8(npm_agent())), std::string::npos);
  EXPECT_NE(read_file(script).find("gateway run --port " + std::to_string(first)), std::string::npos);
#ifndef _WIN32
  // Under Wine a host whose SystemRoot is the test's own folder gets Wine's
  // reg.exe for that folder's System32, not the stand-in placed there.
  EXPECT_EQ(calls_of("reg").size(), 1u);
#endif
  EXPECT_FALSE(is_free(first)) << "the gateway answers on its port";
}

// The file is read before npm runs; what the package writes into it while it
// installs is merged with the rest, not lost to the earlier read.
// npm failing with the request's key in its output, in the ways tools print
// one: the failure reaches the page, the key in none of its forms.
TEST_F(KestruneInstall, KeyPrintedByAFailingNpmReachesNoEventOrAnswer) {
  const std::string printed = testing::lines_printing(testing::kPrintedKey);
  set_tools(version_rules("2026.7.1-2"),
            {{"npm", {{"argsPrefix", {"install"}}, {"stdout", printed}, {"stderr", printed}, {"exit", 1}}}});
  Json req = request(false);
  req["apiKey"] = " " + std::string(testing::kPrintedKey) + "\t";
  const HostRun run = install(req);
  ASSERT_TRUE(run.answer.contains("reject")) << run.answer.dump();
  EXPECT_EQ(run.answer["reject"]["code"], "COMMAND_FAILED");
  EXPECT_NE(run.answer["reject"]["message"].get<std::string>().find("[REDACTED]"), std::string::npos)
      << run.answer.dump();
  const std::string shown = Json(run.events).dump() + run.answer.dump();
  for (const std::string& form : testing::printed_forms(testing::kPrintedKey)) {
    EXPECT_EQ(shown.find(form), std::string::npos) << form << "\n" << shown;
  }
}

// A key longer than the output the runner keeps, of three-byte characters
// (fewer than a key may have), printed where the kept output ends inside
// one of them: still none of the key is shown.
TEST_F(KestruneInstall, LongKeyCutInsideACharacterReachesNoAnswer) {
  std::string key = "sk-";
  for (int i = 0; i < 3'000; ++i) key += "中";
  set_tools(version_rules("2026.7.1-2"),
            {{"npm", {{"argsPrefix", {"install"}}, {"stderr", std::string(101, 'x') + key}, {"exit", 1}}}});
  Json req = request(false);
  req["apiKey"] = key;
  const HostRun run = install(req);
  ASSERT_TRUE(run.answer.contains("reject")) << run.answer.dump().substr(0, 400);
  const std::string shown = Json(run.events).dump() + run.answer.dump();
  EXPECT_NE(shown.find(std::string(101, 'x') + "[REDACTED]"), std::string::npos) << shown.substr(0, 1000);
  EXPECT_EQ(shown.find("中中"), std::string::npos) << shown.substr(0, 1000);
}

TEST_F(KestruneInstall, ChangesMadeWhileThePackageInstallsAreKept) {
  fs::create_directories(config().parent_path());
  std::ofstream(config(), std::ios::binary) << R"({"theirs": 1})";
  set_tools(version_rules("2026.7.1-2"),
            {{"npm",
              {{"argsPrefix", {"install"}},
               {"installSelf", path_to_utf8(npm_agent())},
               {"files", {{path_to_utf8(config()), R"({"theirs": 2, "addedByPackage": true})"}}}}}});
  HostRun run = install(request(false));
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump();
  const Json config = Json::parse(read_file(this->config()));
  EXPECT_EQ(config["theirs"], 2);
  EXPECT_EQ(config["addedByPackage"], true);
  EXPECT_EQ(config["models"]["providers"]["tovrel"]["apiKey"], "sk-test");
}

TEST_F(KestruneInstall, RunningGatewayOfThePinnedVersionIsKept) {
  install_agent_running_on(first);
  HostRun run = install(request(false));
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump();
  EXPECT_EQ(run.events, (std::vector<Json>{kFullRun[0]}));
  EXPECT_EQ(run.answer["resolve"], answer_without_backup(first));
  EXPECT_TRUE(calls_of("npm").empty());
  for (const Strings& args : calls_of("kestrune")) {
    EXPECT_TRUE(args == Strings{"--version"} || args == (Strings{"gateway", "status", "--json"}) ||
                args == (Strings{"gateway", "run", "--port", std::to_string(first)}))
        << "nothing but looking: " << Json(args).dump();
  }
}

TEST_F(KestruneInstall, OlderAgentIsOverwrittenOnceTheUserAgrees) {
  const std::uint16_t configured = static_cast<std::uint16_t>(first + 3);
  const std::string original = "{\n  // the user's own\n  gateway: { port: " + std::to_string(configured) +
                               " },\n  tools: { shell: true },\n}\n";
  fs::create_directories(config().parent_path());
  std::ofstream(config(), std::ios::binary) << original;
  set_tools(version_rules("2026.6.0"));
  install_agent_running_on(configured);

  HostRun asked = install(request(false));
  EXPECT_EQ(asked.answer, (Json{{"reject",
                                 {{"code", "VERSION_CONFLICT"},
                                  {"message", "检测到已安装版本 2026.6.0，安装包版本 2026.7.1-2 更新，是否覆盖现有版本？"},
                                  {"currentVersion", "2026.6.0"},
                                  {"targetVersion", "2026.7.1-2"}}}}));
  EXPECT_EQ(asked.events, (std::vector<Json>{kFullRun[0], progress("install", "warning",
                                                                   "检测到已安装版本，等待你确认是否覆盖。")}));
  EXPECT_EQ(read_file(config()), original);
  EXPECT_FALSE(is_free(configured)) << "the old gateway runs on until the user agrees";

  HostRun run = install(request(true));
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump();
  EXPECT_EQ(run.events, kFullRun);
  EXPECT_EQ(run.answer["resolve"]["version"], "2026.7.1-2");
  EXPECT_EQ(run.answer["resolve"]["port"], configured);
  const fs::path backup = path_from_utf8(run.answer["resolve"]["backupPath"].get<std::string>());
  EXPECT_EQ(backup.parent_path(), config().parent_path());
  EXPECT_EQ(read_file(backup), original);
  const Json merged = Json::parse(read_file(config()));
  EXPECT_EQ(merged["tools"], (Json{{"shell", true}}));
  EXPECT_EQ(merged["gateway"]["port"], configured);

  // The old gateway was told to stop before the new one started.
  const auto agent = calls_of("kestrune");
  const auto stop = std::find(agent.begin(), agent.end(), Strings{"gateway", "stop", "--json"});
  ASSERT_NE(stop, agent.end());
  EXPECT_NE(std::find(stop, agent.end(), Strings{"gateway", "run", "--port", std::to_string(configured)}), agent.end());
  EXPECT_FALSE(is_free(configured));
}

// A key that equals a task id, or that stands in the gateway's loopback
// address ("127.0.0.1", long enough to be masked by value): the events and
// the answer the page acts on are those of any other key.
class KestruneInstallWithKey : public KestruneInstall, public ::testing::WithParamInterface<const char*> {};

TEST_P(KestruneInstallWithKey, ProductTextsStayAsTheyAre) {
  Json req = request(false);
  req["apiKey"] = GetParam();
  HostRun run = install(req);
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump();
  EXPECT_EQ(run.events, kFullRun);
  EXPECT_EQ(run.answer["resolve"], answer_without_backup(first));
}

INSTANTIATE_TEST_SUITE_P(Keys, KestruneInstallWithKey, ::testing::Values("127.0.0.1", "prerequisites", "gateway-start"));

// ---------------------------------------------------------------- in process
// What the host cannot arrange from outside: a port taken between two
// stages, and shortened waits.

// Records the events and lets a test act on one as it goes out.
class HookedApp final : public EventSink {
 public:
  std::function<void(const Json&)> on_event;
  std::vector<Json> events;
  bool emit(std::string_view, const Json& payload) override {
    events.push_back(payload);
    if (on_event) on_event(payload);
    return true;
  }
};

struct InProcessRun {
  std::vector<Json> events;
  std::expected<KestruneInstallResult, InstallError> result;
};

class KestruneInstallHere : public KestruneInstall {
 protected:
  KestruneInstallHere() {
    options.ports = {first, last};
    options.timings.health_pause = 50ms;
  }

  InProcessRun install_here(const Json& req, std::function<void(const Json&)> on_event = {}) {
    HookedApp app;
    app.on_event = std::move(on_event);
    auto parsed = read_install_request<KestruneInstallRequest>(req);
    EXPECT_TRUE(parsed);
    const InstallContext ctx = make_install_context(app, env, default_endpoints(), http::default_transport());
    auto result = kestrune::install(ctx, *parsed, options);
    return {app.events, std::move(result)};
  }

  Env env = home.env();
  kestrune::KestruneOptions options;
};

TEST_F(KestruneInstallHere, PortTakenBeforeTheStartMovesTheGateway) {
  std::unique_ptr<PortHolder> intruder;
  InProcessRun run = install_here(request(false), [&](const Json& event) {
    if (event == kFullRun[9]) intruder = std::make_unique<PortHolder>(first);  // "config" has succeeded
  });
  ASSERT_TRUE(run.result) << run.result.error().message;
  ASSERT_TRUE(intruder && intruder->held());
  EXPECT_EQ(run.events, kFullRun);
  const std::uint16_t moved = static_cast<std::uint16_t>(first + 1);
  EXPECT_EQ(run.result->port, moved);
  EXPECT_EQ(run.result->address, "http://127.0.0.1:" + std::to_string(moved));
  EXPECT_EQ(Json::parse(read_file(config()))["gateway"]["port"], moved);
  EXPECT_NE(read_file(home.home() / ".kestrune" / "gateway.cmd").find("--port " + std::to_string(moved) + "\r\n"),
            std::string::npos);
  EXPECT_FALSE(is_free(moved));
}

TEST_F(KestruneInstallHere, GatewayStartedWithoutTheRunValue) {
  const Json two_successes = Json::array({kFullRun[11], progress("gateway-install", "success",
                                                                 "当前系统策略禁止自动启动，Gateway 已启动本次会话。")});
  struct Case {
    const char* what;
    Json reg;
    Strings unset;
  } cases[] = {
      {"reg.exe refuses", {{"stderr", "ERROR: Access is denied.\r\n"}, {"exit", 1}}, {}},
      {"no system folder, an interpreter all the same", Json::object(), {"SystemRoot", "WINDIR"}},
  };
  for (const auto& c : cases) {
    set_tools(version_rules("2026.7.1-2"), {{"reg.exe", c.reg}});
    env = home.env();
    for (const std::string& name : c.unset) env.unset(name);
    InProcessRun run = install_here(request(false));
    ASSERT_TRUE(run.result) << c.what << ": " << run.result.error().message;
    std::vector<Json> expected = kFullRun;
    expected.insert(expected.begin() + 12, two_successes[1]);
    EXPECT_EQ(run.events, expected) << c.what;
    EXPECT_TRUE(fs::exists(home.home() / ".kestrune" / "tovrel-gateway-registry-fallback.marker")) << c.what;
    EXPECT_FALSE(is_free(run.result->port)) << c.what;
    // The next case starts from a machine without the agent again.
    EXPECT_TRUE(testing::end_standin_processes(home).empty());
    fs::remove(npm_agent());
    fs::remove_all(config().parent_path());
  }
}

TEST_F(KestruneInstallHere, NeitherRunValueNorStart) {
  for (const char* name : {"SystemRoot", "WINDIR", "ComSpec", "COMSPEC"}) env.unset(name);
  InProcessRun run = install_here(request(false));
  const std::string windows_only = "Windows Gateway 启动项仅支持 Windows 系统。";
  const InstallError expected = make_install_error_with_text(
      InstallErrorCode::CommandFailed, "Windows 用户启动项不可用，Gateway 也无法启动：" + windows_only + "；" + windows_only);
  EXPECT_EQ(run.result, std::unexpected(expected));
  std::vector<Json> events(kFullRun.begin(), kFullRun.begin() + 11);
  events.push_back(progress("install", "failed", expected.message.c_str()));
  EXPECT_EQ(run.events, events);
}

TEST_F(KestruneInstallHere, HealthWaitRunsOut) {
  Json rules = version_rules("2026.7.1-2");
  rules.push_back({{"argsPrefix", {"gateway", "run"}}, {"gatewayRun", {{"listen", false}}}});
  set_tools(rules);
  options.timings.health_attempts = 3;
  InProcessRun run = install_here(request(false));
  const std::string message = "Kestrune 启动时间较长，暂时还不能打开。请稍后重试。";
  EXPECT_EQ(run.result, std::unexpected(make_install_error(InstallErrorCode::HealthCheckTimeout, message)));
  std::vector<Json> events(kFullRun.begin(), kFullRun.begin() + 15);
  events.push_back(progress("install", "failed", message.c_str()));
  EXPECT_EQ(run.events, events);
  EXPECT_TRUE(fs::exists(home.home() / ".kestrune" / "gateway.cmd")) << "what was done stays";
  // The run ends before the gateway's start is complete; once it has said
  // who it is, the end of the test stops it.
  for (int i = 0; i < 600 && !gateway_started(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(gateway_started());
}

TEST_F(KestruneInstallHere, RefusedBeforeAnythingIsInstalled) {
  struct Case {
    const char* key;
    Json value;
    const char* code;
    const char* message;
    bool checked_machine;  // the prerequisites stage ran
  } cases[] = {
      {"moduleId", "Kestrune", "UNSUPPORTED_MODULE", "当前阶段仅支持 Kestrune 实际安装。", false},
      {"moduleId", " kestrune", "UNSUPPORTED_MODULE", "当前阶段仅支持 Kestrune 实际安装。", false},
      {"modelId", " \t ", "INVALID_INSTALL_REQUEST", "Kestrune 安装参数不完整。", false},
      {"baseUrl", "", "INVALID_INSTALL_REQUEST", "Kestrune 安装参数不完整。", false},
      {"node", "v22.18.0", "NODE_VERSION_TOO_OLD", "Node.js 版本低于 22.19.0，请先升级 Node.js。", true},
  };
  for (const auto& c : cases) {
    Json req = request(false);
    if (std::string_view(c.key) == "node") {
      set_tools(version_rules("2026.7.1-2"), {{"node", {{"stdout", c.value}}}});
    } else {
      req[c.key] = c.value;
    }
    InProcessRun run = install_here(req);
    ASSERT_FALSE(run.result) << c.key;
    EXPECT_EQ(run.result.error(), (InstallError{c.code, c.message, std::nullopt, std::nullopt})) << c.key;
    std::vector<Json> events;
    if (c.checked_machine) events.push_back(kFullRun[0]);
    events.push_back(progress("install", "failed", c.message));
    EXPECT_EQ(run.events, events) << c.key;
  }
  EXPECT_TRUE(calls_of("npm").empty());
  EXPECT_FALSE(fs::exists(config()));
}

}  // namespace
}  // namespace kinst
