#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/recording_app.h"

using namespace kinst;
using kinst::testing::invoke_and_wait;
using kinst::testing::RecordingAnswer;
using kinst::testing::RecordingApp;

namespace {

const Json kInfo = Json{{"name", "Kestrune Installer"}, {"version", "0.1.1"}, {"platform", "windows"}};

TEST(Registry, InstallerInfoWhateverTheArguments) {
  RecordingApp app;
  for (const char* args : {"{}", R"({"request":1,"x":[null]})", "[]", "null"}) {
    auto a = invoke_and_wait(app, "get_installer_info", Json::parse(args));
    EXPECT_TRUE(a.resolved) << args;
    EXPECT_EQ(a.value.dump(), kInfo.dump()) << args;
  }
}

TEST(Registry, NamesMatchExactly) {
  RecordingApp app;
  for (const char* name : {"Get_installer_info", "get_installer_info ", " get_installer_info", "get_installer",
                           "", "install_kestrune\n"}) {
    auto answer = std::make_shared<RecordingAnswer>();
    EXPECT_FALSE(invoke_handler(app, Call{name, Json::object(), answer})) << name;
    EXPECT_EQ(answer->count(), 0) << "the shell, not the registry, rejects " << name;
    EXPECT_EQ(command_not_found(name), Json(std::string("Command ") + name + " not found"));
  }
}

TEST(Registry, ArgumentRejectionTexts) {
  RecordingApp app;
  struct Case {
    const char* command;
    const char* args;
    const char* rejection;
  } cases[] = {
      {"install_kestrune", "{}",
       "invalid args `request` for command `install_kestrune`: command install_kestrune missing required key request"},
      {"install_hermes", R"({"request":"x"})",
       "invalid args `request` for command `install_hermes`: invalid type: string \"x\", expected struct HermesInstallRequest"},
      {"install_codex", R"({"request":{"moduleId":"codex"}})",
       "invalid args `request` for command `install_codex`: missing field `apiKey`"},
      {"install_environment_dependencies", R"({"dependencies":"node"})",
       "invalid args `dependencies` for command `install_environment_dependencies`: invalid type: string \"node\", expected a sequence"},
      {"install_environment_dependencies", R"({"dependencies":["node",3]})",
       "invalid args `dependencies` for command `install_environment_dependencies`: invalid type: integer `3`, expected a string"},
      {"detect_environment", R"({"requests":{}})",
       "invalid args `request` for command `detect_environment`: command detect_environment missing required key request"},
      {"login_tovrel", "[]",
       "invalid args `request` for command `login_tovrel`: command login_tovrel missing required key request"},
  };
  for (const auto& c : cases) {
    auto a = invoke_and_wait(app, c.command, Json::parse(c.args));
    EXPECT_FALSE(a.resolved) << c.command;
    EXPECT_EQ(a.value, Json(c.rejection)) << c.command << " " << c.args;
  }
  EXPECT_TRUE(app.events().empty()) << "an argument failure runs no body";
}

TEST(Registry, ExitInstallerIsNeverAnswered) {
  RecordingApp app;
  auto answer = std::make_shared<RecordingAnswer>();
  EXPECT_TRUE(invoke_handler(app, Call{"exit_installer", Json::object(), answer}));
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_EQ(answer->count(), 0);
}

TEST(Registry, SynchronousCommandAnsweredWhileTaskIsBlocked) {
  RecordingApp app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> body_started{false};
  replace_command_body_for_tests("install_kestrune", [&](AppHandle&, const Json&) -> CommandOutcome {
    body_started = true;
    released.wait();
    return Json("done");
  });

  auto slow = std::make_shared<RecordingAnswer>();
  Json request = Json::parse(R"({"request":{"moduleId":"kestrune","apiKey":"","modelId":"m","modelName":"M","baseUrl":"b"}})");
  ASSERT_TRUE(invoke_handler(app, Call{"install_kestrune", request, slow}));

  // Another task and a synchronous command both answer while it blocks.
  auto info = invoke_and_wait(app, "get_installer_info");
  EXPECT_TRUE(info.resolved);
  // Its outcome depends on the system (a rejection off Windows); only the
  // answer matters here.
  auto other = invoke_and_wait(app, "detect_codex_desktop");
  EXPECT_NE(other.value, Json("no answer"));
  EXPECT_EQ(slow->count(), 0);

  release.set_value();
  auto done = slow->wait();
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->resolved);
  EXPECT_EQ(done->value, Json("done"));
  EXPECT_TRUE(body_started);
  replace_command_body_for_tests("install_kestrune", nullptr);
}

TEST(Registry, ThrowingBodyIsRejectedNotCrashed) {
  RecordingApp app;
  replace_command_body_for_tests("get_installer_info",
                                 [](AppHandle&, const Json&) -> CommandOutcome { throw std::runtime_error("boom"); });
  auto a = invoke_and_wait(app, "get_installer_info");
  replace_command_body_for_tests("get_installer_info", nullptr);
  EXPECT_FALSE(a.resolved);
  EXPECT_TRUE(a.value.is_string());
}

}  // namespace
