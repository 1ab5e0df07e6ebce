/*
 * Drives the command registry through a RecordingApp: each Call names a command with JSON
 * arguments, and the registry parses them, runs the body, and records the answer as resolved or
 * rejected, plus any events the body emits. The checks cover exact name lookup, argument-rejection
 * texts, the unanswered exit command, and answers arriving while another task blocks. They also
 * cover how the secret carried in a call is masked in events and answers, how overlong secrets are
 * refused, and which product-written fields keep their text. replace_command_body_for_tests swaps
 * a body process-wide, and each test passes nullptr to put the real body back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/recording_app.h"
#include "support/temp_home.h"

using namespace kinst;
using kinst::testing::invoke_and_wait;
using kinst::testing::RecordingAnswer;
using kinst::testing::RecordingApp;

namespace {

// The fixed answer of get_installer_info; comparing dumped text means the answer must serialize
// exactly like this object.
const Json kInfo = Json{{"name", "Kestrune Installer"}, {"version", "0.1.1"}, {"platform", "windows"}};

TEST(Registry, InstallerInfoWhateverTheArguments) {
  RecordingApp app;
  // Objects, an array and null alike: the arguments are ignored and every call must resolve with
  // kInfo.
  for (const char* args : {"{}", R"({"request":1,"x":[null]})", "[]", "null"}) {
    auto a = invoke_and_wait(app, "get_installer_info", Json::parse(args));
    EXPECT_TRUE(a.resolved) << args;
    EXPECT_EQ(a.value.dump(), kInfo.dump()) << args;
  }
}

TEST(Registry, NamesMatchExactly) {
  RecordingApp app;
  // Case, leading or trailing whitespace, a prefix, the empty name and a trailing newline all miss
  // the registry.
  for (const char* name : {"Get_installer_info", "get_installer_info ", " get_installer_info", "get_installer",
                           "", "install_kestrune\n"}) {
    auto answer = std::make_shared<RecordingAnswer>();
    // invoke_handler returns false for an unknown name and never touches the answer, so the
    // not-found reply comes from elsewhere.
    EXPECT_FALSE(invoke_handler(app, Call{name, Json::object(), answer})) << name;
    EXPECT_EQ(answer->count(), 0) << "the shell, not the registry, rejects " << name;
    // The reply text embeds the name as given, e.g. "get_installer" gives "Command get_installer
    // not found".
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
  // Each rejection names the argument key and the command, then the reason. Wrong keys
  // ("requests") and non-object arguments ("[]") both read as the key "request" missing.
  for (const auto& c : cases) {
    auto a = invoke_and_wait(app, c.command, Json::parse(c.args));
    EXPECT_FALSE(a.resolved) << c.command;
    EXPECT_EQ(a.value, Json(c.rejection)) << c.command << " " << c.args;
  }
  // Events stay empty across every case, showing that no body ran for any rejected call.
  EXPECT_TRUE(app.events().empty()) << "an argument failure runs no body";
}

TEST(Registry, ExitInstallerIsNeverAnswered) {
  RecordingApp app;
  auto answer = std::make_shared<RecordingAnswer>();
  // The call counts as handled and records exit code 0, yet the answer is never written.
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
  // A request with every field present, so argument parsing passes and the blocking body is
  // reached.
  Json request = Json::parse(R"({"request":{"moduleId":"kestrune","apiKey":"","modelId":"m","modelName":"M","baseUrl":"b"}})");
  // invoke_handler returns at once with true while the body is still blocked, so the answer is not
  // yet written.
  ASSERT_TRUE(invoke_handler(app, Call{"install_kestrune", request, slow}));

  // Another task and a synchronous command both answer while it blocks.
  auto info = invoke_and_wait(app, "get_installer_info");
  EXPECT_TRUE(info.resolved);
  // Its outcome depends on the system (a rejection off Windows); only the
  // answer matters here.
  auto other = invoke_and_wait(app, "detect_codex_desktop");
  // Only requires that some answer other than the text "no answer" came back; resolved or rejected
  // depends on the system.
  EXPECT_NE(other.value, Json("no answer"));
  // The blocked task has still not answered after the other two calls completed.
  EXPECT_EQ(slow->count(), 0);

  release.set_value();
  // Releasing the future lets the body return "done", which arrives as a resolved answer.
  auto done = slow->wait();
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->resolved);
  EXPECT_EQ(done->value, Json("done"));
  EXPECT_TRUE(body_started);
  // Restores the real body so later tests in the process see it.
  replace_command_body_for_tests("install_kestrune", nullptr);
}

TEST(Registry, ThrowingBodyIsRejectedNotCrashed) {
  RecordingApp app;
  replace_command_body_for_tests("get_installer_info",
                                 [](AppHandle&, const Json&) -> CommandOutcome { throw std::runtime_error("boom"); });
  auto a = invoke_and_wait(app, "get_installer_info");
  // Restored before the expectations, so a failed check cannot leave the throwing body in place.
  replace_command_body_for_tests("get_installer_info", nullptr);
  EXPECT_FALSE(a.resolved);
  // The exception becomes a rejection carrying a string, not a crash.
  EXPECT_TRUE(a.value.is_string());
}

// The secret a command is handed (the request's key, the sign-in password),
// in either form of the request, is masked in every event it sends and in
// its answer, resolved, rejected or thrown; other commands' texts are left.
TEST(Registry, SecretsOfTheCallAreMaskedOnTheWayOut) {
  const std::string secret = "Secret-9f3a1c7e";
  // One body for every case: it emits an event with the secret in a message and inside an array,
  // then rejects with the secret in a message.
  const auto says_secret = [&](AppHandle& app, const Json&) -> CommandOutcome {
    app.emit("module-install-progress", Json{{"message", "npm said " + secret}, {"list", {secret, 1}}});
    return std::unexpected(Json{{"code", "COMMAND_FAILED"}, {"message", "key " + secret + "."}});
  };
  const Json masked_event = Json{{"message", "npm said [REDACTED]"}, {"list", {"[REDACTED]", 1}}};
  const Json masked_answer = Json{{"code", "COMMAND_FAILED"}, {"message", "key [REDACTED]."}};
  struct Case {
    const char* command;
    Json args;
    bool masked;
  } cases[] = {
      {"install_kestrune", Json{{"request", {{"apiKey", " " + secret + " "}}}}, true},
      {"install_codex", Json{{"request", {"codex", secret, "m", "M", "https://x", false}}}, true},
      {"install_hermes", Json{{"request", {{"apiKey", secret}}}}, true},
      {"login_tovrel", Json{{"request", {"li", secret}}}, true},
      {"login_tovrel", Json{{"request", {{"username", secret}, {"password", "other-password"}}}}, false},
      {"detect_environment", Json{{"request", {{"apiKey", secret}}}}, false},
  };
  for (const Case& c : cases) {
    // A fresh app per case keeps each case's events apart; the body is swapped before the app is
    // made.
    replace_command_body_for_tests(c.command, says_secret);
    RecordingApp app;
    auto a = invoke_and_wait(app, c.command, c.args);
    replace_command_body_for_tests(c.command, nullptr);
    ASSERT_EQ(app.events().size(), 1u) << c.command;
    // For masked cases the secret must be absent; for the others it must still appear, so masking
    // is tied to the call's own secret.
    EXPECT_EQ(app.events()[0].payload.dump().find(secret) == std::string::npos, c.masked) << c.command;
    EXPECT_EQ(a.value.dump().find(secret) == std::string::npos, c.masked) << c.command;
    if (c.masked) {
      EXPECT_EQ(app.events()[0].payload, masked_event) << c.command;
      EXPECT_EQ(a.value, masked_answer) << c.command;
    }
  }
  // A thrown message is prefixed with "internal error in" and the command name, and is masked too.
  replace_command_body_for_tests("install_hermes", [&](AppHandle&, const Json&) -> CommandOutcome {
    throw std::runtime_error("bad " + secret);
  });
  RecordingApp app;
  auto thrown = invoke_and_wait(app, "install_hermes", Json{{"request", {{"apiKey", secret}}}});
  replace_command_body_for_tests("install_hermes", nullptr);
  EXPECT_EQ(thrown.value, Json("internal error in install_hermes: bad [REDACTED]"));
}

// A key or password past the longest a command takes is refused before the
// command uses it, with a message saying how long it may be: the installers
// at their request check (the Codex desktop flow, which comes first, aside),
// the sign-in before it sends anything.  In a home of its own, where no
// program is found.
TEST(Registry, SecretsPastTheLongestAreRefusedAtOnce) {
  // A temporary home whose environment goes to the commands through CommandSettings, so no
  // installed program is found.
  kinst::testing::TempHome home;
  CommandSettings settings;
  settings.env = home.env();
  const Json key_refused = {{"code", "INVALID_INSTALL_REQUEST"},
                            {"message", "API Key 过长（最多 8192 个字符），请检查是否粘贴了多余的内容。"}};
  const auto install = [](const char* module, const std::string& key) {
    return Json{{"request",
                 {{"moduleId", module}, {"apiKey", key}, {"modelId", "m"}, {"modelName", "M"},
                  {"baseUrl", "https://kairn.example/v1"}, {"allowOverwrite", false}}}};
  };
  // Two lengths: one character past kLongestSecret, and 10u << 20 = 10,485,760 characters.
  for (const std::string& secret : {std::string(kLongestSecret + 1, 's'), std::string(10u << 20, 's')}) {
    struct Case {
      const char* command;
      Json args;
      Json answer;
    } cases[] = {
        {"install_kestrune", install("kestrune", secret), key_refused},
        {"install_hermes", install("hermes", secret), key_refused},
        {"install_codex", install("codex", secret), key_refused},
        {"login_tovrel", Json{{"request", {{"username", "alice"}, {"password", secret}}}},
         Json{{"code", "INVALID_INPUT"}, {"message", "Kairn 密码过长（最多 8192 个字符），请检查后重新输入。"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " " + std::to_string(secret.size()));
      RecordingApp app;
      auto answer = std::make_shared<RecordingAnswer>();
      // invoke_handler_with runs the call with the given settings, here the temporary home's
      // environment.
      ASSERT_TRUE(invoke_handler_with(app, Call{c.command, c.args, answer}, settings));
      const auto got = answer->wait();
      ASSERT_TRUE(got);
      EXPECT_FALSE(got->resolved);
      EXPECT_EQ(got->value, c.answer);
      const auto events = app.events();
      // The sign-in refuses before doing anything, so it emits no events.
      if (c.answer["code"] == "INVALID_INPUT") {
        EXPECT_TRUE(events.empty());
        continue;
      }
      // Installers report the refusal as a last progress event with status "failed" and the same
      // message as the answer.
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().payload["status"], "failed");
      EXPECT_EQ(events.back().payload["message"], c.answer["message"]);
      // install_codex may emit earlier events from its desktop flow, so only the other installers
      // must emit exactly one.
      if (c.command != std::string_view("install_codex")) {
        EXPECT_EQ(events.size(), 1u);
      }
    }
  }
}

// A secret that equals a word the product writes itself, or stands in an
// address it builds, leaves the fields the page acts on as they are; the
// texts that can carry what children and services printed, and any field
// not known to be the product's, are masked all the same.
TEST(Registry, ProductTextsAreNotMaskedByValue) {
  // Builds a progress payload; a null module leaves out moduleId, as the kestrune events here do.
  const auto progress = [](const char* module, const char* task, const char* status, const std::string& message) {
    Json p = Json::object();
    if (module != nullptr) p["moduleId"] = module;
    p["taskId"] = task;
    p["status"] = status;
    p["message"] = message;
    return p;
  };
  const auto error = [](const char* code, const std::string& message) {
    return Json{{"code", code}, {"message", message}};
  };
  const auto desktop = [](const char* status, const char* version, const char* message) {
    return Json{{"status", status},
                {"packageName", "OpenAI.Codex"},
                {"version", version},
                {"applicationUserModelId", "OpenAI.Codex_2p2nqsd0c76g0!App"},
                {"storeUri", "ms-windows-store://pdp/?productid=9PLM9XGG6VKS"},
                {"actionKind", nullptr},
                {"downloadUrl", nullptr},
                {"errorCode", "CODEX_DESKTOP_LAUNCH_FAILED"},
                {"message", message}};
  };
  // Holds "unverified" both in tool-derived texts and in product fields. Only the version text and
  // the desktop message are masked in codex_shown; configPath and compatibility keep it.
  const Json codex_result = {{"version", "codex-cli unverified"},
                             {"configPath", "/home/unverified/.codex/config.toml"},
                             {"backupPath", nullptr},
                             {"compatibility", "unverified"},
                             {"desktop", desktop("already-installed", "1.0", "unverified")}};
  Json codex_shown = codex_result;
  codex_shown["version"] = "codex-cli [REDACTED]";
  codex_shown["desktop"]["message"] = "[REDACTED]";
  Json codex_installed = codex_result;
  // With the secret equal to the desktop status word, the status keeps its text while the version
  // and message fields are masked.
  codex_installed["desktop"] = desktop("already-installed", "already-installed", "already-installed");
  Json codex_installed_shown = codex_installed;
  codex_installed_shown["desktop"] = desktop("already-installed", "[REDACTED]", "[REDACTED]");
  const std::string address = "http://127.0.0.1:18789";
  const Json kestrune_result = {{"version", "2026.7.1-2"}, {"address", address}, {"port", 18789},
                                {"dashboardUrl", address + "/#token=127.0.0.1-x"},
                                {"backupPath", "/home/127.0.0.1/.kestrune/kestrune.json.bak-1"}};
  Json kestrune_shown = kestrune_result;
  kestrune_shown["dashboardUrl"] = address + "/#token=[REDACTED]-x";

  struct Case {
    const char* name;
    const char* command;
    std::string secret;
    const char* event;
    Json sent;
    Json shown;
    CommandOutcome outcome;
    Json answer;  // as the page sees it
  } cases[] = {
      {"hermes_stage_task_id", "install_hermes", "stage-venv", "module-install-progress",
       progress("hermes", "stage-venv", "failed", "uv said stage-venv"),
       progress("hermes", "stage-venv", "failed", "uv said [REDACTED]"),
       std::unexpected(error("COMMAND_FAILED", "stage-venv failed")), error("COMMAND_FAILED", "[REDACTED] failed")},
      {"kestrune_address", "install_kestrune", "127.0.0.1", "kestrune-install-progress",
       progress(nullptr, "health", "success", "127.0.0.1 answers"),
       progress(nullptr, "health", "success", "[REDACTED] answers"), kestrune_result, kestrune_shown},
      {"kestrune_task_id", "install_kestrune", "prerequisites", "kestrune-install-progress",
       progress(nullptr, "prerequisites", "running", "prerequisites"),
       progress(nullptr, "prerequisites", "running", "[REDACTED]"), std::unexpected(error("NODE_VERSION_TOO_OLD", "x")),
       error("NODE_VERSION_TOO_OLD", "x")},
      {"codex_compatibility", "install_codex", "unverified", "module-install-progress",
       progress("codex", "compatibility", "success", "unverified"),
       progress("codex", "compatibility", "success", "[REDACTED]"), codex_result, codex_shown},
      {"codex_desktop_status", "install_codex", "already-installed", "module-install-progress",
       progress("codex", "desktop-detect", "success", "x"), progress("codex", "desktop-detect", "success", "x"),
       codex_installed, codex_installed_shown},
      {"codex_error_code", "install_codex", "VERSION_CONFLICT", "module-install-progress",
       progress("codex", "install", "failed", "VERSION_CONFLICT"), progress("codex", "install", "failed", "[REDACTED]"),
       std::unexpected(Json{{"code", "VERSION_CONFLICT"}, {"message", "m"}, {"currentVersion", "VERSION_CONFLICT"}}),
       Json{{"code", "VERSION_CONFLICT"}, {"message", "m"}, {"currentVersion", "[REDACTED]"}}},
      // A field added later is masked until it is known to be the product's.
      {"unknown_field", "install_hermes", "prerequisites", "module-install-progress",
       Json{{"taskId", "prerequisites"}, {"detail", "prerequisites"}},
       Json{{"taskId", "prerequisites"}, {"detail", "[REDACTED]"}},
       Json{{"configPath", "prerequisites"}, {"note", "prerequisites"}},
       Json{{"configPath", "prerequisites"}, {"note", "[REDACTED]"}}},
      {"sign_in_code", "login_tovrel", "AUTH_INVALID", "x", Json{{"code", "AUTH_INVALID"}}, Json{{"code", "[REDACTED]"}},
       std::unexpected(error("AUTH_INVALID", "AUTH_INVALID")), error("AUTH_INVALID", "[REDACTED]")},
      // An account's texts are the service's; only an error's code is the product's.
      {"sign_in_account", "login_tovrel", "AUTH_INVALID", "x", Json::array({"AUTH_INVALID"}),
       Json::array({"[REDACTED]"}), Json{{"accountName", "AUTH_INVALID"}, {"code", "AUTH_INVALID"}},
       Json{{"accountName", "[REDACTED]"}, {"code", "[REDACTED]"}}},
  };
  // Per case, the body emits the given event and returns the given outcome. Codes and task ids
  // survive; messages, currentVersion, unknown fields and everything in sign-in account data are
  // masked.
  for (const Case& c : cases) {
    replace_command_body_for_tests(c.command, [&](AppHandle& app, const Json&) -> CommandOutcome {
      app.emit(c.event, c.sent);
      return c.outcome;
    });
    RecordingApp app;
    // The secret's place in the array form, for the request and the sign-in.
    auto a = invoke_and_wait(app, c.command, Json{{"request", {"x", c.secret}}});
    replace_command_body_for_tests(c.command, nullptr);
    ASSERT_EQ(app.events().size(), 1u) << c.name;
    EXPECT_EQ(app.events()[0].payload, c.shown) << c.name;
    // A value outcome must arrive resolved, and an unexpected outcome rejected.
    EXPECT_EQ(a.resolved, c.outcome.has_value()) << c.name;
    EXPECT_EQ(a.value, c.answer) << c.name;
  }
}

}  // namespace
