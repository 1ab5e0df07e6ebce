// install_codex through the headless host against a temporary home: Codex
// Desktop's flow first (PowerShell's AppX probe and winget as stand-ins),
// then the CLI's six stages with node, npm (which puts a stand-in CLI into
// its global prefix), the CLI itself and reg.exe as stand-ins, config.toml
// in the home, and the model service and npm's registries as loopback
// servers where the test support has them (elsewhere closed loopback ports).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "commands/codex.h"
#include "installer/codex/api_key.h"
#include "installer/codex/install.h"
#include "process/npm.h"
#include "support/files.h"
#include "support/headless_host.h"
#include "support/key_spellings.h"
#include "support/loopback_ports.h"
#include "support/recorded_runs.h"
#include "support/recording_app.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"
#ifndef _WIN32
#include "support/loopback_server.h"
#endif

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessRun;
using testing::TempHome;
using testing::read_file;

#ifdef _WIN32
constexpr const char* kNodeName = "node.exe";
constexpr const char* kNpmName = "npm.cmd";
const fs::path kCliInPrefix = "codex.exe";
#else
constexpr const char* kNodeName = "node";
constexpr const char* kNpmName = "npm";
const fs::path kCliInPrefix = fs::path("bin") / "codex";
#endif

constexpr std::string_view kDesktopId = "OpenAI.Codex_2p2nqsd0c76g0!App";
constexpr std::string_view kPackagePath = "/@openai/codex";

std::string probe_answer() {
  return Json{{"packageName", "OpenAI.Codex"}, {"version", "26.115.1.0"}, {"applicationUserModelId", kDesktopId},
              {"executable", "app\\Codex.exe"}}
      .dump();
}

Json desktop_result(std::string_view status) {
  return Json{{"status", status}, {"packageName", "OpenAI.Codex"}, {"version", "26.115.1.0"},
              {"applicationUserModelId", kDesktopId}, {"storeUri", nullptr}, {"actionKind", nullptr},
              {"downloadUrl", nullptr}, {"errorCode", nullptr}, {"message", nullptr}};
}

// The model service and npm's registries.  With loopback servers the
// service answers the responses request and the mirror publishes the CLI;
// npm's default registry is always a closed port, so the published version
// comes through the mirror's retry.  Without them (the Windows build) the
// service is a closed port too, and npm prints the published version itself.
struct Services {
  testing::PortBlock ports;
  std::string closed = "https://127.0.0.1:" + std::to_string(ports.first());
#ifndef _WIN32
  testing::LoopbackServer model{testing::LoopbackServer::Scheme::Https};
  testing::LoopbackServer registry{testing::LoopbackServer::Scheme::Https};
  static constexpr bool kServed = true;
  Services() {
    model.script("/v1/responses", {testing::Step::answer(422)});
    publish("0.50.0");
  }
  void publish(const std::string& version) {
    registry.script(std::string(kPackagePath), {testing::Step::ok(Json{{"dist-tags", {{"latest", version}}}}.dump())});
  }
  std::string base_url() const { return model.url("/v1"); }
  std::string mirror() const { return registry.base_url(); }
  // npm asking the registries, first its default one.
  Json view_rule(const TempHome&) const {
    return Json{{"registryView",
                 {{"package", "@openai/codex"}, {"registry", closed}, {"caFile", path_to_utf8(registry.ca_file())}}}};
  }
  std::vector<std::string> host_options(const TempHome& home) const {
    const fs::path endpoints = home.root() / "endpoints.json";
    std::ofstream(endpoints) << Json{{"npm_mirror_registry", mirror()}}.dump();
    return {"--endpoints", path_to_utf8(endpoints), "--ca-file", path_to_utf8(model.ca_file())};
  }
#else
  static constexpr bool kServed = false;
  std::string published = "0.50.0";
  void publish(const std::string& version) { published = version; }
  std::string base_url() const { return closed + "/v1"; }
  std::string mirror() const { return closed; }
  Json view_rule(const TempHome&) const { return Json{{"stdout", "\"" + published + "\"\n"}}; }
  std::vector<std::string> host_options(const TempHome& home) const {
    const fs::path endpoints = home.root() / "endpoints.json";
    std::ofstream(endpoints) << Json{{"npm_mirror_registry", mirror()}}.dump();
    return {"--endpoints", path_to_utf8(endpoints)};
  }
#endif
};

struct World {
  TempHome home;
  testing::StandinProcessGuard no_process_left{home};
  Services services;
  fs::path prefix = home.root() / "npm-global";
  fs::path cli = prefix / kCliInPrefix;
  fs::path config = home.home() / ".codex" / "config.toml";
  fs::path probed_once = home.root() / "probed-once";
  Json tools = Json::object();

  World() {
    home.place_standin(home.bin(), kNodeName);
    home.place_standin(home.bin(), kNpmName);
    home.place_standin(home.bin(), "powershell.exe");
    home.place_standin(home.local_app_data() / "Microsoft" / "WindowsApps", "winget.exe");
    home.place_standin(home.system_root() / "System32", "reg.exe");
    tools["node"] = Json{{"args", {"--version"}}, {"stdout", "v22.19.0\n"}};
    tools["codex"] = Json{{"args", {"--version"}}, {"stdout", "codex-cli 0.50.0\n"}};
    tools["powershell"] = Json{{"stdout", probe_answer()}};
    tools["winget"] = Json{{"stdout", "Successfully installed\n"}};
    npm(Json::object());
  }
  // npm: its global prefix, the installation of the CLI into it, the
  // published version, and `install` in place of the default installation.
  void npm(Json install) {
    if (install.empty()) install = Json{{"installSelf", path_to_utf8(cli)}};
    install["argsPrefix"] = {"install", "--global", "@openai/codex@latest"};
    Json view = services.view_rule(home);
    view["argsPrefix"] = {"view", "@openai/codex", "version", "--json"};
    tools["npm"] = Json::array({Json{{"args", {"prefix", "-g"}}, {"stdout", path_to_utf8(prefix) + "\n"}}, install, view});
    save();
  }
  // Codex Desktop is missing at the first probe and there after winget ran.
  void desktop_installed_by_winget() {
    tools["powershell"] = Json::array({Json{{"whenExists", path_to_utf8(probed_once)}, {"stdout", probe_answer()}},
                                       Json{{"files", {{path_to_utf8(probed_once), ""}}}}});
    save();
  }
  void publish(const std::string& version) {
    services.publish(version);
    npm(Json::object());
  }
  void cli_already_installed() { home.place_standin(cli.parent_path(), path_to_utf8(cli.filename())); }
  void save() { home.set_scenario(Json{{"tools", tools}}); }

  static Json request(std::string api_key = "", bool allow_overwrite = false) {
    return Json{{"moduleId", "codex"}, {"apiKey", std::move(api_key)}, {"modelId", " tovrel-large "},
                {"modelName", "Tovrel Large"}, {"baseUrl", ""}, {"allowOverwrite", allow_overwrite}};
  }
  HeadlessRun install(Json request) {
    if (request["baseUrl"] == "") request["baseUrl"] = services.base_url();
    std::vector<std::string> args = services.host_options(home);
    args.push_back("install_codex");
    args.push_back(Json{{"request", request}}.dump());
    return testing::run_headless(home.env(), args);
  }
};

using Event = std::array<std::string, 3>;
using Calls = std::vector<std::vector<std::string>>;

std::vector<Event> progress(const HeadlessRun& run) {
  std::vector<Event> out;
  for (const Json& line : run.events) {
    EXPECT_EQ(line["event"], "module-install-progress");
    EXPECT_EQ(line["payload"]["moduleId"], "codex");
    out.push_back({line["payload"]["taskId"], line["payload"]["status"], line["payload"]["message"]});
  }
  return out;
}

const std::vector<Event> kDesktopInstalledEvents = {
    {"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
    {"desktop-detect", "success", "Codex 桌面端尚未安装，需要通过 Microsoft Store 安装。"},
    {"desktop-store", "running", "正在从 Microsoft Store 安装 Codex 桌面端。"},
    {"desktop-store", "success", "Microsoft Store 安装命令已完成。"},
    {"desktop-verify", "running", "正在验证 Codex 桌面端 AppX 包和启动注册。"},
    {"desktop-verify", "success", "Codex 桌面端已安装并可以启动。"},
};
const std::vector<Event> kDesktopFoundEvents = {
    {"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
    {"desktop-detect", "success", "Codex 桌面端已安装并可以启动。"},
};
const std::vector<Event> kPrerequisiteEvents = {
    {"prerequisites", "running", "正在检查 Node.js、npm 和 Codex CLI 环境。"},
    {"prerequisites", "success", "Codex CLI 环境检查通过。"},
};

std::vector<Event> joined(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The CLI's stages after "prerequisites", up to the compatibility check's
// own event.
const std::vector<Event> kCliEvents = {
    {"package", "running", "正在安装最新官方 Codex CLI。"},
    {"package", "success", "Codex CLI 安装完成。"},
    {"version", "running", "正在校验 Codex CLI 版本。"},
    {"version", "success", "Codex CLI 版本校验通过。"},
    {"backup", "running", "正在备份现有 Codex 配置。"},
    {"backup", "success", "Codex 配置备份完成。"},
    {"config", "running", "正在写入 TOVREL Codex provider 配置。"},
    {"config", "success", "Codex TOVREL 配置写入完成。"},
    {"compatibility", "running", "正在检测 Kairn /v1/responses 兼容性。"},
};

Event compatibility_event() {
  if (Services::kServed) return {"compatibility", "success", "Kairn /v1/responses 端点可访问。"};
  return {"compatibility", "success", "Codex CLI 已安装并完成配置；API 连接可稍后在实际使用时确认。"};
}

constexpr std::string_view kFreshConfig =
    "model = \"tovrel-large\"\n"
    "model_provider = \"tovrel\"\n"
    "\n"
    "[model_providers.tovrel]\n"
    "base_url = \"BASE\"\n"
    "env_key = \"CODEX_API_KEY\"\n"
    "name = \"TOVREL\"\n"
    "requires_openai_auth = false\n"
    "wire_api = \"responses\"\n";

TEST(CodexInstall, FreshRunSendsEveryStageInOrderAndJoinsBothOutcomes) {
  World w;
  w.desktop_installed_by_winget();
  HeadlessRun run = w.install(World::request());

  EXPECT_EQ(progress(run), joined(joined(kDesktopInstalledEvents, kPrerequisiteEvents),
                                  joined(kCliEvents, {compatibility_event()})))
      << run.out;
  EXPECT_EQ(run.answer, (Json{{"resolve",
                               {{"version", "codex-cli 0.50.0"},
                                {"configPath", path_to_utf8(w.config)},
                                {"backupPath", nullptr},
                                {"compatibility", Services::kServed ? "compatible" : "unverified"},
                                {"desktop", desktop_result("installed")}}}}))
      << run.out << run.err;

  std::string expected_config(kFreshConfig);
  expected_config.replace(expected_config.find("BASE"), 4, w.services.base_url());
  EXPECT_EQ(read_file(w.config), expected_config);
  // No CLI before: the registry is not asked, and a blank key is not stored.
  EXPECT_EQ(w.home.calls_of("npm"),
            (Calls{{"prefix", "-g"},
                               {"install", "--global", "@openai/codex@latest", "--fetch-timeout=60000",
                                "--fetch-retries=1", "--fetch-retry-mintimeout=1000", "--fetch-retry-maxtimeout=10000"},
                               {"prefix", "-g"}}));
  EXPECT_EQ(w.home.calls_of("reg"), Calls{});
  EXPECT_EQ(w.home.calls_of("codex"), Calls{{"--version"}});
}

// An installed CLI: kept, refused for overwrite, or not checkable; in every
// refusal nothing is installed or configured and the answer carries the
// versions the page's keep-or-overwrite question needs.
TEST(CodexInstall, InstalledCliIsKeptUnlessOverwriteIsAllowed) {
  const std::string equal = "检测到 Codex CLI 已安装版本 0.50.0，安装包版本 0.50.0。当前版本与安装版本相同，建议保留现有版本。";
  const std::string newer = "检测到 Codex CLI 已安装版本 0.50.0，安装包版本 0.51.0。检测到可用更新，确认后将覆盖为安装版本。";
  const std::string unknown =
      "检测到 Codex CLI 已安装版本 unknown，安装包版本 0.50.0。版本信息无法完全确认，请选择是否覆盖现有安装。";
  const std::string unavailable =
      "暂时无法确认 Codex CLI 的安装版本，已保留现有版本。网络恢复后重新运行安装器即可检查更新。";
  struct Case {
    const char* what;
    std::string published;  // empty: no registry answers
    Json version_rule;      // the installed CLI's answer to --version
    Json error;
  } cases[] = {
      {"same version", "0.50.0", Json{{"stdout", "codex-cli 0.50.0\n"}},
       {{"code", "VERSION_CONFLICT"}, {"message", equal}, {"currentVersion", "0.50.0"}, {"targetVersion", "0.50.0"}}},
      {"update published", "0.51.0", Json{{"stdout", "codex-cli 0.50.0\n"}},
       {{"code", "VERSION_CONFLICT"}, {"message", newer}, {"currentVersion", "0.50.0"}, {"targetVersion", "0.51.0"}}},
      {"version unreadable", "0.50.0", Json{{"exit", 3}},
       {{"code", "VERSION_CONFLICT"}, {"message", unknown}, {"targetVersion", "0.50.0"}}},
      {"registries out of reach", "", Json{{"stdout", "codex-cli 0.50.0\n"}},
       {{"code", "VERSION_CHECK_UNAVAILABLE"}, {"message", unavailable}, {"currentVersion", "0.50.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.cli_already_installed();
    w.tools["codex"] = c.version_rule;
    if (c.published.empty()) {
      w.tools["npm"][2] = Json{{"argsPrefix", {"view"}}, {"stderr", "npm error code ENOTFOUND\n"}, {"exit", 1}};
      w.save();
    } else {
      w.publish(c.published);
    }
    HeadlessRun run = w.install(World::request("", false));
    EXPECT_EQ(run.answer, (Json{{"reject", c.error}})) << run.out << run.err;
    EXPECT_EQ(progress(run),
              joined(joined(kDesktopFoundEvents, kPrerequisiteEvents),
                     {{"install", "failed", c.error["message"].get<std::string>()}}));
    EXPECT_FALSE(fs::exists(w.config));
    for (const auto& args : w.home.calls_of("npm")) EXPECT_NE(args[0], "install");
  }
}

// A key that equals a value of the product's own tables: the compatibility
// and the desktop's status the page acts on are those of any other key.
TEST(CodexInstall, KeyEqualToAnOutcomeLeavesTheOutcomes) {
#ifdef _WIN32
  GTEST_SKIP() << "the key would go to Wine's own reg.exe (see ApiKeyGoesOnlyToTheVariable)";
#endif
  for (const char* key : {"unverified", "already-installed"}) {
    SCOPED_TRACE(key);
    World w;
#ifndef _WIN32
    w.services.model.script("/v1/responses", {testing::Step::answer(401)});
#endif
    HeadlessRun run = w.install(World::request(key));
    EXPECT_EQ(run.answer, (Json{{"resolve",
                                 {{"version", "codex-cli 0.50.0"},
                                  {"configPath", path_to_utf8(w.config)},
                                  {"backupPath", nullptr},
                                  {"compatibility", "unverified"},
                                  {"desktop", desktop_result("already-installed")}}}}))
        << run.out << run.err;
    const Event unverified = {"compatibility", "success", "Codex CLI 已安装并完成配置；API 连接可稍后在实际使用时确认。"};
    EXPECT_EQ(progress(run), joined(joined(kDesktopFoundEvents, kPrerequisiteEvents), joined(kCliEvents, {unverified})));
  }
}

// The CLI flow's failure is the answer, whatever the desktop flow did before
// it: its outcome is dropped and the last event is "install" "failed".
TEST(CodexInstall, CliFailureDropsTheDesktopOutcome) {
  const std::vector<Event> through_backup =
      joined(kPrerequisiteEvents, {{"package", "running", "正在安装最新官方 Codex CLI。"},
                                   {"package", "success", "Codex CLI 安装完成。"},
                                   {"version", "running", "正在校验 Codex CLI 版本。"},
                                   {"version", "success", "Codex CLI 版本校验通过。"},
                                   {"backup", "running", "正在备份现有 Codex 配置。"},
                                   {"backup", "success", "Codex 配置备份完成。"},
                                   {"config", "running", "正在写入 TOVREL Codex provider 配置。"}});
  struct Case {
    const char* what;
    Json request;
    Json npm_install;  // null: the default installation
    Json error;
    std::vector<Event> cli_events;
    std::string config = {};  // the user's config.toml before the run; empty: none
  } cases[] = {
      {"request refused after the desktop flow", [] {
         Json r = World::request();
         r["moduleId"] = "Codex";
         return r;
       }(),
       nullptr, {{"code", "INVALID_INSTALL_REQUEST"}, {"message", "Codex 安装参数不完整。"}}, {}},
      // reg's command line would end at the NUL and store "sk-a".
      {"key with a NUL refused", World::request(std::string("sk-a\0b", 6)), nullptr,
       {{"code", "INVALID_INSTALL_REQUEST"}, {"message", "Codex 安装参数不完整。"}}, {}},
      {"npm out of disk space", World::request(), Json{{"stderr", "npm error code ENOSPC\nnpm error nospc\n"}, {"exit", 1}},
       {{"code", "COMMAND_FAILED"},
        {"message", "Codex 官方 npm 安装失败：磁盘剩余空间不足。请清理系统盘空间后点击“重试”。（exit code 1: npm error "
                    "code ENOSPC\nnpm error nospc）"}},
       joined(kPrerequisiteEvents, {{"package", "running", "正在安装最新官方 Codex CLI。"}})},
      {"npm interrupted", World::request(), Json{{"stdout", "^C\n"}, {"exit", 1}},
       {{"code", "COMMAND_FAILED"},
        {"message", "Codex 官方 npm 安装 的安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。"}},
       joined(kPrerequisiteEvents, {{"package", "running", "正在安装最新官方 Codex CLI。"}})},
      {"installed CLI not found", World::request(), Json{{"exit", 0}},
       {{"code", "TOOL_MISSING"}, {"message", "Codex CLI was not found in npm's global bin directory."}},
       joined(kPrerequisiteEvents, {{"package", "running", "正在安装最新官方 Codex CLI。"},
                                    {"package", "success", "Codex CLI 安装完成。"},
                                    {"version", "running", "正在校验 Codex CLI 版本。"}})},
      {"config.toml that is not TOML", World::request(), nullptr,
       {{"code", "CONFIG_WRITE_FAILED"}, {"message", "现有 Codex 配置无法解析。"}}, through_backup,
       "[model_providers\nmodel = 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.desktop_installed_by_winget();
    if (!c.npm_install.is_null()) w.npm(c.npm_install);
    if (!c.config.empty()) {
      fs::create_directories(w.config.parent_path());
      std::ofstream(w.config, std::ios::binary) << c.config;
    }
    Json request = c.request;
    if (request["apiKey"] == "") request["apiKey"] = "sk-never-stored";
    HeadlessRun run = w.install(request);
    EXPECT_EQ(run.answer, (Json{{"reject", c.error}})) << run.out << run.err;
    std::vector<Event> events = joined(kDesktopInstalledEvents, c.cli_events);
    events.push_back({"install", "failed", c.error["message"].get<std::string>()});
    EXPECT_EQ(progress(run), events);
    EXPECT_EQ(w.home.calls_of("winget").size(), 1u);
    EXPECT_EQ(w.home.calls_of("reg"), Calls{});
    if (c.config.empty()) {
      EXPECT_FALSE(fs::exists(w.config));
    } else {
      // Left exactly as it was, with its copy beside it.
      EXPECT_EQ(read_file(w.config), c.config);
      std::vector<fs::path> backups;
      for (const auto& entry : fs::directory_iterator(w.config.parent_path())) {
        if (entry.path().filename().string().starts_with("config.toml.bak-")) backups.push_back(entry.path());
      }
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(read_file(backups[0]), c.config);
    }
  }
}

// A recognisable key, sent with blanks around it, reaches the registry
// variable and the model service's Authorization header, and nothing else:
// not an event, the answer, the host's output, config.toml, its backup or
// any other file, nor any other program's command line.
TEST(CodexInstall, ApiKeyGoesOnlyToTheVariable) {
#ifdef _WIN32
  // Wine sets SystemRoot for every process it starts, so the host would run
  // Wine's own reg.exe; the in-process test below covers reg there.
  GTEST_SKIP() << "the headless host's system folder is Wine's own";
#endif
  const std::string key = "sk-Recognisable-5f3a9c1e";
  World w;
  w.cli_already_installed();
  w.tools["codex"] = Json{{"args", {"--version"}}, {"stdout", "codex-cli 0.49.0\n"}};
  w.save();
  fs::create_directories(w.config.parent_path());
  std::ofstream(w.config, std::ios::binary) << "# mine\nmodel = \"old\"\n[projects.x]\ntrust_level = \"trusted\"\n";

  HeadlessRun ok = w.install(World::request("  " + key + " \t", true));
  ASSERT_TRUE(ok.answer.contains("resolve")) << ok.out << ok.err;
  const Json& result = ok.answer["resolve"];
  ASSERT_TRUE(result["backupPath"].is_string());
  EXPECT_EQ(read_file(path_from_utf8(result["backupPath"].get<std::string>())),
            "# mine\nmodel = \"old\"\n[projects.x]\ntrust_level = \"trusted\"\n");
  EXPECT_NE(read_file(w.config).find("[projects.x]\ntrust_level = \"trusted\"\n"), std::string::npos);
  EXPECT_EQ(w.home.calls_of("reg"), (Calls{{"ADD", "HKCU\\Environment", "/v", "CODEX_API_KEY", "/t", "REG_SZ",
                                                   "/d", key, "/f"}}));
#ifndef _WIN32
  EXPECT_EQ(w.services.model.last_headers("/v1/responses")["authorization"], "Bearer " + key);
  EXPECT_EQ(w.services.registry.requests(std::string(kPackagePath)), 1);  // the mirror's retry
#endif

  // A run that fails after the key was stored, and one that fails at reg.
  w.tools["reg"] = Json{{"stderr", "ERROR: Access is denied.\n"}, {"exit", 1}};
  w.save();
  HeadlessRun refused = w.install(World::request(key, true));
  EXPECT_EQ(refused.answer,
            (Json{{"reject",
                   {{"code", "COMMAND_FAILED"},
                    {"message", "Codex 用户凭据写入失败：请点击“重试”；如果仍失败，请展开详细日志并将这条信息反馈给客服。"
                                "（exit code 1: ERROR: Access is denied.）"}}}}));

  for (const HeadlessRun* run : {&ok, &refused}) {
    EXPECT_EQ(run->out.find(key), std::string::npos) << run->out;
    EXPECT_EQ(run->err.find(key), std::string::npos) << run->err;
  }
  // The stand-ins' call log holds reg's arguments (the variable itself); no
  // other file holds the key, and no other program was handed it.
  EXPECT_EQ(w.home.files_holding(key), (std::vector<fs::path>{w.home.root() / "standin-calls.jsonl"}));
  int reg_calls = 0;
  for (const Json& call : w.home.calls()) {
    const bool holds = call["args"].dump().find(key) != std::string::npos;
    const bool is_reg = fs::path(call["tool"].get<std::string>()).stem() == "reg";
    reg_calls += is_reg;
    EXPECT_EQ(holds, is_reg) << call.dump();
  }
  EXPECT_EQ(reg_calls, 2);
}

// In process, with short limits: what the headless host cannot show, and
// the runs the flow asked its runner for.
struct InProcess {
  World& w;
  testing::RecordingApp app;
  Endpoints endpoints;
  InstallContext ctx;
  testing::RunRecorder runs;
  explicit InProcess(World& world)
      : w(world), ctx(make_install_context(app, w.home.env(), mirror_endpoints(world), transport(world))) {
    runs.attach(ctx);
  }
  static Endpoints mirror_endpoints(const World& world) {
    Endpoints e;
    e.npm_mirror_registry = world.services.mirror();
    return e;
  }
  static http::TransportSettings transport(const World& world) {
#ifndef _WIN32
    return http::TransportSettings{.ca_file = world.services.model.ca_file(), .no_proxy = true};
#else
    (void)world;
    return http::TransportSettings{.no_proxy = true};
#endif
  }
  std::expected<codex::CodexCliResult, InstallError> install(std::string api_key, codex::CodexCliLimits limits = {}) {
    Json r = World::request(std::move(api_key));
    CodexInstallRequest request = *read_install_request<CodexInstallRequest>(r);
    request.baseUrl = w.services.base_url();
    return codex::install(ctx, request, w.home.env(), limits);
  }
};

// The stored key is in the installer's own environment at once, so every
// program it starts afterwards sees it; a blank key leaves an earlier one.
TEST(CodexInstall, StoredKeyReachesLaterChildren) {
  World w;
  w.tools["printer"] = Json{{"printEnv", {"CODEX_API_KEY"}}};
  w.save();
  const fs::path printer = w.home.place_standin(w.home.bin(), "printer");
  InProcess p(w);
  ASSERT_FALSE(w.home.env().contains("CODEX_API_KEY"));

  ASSERT_TRUE(p.install(" key-one \n"));
  EXPECT_EQ(w.home.env().get("CODEX_API_KEY"), "key-one");
  EXPECT_EQ(w.home.calls_of("reg"), (Calls{{"ADD", "HKCU\\Environment", "/v", "CODEX_API_KEY", "/t", "REG_SZ",
                                                   "/d", "key-one", "/f"}}));
  // As the child printed it: the runner's masking hides the key's value.
  auto seen = run_command(path_to_utf8(printer), {}, std::chrono::seconds(30), w.home.env(), RunOptions{4096});
  ASSERT_TRUE(seen && seen->raw_stdout);
  EXPECT_EQ(*seen->raw_stdout, "CODEX_API_KEY=key-one\n");

  w.cli_already_installed();  // the second run overwrites it
  w.tools["npm"][2] = Json{{"argsPrefix", {"view"}}, {"stdout", "\"0.50.0\"\n"}};
  w.save();
  Json again = World::request(" \t ", true);
  CodexInstallRequest request = *read_install_request<CodexInstallRequest>(again);
  request.baseUrl = w.services.base_url();
  ASSERT_TRUE(codex::install(p.ctx, request, w.home.env()));
  EXPECT_EQ(w.home.env().get("CODEX_API_KEY"), "key-one");
  EXPECT_EQ(w.home.calls_of("reg").size(), 1u);

  // reg refusing: the config stage fails and the earlier key stays.
  w.tools["reg"] = Json{{"stderr", "ERROR: Access is denied.\n"}, {"exit", 1}};
  w.save();
  request.apiKey = "key-two";
  auto refused = codex::install(p.ctx, request, w.home.env());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Codex 用户凭据写入失败：请点击“重试”；如果仍失败，请展开详细日志并将这条信息反馈给客服。"
            "（exit code 1: ERROR: Access is denied.）");
  EXPECT_EQ(w.home.env().get("CODEX_API_KEY"), "key-one");
}

// npm outliving its limit against both registries: the time-out text, after
// the mirror's retry under the full limit.  Both tries are known from the
// runner's record, which holds them however late a child started: one
// ended at its limit may never have noted its own call.
TEST(CodexInstall, NpmTimeOutOnBothRegistries) {
  World w;
  w.npm(Json{{"sleepMs", 8000}});
  InProcess p(w);
  codex::CodexCliLimits limits;
  limits.install = std::chrono::seconds(2);
  auto got = p.install("", limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), make_install_error(InstallErrorCode::CommandFailed,
                                            "Codex CLI 下载超时：npm 官方源和备用源都未能完成连接。请检查网络或代理设置后点击“重试”。"));
  std::vector<testing::RecordedRun> installs;
  for (const testing::RecordedRun& run : p.runs.runs_of("npm")) {
    if (run.args[0] == "install") installs.push_back(run);
  }
  ASSERT_EQ(installs.size(), 2u);
  const std::vector<std::string> first = with_npm_fetch_options({"install", "--global", "@openai/codex@latest"});
  EXPECT_EQ(installs[0].args, first);
  EXPECT_EQ(installs[1].args, with_npm_mirror(first, w.services.mirror()));
  for (const testing::RecordedRun& run : installs) {
    EXPECT_EQ(run.limit, limits.install);
    EXPECT_EQ(run.result, std::unexpected(make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage)));
  }
  // Nothing after the package stage ran.
  const auto events = p.app.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].payload["taskId"], "package");
  EXPECT_EQ(events.back().payload["taskId"], "install");
  EXPECT_FALSE(fs::exists(w.config));
}

// npm failing with the request's key in its output, in the ways tools print
// one: the failure reaches the page, the key in none of its forms.
TEST(CodexInstall, KeyPrintedByAFailingNpmReachesNoEventOrAnswer) {
  World w;
  w.npm(Json{{"stderr", "npm error 401 Unauthorized\n" + testing::lines_printing(testing::kPrintedKey)},
             {"stdout", testing::lines_printing(testing::kPrintedKey)}, {"exit", 1}});
  HeadlessRun run = w.install(World::request(" " + std::string(testing::kPrintedKey) + " "));
  ASSERT_TRUE(run.answer.contains("reject")) << run.out << run.err;
  EXPECT_EQ(run.answer["reject"]["code"], "COMMAND_FAILED");
  EXPECT_NE(run.answer["reject"]["message"].get<std::string>().find("[REDACTED]"), std::string::npos)
      << run.answer.dump();
  for (const std::string& form : testing::printed_forms(testing::kPrintedKey)) {
    EXPECT_EQ(run.out.find(form), std::string::npos) << form << "\n" << run.out;
    EXPECT_EQ(run.err.find(form), std::string::npos) << form << "\n" << run.err;
  }
}

// A key longer than a key may be is refused with the request, before
// config.toml is touched; the longest one, of the characters that reg's
// command line escapes, is stored whole.
TEST(CodexInstall, KeyPastTheLongestIsRefusedFirstAndTheLongestStoredWhole) {
  World w;
  InProcess p(w);
  auto got = p.install(std::string(kLongestSecret + 1, 'k'));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), make_install_error(InstallErrorCode::InvalidInstallRequest,
                                            "API Key 过长（最多 8192 个字符），请检查是否粘贴了多余的内容。"));
  EXPECT_FALSE(fs::exists(w.config));
  EXPECT_EQ(w.home.calls_of("reg"), Calls{});
  EXPECT_EQ(w.home.calls_of("npm"), Calls{});

  std::string longest;
  while (longest.size() < kLongestSecret) longest += "\\\"";
  ASSERT_TRUE(p.install(longest));
  EXPECT_EQ(w.home.calls_of("reg"),
            (Calls{{"ADD", "HKCU\\Environment", "/v", "CODEX_API_KEY", "/t", "REG_SZ", "/d", longest, "/f"}}));
}

}  // namespace
}  // namespace kinst
