// install_hermes as the page calls it: through the headless host, in a
// temporary home, with the stand-in playing PowerShell (each stage of the
// install script) and the Hermes command the script leaves, and a loopback
// server publishing the project's pyproject.toml.  The carried uv is the
// build's own (a Linux build carries a fixture that answers --version).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "installer/hermes/published_version.h"
#include "installer/hermes/stages.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/headless_host.h"
#include "support/key_spellings.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::Step;
using testing::TempHome;
using testing::read_file;
using testing::write_file;

constexpr const char* kPyproject = "/NousResearch/hermes-agent/main/pyproject.toml";
constexpr const char* kVersionLine = "Hermes Agent v0.4.1";

Json request(bool allow_overwrite, std::string_view api_key = "sk-test") {
  return Json{{"request",
               {{"moduleId", "hermes"},
                {"apiKey", api_key},
                {"modelId", "tovrel-large"},
                {"modelName", "Tovrel Large"},
                {"baseUrl", "https://models.test/v1/"},
                {"allowOverwrite", allow_overwrite}}}};
}

// One temporary home and one loopback server per test. The paths below are derived from home,
// which works only because members are initialized in declaration order and home comes first.
// powershell and hermes are only read when run() writes the scenario, so a test may change them
// freely before calling run().
struct World {
  TempHome home;
  LoopbackServer site;
  fs::path hermes_folder = home.local_app_data() / "hermes";
  // Where the venv stage leaves the command. It is also the path that install_hermes_before()
  // fills to make an installed Hermes exist before the run.
  fs::path venv_hermes = hermes_folder / "hermes-agent" / "venv" / "Scripts" / "hermes.exe";
  fs::path config = hermes_folder / "config.yaml";
  Json powershell = Json::array();
  // The default --version answer. The version policy test replaces it per case to fake an
  // unreadable or differing installed version.
  Json hermes = Json{{"args", {"--version"}}, {"stdout", std::string(kVersionLine) + "\n"}};

  World() {
    home.place_standin(home.bin(), "powershell.exe");
    // Every address the run could use is the loopback server's.
    Json endpoints;
    // Points every address at the loopback server under its own path, so no request can leave the
    // machine. Only the pyproject path is ever scripted with an answer.
    for (const char* name : {"hermes_install_script_url", "python_builds_mirror_url", "hermes_repository_zip_url",
                             "python_package_index_url", "npm_mirror_registry"}) {
      endpoints[name] = site.url(std::string("/") + name);
    }
    // Overridden onto kPyproject so that publish() and the request counts in the tests refer to
    // this one path.
    endpoints["hermes_pyproject_url"] = site.url(kPyproject);
    // Written to a file because the host takes its endpoints through --endpoints.
    write_file(home.root() / "endpoints.json", endpoints.dump());
    // The script's venv stage leaves the Hermes command behind.
    script_stage("venv", Json{{"standins", {path_to_utf8(venv_hermes)}}});
  }

  void script_stage(const std::string& key, Json rule) {
    // Tags the rule with the stage it answers before appending it after any earlier rules.
    rule["installStage"] = key;
    powershell.push_back(std::move(rule));
  }
  // Scripts one 200 answer with the given pyproject body.
  void publish(const std::string& pyproject) { site.script(kPyproject, {Step::ok(pyproject)}); }
  void install_hermes_before() { home.place_standin(venv_hermes.parent_path(), "hermes.exe"); }

  testing::HeadlessRun run(bool allow_overwrite, std::string_view api_key = "sk-test") {
    // The scenario is written here, at run time, from the current powershell and hermes fields.
    home.set_scenario(Json{{"tools", {{"powershell", powershell}, {"hermes", hermes}}}});
    return testing::run_headless(home.env(), {"--endpoints", path_to_utf8(home.root() / "endpoints.json"),
                                              "install_hermes", request(allow_overwrite, api_key).dump()});
  }

  // The install script's stages PowerShell was asked to run, in order.
  std::vector<std::string> script_stages() const {
    std::vector<std::string> out;
    // Walks every recorded tool call and keeps only PowerShell ones; comparing the stem lets
    // "powershell.exe" match "powershell".
    for (const Json& call : home.calls()) {
      if (fs::path(call["tool"].get<std::string>()).stem() != "powershell") continue;
      // The stage name is read from the last argument, the command text.
      const std::string command = call["args"].back();
      const auto at = command.find("-Stage '");
      // 8 is the length of "-Stage '". For "... -Stage 'git' ..." the substring starts just past
      // the quote and runs up to the closing quote, giving "git". A call without the marker is
      // kept whole, so an unexpected command shows up in a failing comparison.
      out.push_back(at == std::string::npos ? command : command.substr(at + 8, command.find('\'', at + 8) - at - 8));
    }
    return out;
  }
};

// "taskId status" of each event.
std::vector<std::string> statuses(const testing::HeadlessRun& run) {
  std::vector<std::string> out;
  for (const Json& e : run.events) {
    // Checked for every event of every run that goes through statuses().
    EXPECT_EQ(e["event"], "module-install-progress");
    EXPECT_EQ(e["payload"]["moduleId"], "hermes");
    out.push_back(e["payload"]["taskId"].get<std::string>() + " " + e["payload"]["status"].get<std::string>());
  }
  return out;
}

// The events of a run in which every step succeeds at once.
std::vector<std::string> complete_run() {
  // The expected order: prerequisites opens; each HERMES_STAGES entry runs and succeeds in turn;
  // then prerequisites closes, followed by version, backup and config. With the fifteen successes
  // asserted in the fresh run, HERMES_STAGES holds eleven entries beside these four steps.
  std::vector<std::string> out = {"prerequisites running"};
  for (const HermesStage& s : HERMES_STAGES) {
    out.push_back(hermes_stage_task_id(s.key) + " running");
    out.push_back(hermes_stage_task_id(s.key) + " success");
  }
  for (const char* step : {"prerequisites success", "version running", "version success", "backup running",
                           "backup success", "config running", "config success"}) {
    out.emplace_back(step);
  }
  return out;
}

TEST(HermesInstall, FreshRunSendsFifteenDistinctSuccesses) {
  World w;
  // Published, but never fetched, because no Hermes exists before the run.
  w.publish("[project]\nversion = \"0.4.1\"\n");
  const testing::HeadlessRun run = w.run(false);

  // On failure, prints the answer and the host's stderr so the cause is visible.
  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump() << run.err;
  // backupPath is null because no config existed to back up.
  EXPECT_EQ(run.answer["resolve"], (Json{{"version", kVersionLine},
                                         {"configPath", path_to_utf8(w.config)},
                                         {"backupPath", nullptr}}));
  EXPECT_EQ(statuses(run), complete_run());
  std::vector<std::string> successes;
  for (const Json& e : run.events) {
    if (e["payload"]["status"] == "success") successes.push_back(e["payload"]["taskId"]);
  }
  // Both a count and a distinct count: fifteen successes with no task id reported twice.
  EXPECT_EQ(successes.size(), 15u);
  EXPECT_EQ(std::set<std::string>(successes.begin(), successes.end()).size(), 15u);

  // No Hermes before: the published version is not asked for.
  EXPECT_EQ(w.site.requests(kPyproject), 0);
  // The script stages in the order PowerShell was asked to run them.
  EXPECT_EQ(w.script_stages(), (std::vector<std::string>{"python", "git", "node", "system-packages", "repository",
                                                         "venv", "dependencies", "node-deps", "config-templates",
                                                         "bootstrap-marker"}));
  // The carried uv ends up under the Hermes folder's bin even on a fresh install.
  EXPECT_TRUE(fs::is_regular_file(w.hermes_folder / "bin" / "uv.exe"));
  // Events 1 and 2 are the first HERMES_STAGES entry's running and success, which carry the uv
  // messages.
  EXPECT_EQ(run.events[1]["payload"]["message"], "Hermes：准备 uv 包管理器。");
  EXPECT_TRUE(run.events[2]["payload"]["message"].get<std::string>().starts_with("Hermes：内置 uv ")) << run.events[2];
  // Event 0 is "prerequisites running", which carries the notice about the official script.
  EXPECT_EQ(run.events[0]["payload"]["message"], "正在调用 Hermes 官方 Windows 安装脚本。已完成的阶段会自动复用。 ");
  // Values are written quoted, provider is fixed to "custom", and base_url has lost its trailing
  // slash.
  EXPECT_EQ(read_file(w.config),
            "model:\n  provider: \"custom\"\n  default: \"tovrel-large\"\n"
            "  base_url: \"https://models.test/v1\"\n  api_key: \"sk-test\"\n");
}

TEST(HermesInstall, InstalledHermesMeetsTheVersionPolicy) {
  // Every case ends in a rejection. kept: 0.4.1 installed, 0.5.0 published, no overwrite allowed.
  // unreadable_installed: --version exits 1, so currentVersion is absent. published_unknown: the
  // site answers 404, which rejects even with overwrite allowed.
  struct Case {
    const char* name;
    Json hermes;                       // how the installed Hermes answers --version
    std::optional<std::string> site;   // the published pyproject.toml; none: 404 without a version
    bool allow_overwrite;
    Json error;
  } cases[] = {
      {"kept", Json{{"stdout", "Hermes Agent v0.4.1\n"}}, "version = \"0.5.0\"\n", false,
       Json{{"code", "VERSION_CONFLICT"},
            {"message", "检测到 Hermes 已安装版本 0.4.1，安装包版本 0.5.0。检测到可用更新，确认后将覆盖为安装版本。"},
            {"currentVersion", "0.4.1"},
            {"targetVersion", "0.5.0"}}},
      {"unreadable_installed", Json{{"stdout", "Hermes Agent v0.4.1\n"}, {"exit", 1}}, "version = \"0.5.0\"\n", false,
       Json{{"code", "VERSION_CONFLICT"},
            {"message", "检测到 Hermes 已安装版本 unknown，安装包版本 0.5.0。版本信息无法完全确认，请选择是否覆盖现有安装。"},
            {"targetVersion", "0.5.0"}}},
      {"published_unknown", Json{{"stdout", "Hermes Agent v0.4.1\n"}}, std::nullopt, true,
       Json{{"code", "VERSION_CHECK_UNAVAILABLE"},
            {"message", "暂时无法确认 Hermes 的安装版本，已保留现有版本。网络恢复后重新运行安装器即可检查更新。"},
            {"currentVersion", "0.4.1"}}},
  };
  for (const Case& c : cases) {
    World w;
    w.install_hermes_before();
    // Must be set before run(), which reads it into the scenario.
    w.hermes = c.hermes;
    if (c.site) {
      w.publish(*c.site);
    } else {
      // A 404 whose body holds no version line, so the published version stays unknown.
      w.site.script(kPyproject, {Step::answer(404, "404: Not Found")});
    }
    const testing::HeadlessRun run = w.run(c.allow_overwrite);
    EXPECT_EQ(run.answer, (Json{{"reject", c.error}})) << c.name;
    // The only event is "install failed", and it carries the same message as the rejection.
    EXPECT_EQ(statuses(run), std::vector<std::string>{"install failed"}) << c.name;
    ASSERT_FALSE(run.events.empty()) << c.name;
    EXPECT_EQ(run.events[0]["payload"]["message"], c.error["message"]) << c.name;
    // Exactly one fetch of the published version per case.
    EXPECT_EQ(w.site.requests(kPyproject), 1) << c.name;
    // The policy is decided before any script stage runs or uv is placed.
    EXPECT_TRUE(w.script_stages().empty()) << c.name;
    EXPECT_FALSE(fs::exists(w.hermes_folder / "bin" / "uv.exe")) << c.name;
  }
}

TEST(HermesInstall, OverwriteBacksUpAndMergesTheConfiguration) {
  World w;
  w.install_hermes_before();
  // A single-quoted version string is read as well as a double-quoted one.
  w.publish("[project]\nversion = '0.5.0'\n");
  // Has a comment line, an unrelated top-level key, and model keys of its own.
  const std::string before = "# mine\ntheme: dark\nmodel:\n  temperature: 0.2\n  default: old\n";
  write_file(w.config, before);
  const testing::HeadlessRun run = w.run(true);

  ASSERT_TRUE(run.answer.contains("resolve")) << run.answer.dump() << run.err;
  EXPECT_EQ(statuses(run), complete_run());
  const Json& result = run.answer["resolve"];
  EXPECT_EQ(result["version"], kVersionLine);
  ASSERT_TRUE(result["backupPath"].is_string());
  // The backup sits beside config.yaml, its name starts with "config.yaml.bak-", and it holds the
  // old text byte for byte.
  const fs::path backup = path_from_utf8(result["backupPath"].get<std::string>());
  EXPECT_EQ(backup.parent_path(), w.hermes_folder);
  EXPECT_TRUE(path_to_utf8(backup.filename()).starts_with("config.yaml.bak-")) << backup;
  EXPECT_EQ(read_file(backup), before);
  // The merged file drops the comment line, keeps theme and model.temperature, replaces default in
  // place, and appends provider, base_url and api_key after the existing model keys.
  EXPECT_EQ(read_file(w.config),
            "theme: dark\nmodel:\n  temperature: 0.2\n  default: \"tovrel-large\"\n  provider: \"custom\"\n"
            "  base_url: \"https://models.test/v1\"\n  api_key: \"sk-test\"\n");
  // All ten script stages still run when overwriting an existing install.
  EXPECT_EQ(w.script_stages().size(), 10u);
}

TEST(HermesInstall, AFailureEndsTheRunWithItsEventAndError) {
  // The reason at the end is the "reason" field of the JSON line the git stage prints.
  const std::string git_failed = "Hermes 安装阶段“git”失败：Hermes 官方安装命令失败：winget is unavailable";
  struct Case {
    const char* name;
    std::function<void(World&)> arrange;
    Json bad_request;  // replaces the request when set
    Json error;
    std::vector<std::string> last_events;
    // How many script stages PowerShell was asked to run before the failure.
    std::size_t script_stages;
  } cases[] = {
      {"script_stage",
       [](World& w) {
         // Only git gets a failing rule, so python succeeds before it, which is why two stages are
         // counted.
         w.script_stage("git", Json{{"stdout", "{\"stage\":\"git\",\"reason\":\"winget is unavailable\"}\n"},
                                    {"exit", 1}});
       },
       nullptr, Json{{"code", "COMMAND_FAILED"}, {"message", git_failed}},
       {"stage-python success", "stage-git running", "stage-git failed"}, 2},
      {"no_command_after_the_stages", [](World& w) { w.powershell = Json::array(); }, nullptr,
       Json{{"code", "TOOL_MISSING"}, {"message", "未找到所需系统工具。"}},
       {"prerequisites success", "version running", "install failed"}, 10},
      {"request", [](World&) {}, Json{{"request", {{"moduleId", "Hermes"}, {"apiKey", ""}, {"modelId", "m"},
                                                   {"modelName", "M"}, {"baseUrl", "https://x.test"},
                                                   {"allowOverwrite", false}}}},
       Json{{"code", "INVALID_INSTALL_REQUEST"}, {"message", "Hermes 安装参数不完整。"}}, {"install failed"}, 0},
  };
  for (const Case& c : cases) {
    World w;
    c.arrange(w);
    testing::HeadlessRun run;
    // A null bad_request means the normal request. Otherwise the scenario is written by hand and
    // no --endpoints is passed; the request is rejected before any stage, so no endpoint is used.
    if (c.bad_request.is_null()) {
      run = w.run(false);
    } else {
      w.home.set_scenario(Json{{"tools", {{"powershell", w.powershell}}}});
      run = testing::run_headless(w.home.env(), {"install_hermes", c.bad_request.dump()});
    }
    EXPECT_EQ(run.answer, (Json{{"reject", c.error}})) << c.name;
    const std::vector<std::string> all = statuses(run);
    ASSERT_GE(all.size(), c.last_events.size()) << c.name;
    // Only the tail is compared, since the events before a failure differ by case. For
    // no_command_after_the_stages, "install failed" follows "version running".
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(c.last_events.size()), all.end()),
              c.last_events)
        << c.name;
    EXPECT_EQ(run.events.back()["payload"]["message"], c.error["message"]) << c.name;
    EXPECT_EQ(w.script_stages().size(), c.script_stages) << c.name;
    // No failing run writes the config.
    EXPECT_FALSE(fs::exists(w.config)) << c.name;
  }
}

// A stage of the install script failing with the request's key in its
// output (a Python validation error that shows its input, and the other ways
// tools print a key): the stage's failure reaches the page, the key in none
// of its forms, whichever line the reason is drawn from.
TEST(HermesInstall, KeyPrintedByAFailingStageReachesNoEventOrAnswer) {
  const std::string printed = testing::lines_printing(testing::kPrintedKey);
  // The reason is one line: the validation error, and the key with no name
  // before it, which only masking by value catches.
  const std::string first_line = printed.substr(0, printed.find('\n')) + " (Incorrect API key provided: " +
                                 std::string(testing::kPrintedKey) + ".)";
  // The reason arrives once through stderr alone and once as a JSON line on stdout, followed by
  // the same printed lines.
  const Json outputs[] = {
      Json{{"stderr", first_line + "\n" + printed}},
      Json{{"stdout", Json{{"stage", "git"}, {"reason", first_line}}.dump() + "\n" + printed}},
  };
  for (const Json& output : outputs) {
    World w;
    Json stage = output;
    stage["exit"] = 1;
    w.script_stage("git", stage);
    // The key is sent with a space on each side. The masked message below shows that the bare key
    // inside the output was still caught.
    const testing::HeadlessRun run = w.run(false, " " + std::string(testing::kPrintedKey) + " ");
    ASSERT_TRUE(run.answer.contains("reject")) << run.out;
    const std::string message = run.answer["reject"]["message"];
    EXPECT_TRUE(message.starts_with("Hermes 安装阶段“git”失败：Hermes 官方安装命令失败：pydantic_core.ValidationError"))
        << message;
    // Both occurrences in the reason line, the named field and the bare value, come out masked.
    EXPECT_NE(message.find("'api_key': '[REDACTED]'}, input_type=dict] (Incorrect API key provided: [REDACTED].)"),
              std::string::npos)
        << message;
    // Checks each printed form against everything the host wrote, events and answer alike.
    for (const std::string& form : testing::printed_forms(testing::kPrintedKey)) {
      EXPECT_EQ(run.out.find(form), std::string::npos) << form << "\n" << run.out;
      EXPECT_EQ(run.err.find(form), std::string::npos) << form << "\n" << run.err;
    }
  }
}

// A key that equals a stage's task id, and a stage that fails printing its
// reason as a JSON line with a secret's name in it: the events keep their
// task ids, and the reason reaches the page, its value masked.
TEST(HermesInstall, KeyEqualToATaskIdAndANamedSecretInTheReason) {
  World w;
  // Drops the default venv rule, so the failing rule below is the only one. The stages before venv
  // still succeed.
  w.powershell = Json::array();
  // The reason is taken from the JSON line's "reason" field, not from stderr.
  w.script_stage("venv", Json{{"stdout", R"({"stage":"venv","status":"error","reason":"uv rejected token=abc"})" "\n"},
                              {"stderr", "error: see above\n"},
                              {"exit", 1}});
  // The key equals venv's task id, yet the events below keep "stage-venv" unmasked.
  const testing::HeadlessRun run = w.run(false, "stage-venv");

  // "abc" is not the key. It is masked because it follows the secret name "token=".
  const std::string message = "Hermes 安装阶段“venv”失败：Hermes 官方安装命令失败：uv rejected token=[REDACTED]";
  EXPECT_EQ(run.answer, (Json{{"reject", {{"code", "COMMAND_FAILED"}, {"message", message}}}})) << run.out;
  std::vector<std::string> expected = complete_run();
  // Keeps everything up to and including "stage-venv running", then adds the stage's failure. No
  // "install failed" event follows a stage failure.
  expected.erase(std::find(expected.begin(), expected.end(), "stage-venv running") + 1, expected.end());
  expected.push_back("stage-venv failed");
  EXPECT_EQ(statuses(run), expected);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back()["payload"]["message"], message);
}

TEST(HermesPublishedVersionFetch, AnswersOfTheSite) {
  LoopbackServer site;
  struct Case {
    const char* name;
    Step step;
    // nullopt means no version could be read from the answer.
    std::optional<std::string> version;
  } cases[] = {
      {"served", Step::ok("[project]\nname = \"hermes-agent\"\nversion = \"0.4.1\"\n"), "0.4.1"},
      {"any_status", Step::answer(503, "version = \"0.3.9\"\n"), "0.3.9"},
      {"no_version", Step::answer(404, "404: Not Found"), std::nullopt},
      {"closed", Step::refuse(), std::nullopt},
      {"cut_short", Step::short_body("version = \"1", 4000), std::nullopt},
      {"too_large", Step::large_body("version = \"9.9.9\"\n", 2 << 20), std::nullopt},
  };
  for (const Case& c : cases) {
    // The same path is scripted again on each pass, so each case gets its own answer. The cases
    // show that the status is ignored when the body holds a version (the 503), while a refused
    // connection, a body cut short of its declared 4000 bytes, or a body of 2 << 20 = 2,097,152
    // bytes gives no version.
    site.script("/pyproject.toml", {c.step});
    // no_proxy keeps the loopback request from being routed to a configured proxy.
    EXPECT_EQ(fetch_published_hermes_version(site.url("/pyproject.toml"), http::TransportSettings{.no_proxy = true}),
              c.version)
        << c.name;
  }
  // An answer that never comes ends at the limit.
  site.script("/pyproject.toml", {Step::hang()});
  // A 300 ms limit ends the wait on a server that never answers.
  EXPECT_EQ(fetch_published_hermes_version(site.url("/pyproject.toml"), http::TransportSettings{.no_proxy = true},
                                           std::chrono::milliseconds(300)),
            std::nullopt);
}

}  // namespace
}  // namespace kinst::hermes
