// The stage runner the product installers are written on: the events of a
// run, the first failure ending it under each product's progress policy, the
// early answer, and failures that are values rather than exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "installer/codex/progress.h"
#include "installer/hermes/stages.h"
#include "installer/kestrune/progress.h"
#include "installer/stages.h"
#include "support/recording_app.h"

namespace kinst {
namespace {

using testing::RecordingApp;

struct RunState {
  std::vector<std::string> ran;
  bool registration_failed = false;
};
using Stage = InstallStage<RunState>;
using Step = StageRun<RunState>;

// One event as "task status message"; the payload's other keys are checked
// apart.
std::vector<std::string> event_lines(const RecordingApp& app) {
  std::vector<std::string> lines;
  for (const auto& e : app.events()) {
    lines.push_back(e.payload["taskId"].get<std::string>() + " " + e.payload["status"].get<std::string>() + " " +
                    e.payload["message"].get<std::string>());
  }
  return lines;
}

// A stage that notes that it ran and reports one success.
Stage plain(std::string key, std::string running, std::string done) {
  return {key, std::move(running), [key, done](Step& run) -> StageResult {
            run.state.ran.push_back(key);
            run.success(done);
            return StageEnd::Continue;
          }};
}

struct RunnerTest : ::testing::Test {
  RecordingApp app;
  Env env;
  InstallContext ctx = make_install_context(app, env, Endpoints{}, http::TransportSettings{});
  RunState state;
};

TEST_F(RunnerTest, SuccessfulRunSendsEveryStagesEventsInOrder) {
  state.registration_failed = true;
  const std::vector<Stage> stages = {
      // The request check: no event of its own.
      {"request", std::nullopt, [](Step& run) -> StageResult {
         run.state.ran.push_back("request");
         return StageEnd::Continue;
       }},
      plain("prerequisites", "checking", "checked"),
      // Its closing events depend on what happened in it.
      {"gateway-install", "installing", [](Step& run) -> StageResult {
         run.success("installed");
         if (run.state.registration_failed) run.success("started for this session only");
         return StageEnd::Continue;
       }},
      // Nothing left to do: "running" and "success" at once.
      {"gateway-start", "starting", [](Step& run) -> StageResult {
         run.success("started");
         return StageEnd::Continue;
       }},
  };
  auto end = run_install_stages(ctx, kestrune::kKestruneProgress, stages, state);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, RunEnd::AllStages);
  EXPECT_EQ(state.ran, (std::vector<std::string>{"request", "prerequisites"}));
  EXPECT_EQ(event_lines(app), (std::vector<std::string>{
                                  "prerequisites running checking",
                                  "prerequisites success checked",
                                  "gateway-install running installing",
                                  "gateway-install success installed",
                                  "gateway-install success started for this session only",
                                  "gateway-start running starting",
                                  "gateway-start success started",
                              }));
  const auto events = app.events();
  EXPECT_EQ(events[0].name, "kestrune-install-progress");
  EXPECT_EQ(events[0].payload.dump(), R"({"taskId":"prerequisites","status":"running","message":"checking"})");
}

// Warnings on the stage's own task and on the umbrella task, a stage that
// ends with a warning alone, and the umbrella closed by a silent stage.
TEST_F(RunnerTest, HermesRunWithWarnings) {
  const std::vector<Stage> stages = {
      {"prerequisites", "phase begins", [](Step&) -> StageResult { return StageEnd::Continue; }},
      {"stage-system-packages", "Hermes：准备系统工具。", [](Step& run) -> StageResult {
         run.warning("tools missing, going on");
         return StageEnd::Continue;
       }, true},
      {"stage-repository", "Hermes：下载 Hermes 源码。", [](Step& run) -> StageResult {
         run.send("prerequisites", "warning", "update failed, local copy kept");
         run.success("kept");
         return StageEnd::Continue;
       }, true},
      {"prerequisites", std::nullopt, [](Step& run) -> StageResult {
         run.success("phase done");
         return StageEnd::Continue;
       }},
  };
  ASSERT_TRUE(run_install_stages(ctx, hermes::kHermesProgress, stages, state));
  EXPECT_EQ(event_lines(app), (std::vector<std::string>{
                                  "prerequisites running phase begins",
                                  "stage-system-packages running Hermes：准备系统工具。",
                                  "stage-system-packages warning tools missing, going on",
                                  "stage-repository running Hermes：下载 Hermes 源码。",
                                  "prerequisites warning update failed, local copy kept",
                                  "stage-repository success kept",
                                  "prerequisites success phase done",
                              }));
  for (const auto& e : app.events()) {
    EXPECT_EQ(e.name, "module-install-progress");
    EXPECT_EQ(e.payload["moduleId"], "hermes");
  }
}

TEST_F(RunnerTest, FirstFailureEndsTheRunUnderEachPolicy) {
  const InstallError conflict = with_versions(
      make_install_error(InstallErrorCode::VersionConflict, "检测到 X 已安装版本 1.0，安装包版本 2.0。"), "1.0", "2.0");
  const InstallError unavailable =
      make_install_error(InstallErrorCode::VersionCheckUnavailable, "暂时无法确认 X 的安装版本，已保留现有版本。");
  const InstallError command = make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。");
  const InstallError stage_error = make_install_error(InstallErrorCode::CommandFailed, "Hermes 安装阶段“git”失败：x");
  struct Case {
    const char* what;
    const ProgressPolicy* policy;
    const char* module_id;  // nullptr: the Kestrune event
    InstallError error;
    bool failing_stage_silent;
    // The stage tells its failure on its own task id.
    bool failing_stage_reports;
    std::string closing;
  } cases[] = {
      {"kestrune conflict", &kestrune::kKestruneProgress, nullptr, conflict, false, false,
       "install warning 检测到已安装版本，等待你确认是否覆盖。"},
      {"kestrune unavailable", &kestrune::kKestruneProgress, nullptr, unavailable, false, false,
       "install warning " + unavailable.message},
      {"kestrune other", &kestrune::kKestruneProgress, nullptr, command, false, false, "install failed " + command.message},
      // Work before a stage's "running" event, such as resolving the home
      // folder before the backup: that stage sends nothing.
      {"kestrune pre-step", &kestrune::kKestruneProgress, nullptr, command, true, false,
       "install failed " + command.message},
      {"hermes stage", &hermes::kHermesProgress, "hermes", stage_error, false, true, "b failed " + stage_error.message},
      {"hermes step", &hermes::kHermesProgress, "hermes", conflict, false, false, "install failed " + conflict.message},
      {"codex conflict", &codex::kCodexProgress, "codex", conflict, false, false, "install failed " + conflict.message},
      // The request check after a flow that reported on its own task ids.
      {"codex request", &codex::kCodexProgress, "codex", command, true, false, "install failed " + command.message},
  };
  for (const Case& c : cases) {
    RecordingApp app;
    InstallContext ctx = make_install_context(app, env, Endpoints{}, http::TransportSettings{});
    RunState state;
    const std::vector<Stage> stages = {
        plain("a", "a runs", "a done"),
        {"b", c.failing_stage_silent ? std::nullopt : std::optional<std::string>("b runs"),
         [&c](Step& run) -> StageResult {
           run.state.ran.push_back("b");
           if (c.failing_stage_reports) run.failed(c.error.message);
           return std::unexpected(c.error);
         },
         c.failing_stage_reports},
        plain("c", "c runs", "c done"),
    };
    auto end = run_install_stages(ctx, *c.policy, stages, state);
    ASSERT_FALSE(end) << c.what;
    EXPECT_EQ(end.error(), c.error) << c.what;
    EXPECT_EQ(state.ran, (std::vector<std::string>{"a", "b"})) << c.what;
    std::vector<std::string> expected = {"a running a runs", "a success a done"};
    if (!c.failing_stage_silent) expected.push_back("b running b runs");
    expected.push_back(c.closing);
    EXPECT_EQ(event_lines(app), expected) << c.what;
    for (const auto& e : app.events()) {
      if (c.module_id == nullptr) {
        EXPECT_EQ(e.name, "kestrune-install-progress") << c.what;
        EXPECT_FALSE(e.payload.contains("moduleId")) << c.what;
      } else {
        EXPECT_EQ(e.name, "module-install-progress") << c.what;
        EXPECT_EQ(e.payload["moduleId"], c.module_id) << c.what;
      }
    }
  }
}

// Keeping an existing installation: the run answers at once, without a
// closing event and without the later stages.
TEST_F(RunnerTest, EarlyAnswerEndsTheRunWithoutFurtherEvents) {
  const std::vector<Stage> stages = {
      {"prerequisites", "checking", [](Step& run) -> StageResult {
         run.state.ran.push_back("prerequisites");
         return StageEnd::AnswerNow;
       }},
      plain("package", "installing", "installed"),
  };
  auto end = run_install_stages(ctx, kestrune::kKestruneProgress, stages, state);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, RunEnd::AnsweredEarly);
  EXPECT_EQ(state.ran, (std::vector<std::string>{"prerequisites"}));
  EXPECT_EQ(event_lines(app), (std::vector<std::string>{"prerequisites running checking"}));
}

// A body that throws has not succeeded: the exception reaches the command's
// caller, which refuses the call, and no later stage runs.
TEST_F(RunnerTest, ThrowingBodyIsNeitherSwallowedNorTakenForSuccess) {
  const std::vector<Stage> stages = {
      {"config", "writing", [](Step&) -> StageResult { throw std::runtime_error("broken"); }},
      plain("health", "probing", "healthy"),
  };
  EXPECT_THROW((void)run_install_stages(ctx, codex::kCodexProgress, stages, state), std::runtime_error);
  EXPECT_TRUE(state.ran.empty());
  EXPECT_EQ(event_lines(app), (std::vector<std::string>{"config running writing"}));
}

}  // namespace
}  // namespace kinst
