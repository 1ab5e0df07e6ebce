// The ten install-script stages run one after another through the real
// process runner, with the stand-in playing PowerShell and the install
// script: it recognises each stage and its mirror statements in the command
// text, plays the script's output and exit code, and leaves what the script
// leaves (the source tree, the Hermes command).
#include <gtest/gtest.h>

#include "installer/hermes/lookup.h"
#include "installer/hermes/official_stages.h"
#include "installer/hermes/stages.h"
#include "platform/utf8_path.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Returns the behaviour with two keys added, the stage key and the mirror name, which the scripted
// PowerShell matches against the command text it receives; a key already in the behaviour is
// overwritten.
Json stage(const std::string& key, const std::string& mirror, Json behaviour) {
  behaviour["installStage"] = key;
  behaviour["mirror"] = mirror;
  return behaviour;
}

// The outcomes follow from the scripted answers: system-packages exits 1 with a JSON reason line
// and is skipped with a warning, and dependencies fails once with a connection reset, then passes
// when rerun behind the package-index mirror, giving DoneThroughMirrors.
TEST(HermesScriptStages, AllTenThroughTheRunner) {
  TempHome home;
  const fs::path powershell =
      home.place_standin(home.system_root() / "System32" / "WindowsPowerShell" / "v1.0", "powershell.exe");
  const fs::path hermes_folder = home.local_app_data() / "hermes";
  const std::string venv_hermes = path_to_utf8(hermes_folder / "hermes-agent" / "venv" / "Scripts" / "hermes.exe");
  const std::string tree = path_to_utf8(hermes_folder / "hermes-agent");
  home.set_scenario(Json{{"tools",
                          {{"powershell",
                            {
                                stage("python", "python-builds", Json{{"stdout", "{\"stage\":\"python\",\"ok\":true}\n"}}),
                                stage("system-packages", "none",
                                      Json{{"stdout", "{\"stage\":\"system-packages\",\"reason\":\"ripgrep missing\"}\n"},
                                           {"exit", 1}}),
                                stage("repository", "none",
                                      Json{{"files", {{tree + "/.git/HEAD", "ref: refs/heads/main\n"},
                                                      {tree + "/pyproject.toml", "[project]\nversion = \"0.4.1\"\n"}}}}),
                                stage("venv", "none", Json{{"standins", {venv_hermes}}}),
                                stage("dependencies", "none",
                                      Json{{"stderr", "error: Failed to fetch: connection reset\n"}, {"exit", 1}}),
                                stage("dependencies", "python-packages", Json::object()),
                                Json{{"installStage", "python"}, {"exit", 9}},  // the mirror missing
                                Json{{"mirror", "none"}},
                                Json{{"exit", 7}},
                            }},
                           {"hermes", {{"args", {"--version"}}, {"stdout", "Hermes Agent v0.4.1\n"}}}}}});

  testing::RecordingApp app;
  // The context is made from the temporary home's environment, so every run and lookup below sees
  // that home and not the test process's own variables.
  const InstallContext ctx = make_install_context(app, home.env(), default_endpoints(), {});
  std::vector<StageOutcome> outcomes;
  for (const HermesStage& s : HERMES_STAGES) {
    // Every stage but uv is run, which is why ten outcomes and ten distinct task ids are expected.
    if (s.key == "uv") continue;
    // The PowerShell path is passed in explicitly, so the stage runs whichever executable was
    // placed, here under the temporary System32 folder.
    const auto outcome = run_official_stage(ctx, {}, powershell, s.key, s.label, hermes_stage_task_id(s.key));
    ASSERT_TRUE(outcome) << s.key << ": " << outcome.error().message;
    outcomes.push_back(*outcome);
  }
  using enum StageOutcome;
  EXPECT_EQ(outcomes, (std::vector<StageOutcome>{Done, Done, Done, SkippedSystemPackages, Done, Done,
                                                 DoneThroughMirrors, Done, Done, Done}));

  // What the stand-in was asked to run: each stage once, the dependencies
  // twice (the second time behind the package index mirror).
  std::vector<std::string> commands;
  // The last argument of each recorded call is the command text handed to PowerShell; its prefix
  // shows which mirror variables were set.
  for (const Json& call : home.calls()) commands.push_back(call["args"].back().get<std::string>());
  // There are eleven calls for ten stages because dependencies runs twice: index 6 is the plain
  // attempt and index 7 is the retry, checked below for the UV_DEFAULT_INDEX prefix.
  ASSERT_EQ(commands.size(), 11u);
  EXPECT_TRUE(commands[0].starts_with("$env:UV_PYTHON_INSTALL_MIRROR='")) << commands[0];
  // The git stage has no mirror statement, so its command starts straight with the download of the
  // script.
  EXPECT_TRUE(commands[1].starts_with("$script=(Invoke-WebRequest")) << commands[1];
  EXPECT_TRUE(commands[7].starts_with("$env:UV_DEFAULT_INDEX='")) << commands[7];

  std::vector<std::string> statuses;
  // The events arrive in emission order; dependencies reports running before its retry and success
  // after it, which gives eleven statuses for ten stages.
  for (const auto& e : app.events()) statuses.push_back(e.payload["taskId"].get<std::string>() + " " +
                                                        e.payload["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::vector<std::string>{"stage-python success", "stage-git success", "stage-node success",
                                                "stage-system-packages warning", "stage-repository success",
                                                "stage-venv success", "stage-dependencies running",
                                                "stage-dependencies success", "stage-node-deps success",
                                                "stage-config-templates success", "stage-bootstrap-marker success"}));

  // The script's leavings: the Hermes command where the lookup finds it.
  const auto hermes = locate_hermes(home.env());
  ASSERT_TRUE(hermes);
  // The version run is answered by the hermes rule for --version; the expected text lacks the
  // trailing newline the rule prints.
  EXPECT_EQ(read_hermes_version(ctx, *hermes), std::string("Hermes Agent v0.4.1"));
}

// The stage prints a plain line before its JSON line; the expected message carries only the reason
// field of the JSON line, not the plain line.
TEST(HermesScriptStages, FatalStageEndsWithItsText) {
  TempHome home;
  // PowerShell is placed on the plain bin folder here, which works because run_official_stage
  // takes the program path as an argument.
  const fs::path powershell = home.place_standin(home.bin(), "powershell.exe");
  home.set_scenario(Json{
      {"tools",
       {{"powershell",
         stage("config-templates", "none",
               Json{{"stdout", "copying templates\n{\"stage\":\"config-templates\",\"reason\":\"拒绝访问 "
                               "config folder\"}\n"},
                    {"exit", 1}})}}}});
  testing::RecordingApp app;
  const InstallContext ctx = make_install_context(app, home.env(), default_endpoints(), {});
  const auto outcome =
      run_official_stage(ctx, {}, powershell, "config-templates", "准备 Hermes 配置目录", "stage-config-templates");
  const std::string message =
      "Hermes 安装阶段“config-templates”失败：Hermes 官方安装命令失败：拒绝访问 config folder";
  // A failed stage yields CommandFailed, with the stage key and the script's reason joined into
  // one message.
  EXPECT_EQ(outcome.error(), make_install_error(InstallErrorCode::CommandFailed, message));
  // A single event is expected: the failure with that same message, and no running status before
  // it.
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].payload["message"], message);
}

}  // namespace
}  // namespace kinst::hermes
