// Codex Desktop against stand-ins in a temporary home: PowerShell answers the
// AppX probe, winget plays the Store installation and Explorer the launch,
// each placed where the tool locator looks.  The flows run in-process with
// the real runner (short limits where a stand-in hangs) and, for the three
// commands, through the headless host as the page would reach them.
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "commands/codex_desktop.h"
#include "installer/codex_desktop/detection.h"
#include "installer/codex_desktop/launch.h"
#include "installer/codex_desktop/install.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "support/recorded_runs.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::codex_desktop {
namespace {

namespace fs = std::filesystem;
using kinst::testing::RecordingApp;
using kinst::testing::TempHome;
using namespace std::chrono_literals;

// Default launch id in every probe answer, and the id the launch tests expect after the
// "shell:AppsFolder\\" prefix in Explorer's single argument.
constexpr std::string_view kId = "OpenAI.Codex_2p2nqsd0c76g0!App";

// One JSON object on one line, as the scripted PowerShell prints it for a found package; passing
// null or an id containing shell characters builds the "no launch id" and "refused launch id"
// cases.
std::string probe_answer(const Json& id = Json(kId)) {
  return Json{{"packageName", "OpenAI.Codex"}, {"version", "26.115.1.0"}, {"applicationUserModelId", id},
              {"executable", "app\\Codex.exe"}}
      .dump();
}

// The stand-in's "stdoutHex" form of raw bytes.
std::string hex(std::string_view bytes) {
  // Lowercase digits indexed by nibble value; the byte must be taken as unsigned char below, or
  // bytes above 0x7F would shift as negative values.
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes its high nibble, its low nibble and a space, e.g. byte 0xEF gives "ef " and
  // the three-byte UTF-8 mark gives "ef bb bf ".
  for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15], ' '};
  return out;
}

// UTF-16LE with its mark, as a console set to Unicode would write it.
std::string utf16le(std::string_view ascii) {
  // The two-byte little-endian mark comes first; each character is then followed by a zero byte,
  // e.g. "ab" becomes FF FE 'a' 00 'b' 00, which is right only for ASCII input.
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Temporary home with scripted PowerShell, winget and Explorer; `tools` keeps every tool's rule so
// that setting one tool's rule never drops another's, and `runs` notes what the flow asked the
// runner to start.
struct World {
  TempHome home;
  Json tools = Json::object();
  // Initialized from `home`, so it must stay declared after `home`: members are built in
  // declaration order.
  fs::path probed_once = home.root() / "probed-once";
  testing::RunRecorder runs;

  World() {
    home.place_standin(home.bin(), "powershell.exe");
    // winget's folder is left off the PATH built below, so the tests that expect winget to run
    // rely on it being found in this folder.
    home.place_standin(home.local_app_data() / "Microsoft" / "WindowsApps", "winget.exe");
    // Explorer lives in the Windows folder, which PATH names.
    home.place_standin(home.system_root(), "explorer.exe");
    const std::vector<std::string> path = {path_to_utf8(home.bin()), path_to_utf8(home.system_root())};
    // The join result is dereferenced unchecked; the two folders are the only PATH entries, so the
    // test process's own tools are not reached.
    home.env().set("PATH", *join_path_list(path, kNativePathListStyle));
  }
  // Rules are keyed by the tool's stem ("powershell", not "powershell.exe"); the whole scenario is
  // rewritten on each call, so the last rule set for a tool wins.
  void rule(const std::string& tool, Json r) {
    tools[tool] = std::move(r);
    home.set_scenario(Json{{"tools", tools}});
  }
  // The first probe finds nothing; every later one finds `answer`.
  void installed_after_first_probe(const std::string& answer = probe_answer()) {
    // Two rules in order: the first prints `answer` only once the marker file exists, the second
    // creates the marker with empty content; the first probe therefore prints nothing and leaves
    // the marker for all later ones, including later host runs in the same World.
    rule("powershell", Json::array({Json{{"whenExists", path_to_utf8(probed_once)}, {"stdout", answer}},
                                    Json{{"files", {{path_to_utf8(probed_once), ""}}}}}));
  }
  // The real runner and locator over the temporary home, the runs noted.
  InstallContext context(EventSink& events) {
    // The real runner and tool locator, driven by the temporary home's environment rather than the
    // test process's.
    InstallContext ctx = make_install_context(events, home.env(), {}, {});
    // Attached before the context is handed out, so every run the flow requests is noted, even one
    // that never starts.
    runs.attach(ctx);
    return ctx;
  }
  // The arguments of each run of one tool that the flow asked for.
  std::vector<Json> runs_of(std::string_view tool) const {
    std::vector<Json> out;
    // What the flow asked for, whether or not the program got far enough to note its own call.
    for (const testing::RecordedRun& run : runs.runs_of(tool)) out.push_back(run.args);
    return out;
  }
  // What the scripted tool itself noted once it ran; a tool ended by a limit or a file that is no
  // program may leave nothing here, unlike in runs_of.
  std::vector<Json> calls_of(std::string_view tool) const {
    std::vector<Json> out;
    for (const Json& call : home.calls()) {
      // Matching on the stem lets a full path to "winget.exe" match the name "winget".
      if (fs::path(call["tool"].get<std::string>()).stem() == fs::path(tool)) out.push_back(call["args"]);
    }
    return out;
  }
};

using Event = std::tuple<std::string, std::string, std::string>;

// Turns the recorded events into ordered (task, status, message) triples, so whole sequences
// compare at once.
std::vector<Event> progress(const RecordingApp& app) {
  std::vector<Event> out;
  for (const auto& e : app.events()) {
    // EXPECT rather than ASSERT: a wrong event fails the test but the rest are still collected and
    // compared.
    EXPECT_EQ(e.name, "module-install-progress");
    EXPECT_EQ(e.payload["moduleId"], "codex");
    out.emplace_back(e.payload["taskId"], e.payload["status"], e.payload["message"]);
  }
  return out;
}

// The expected result records, written out key by key.
Json result(std::string_view status, bool named, Json id, Json error_code, Json message, Json store = nullptr) {
  // All nine keys are always present, nulls included, so an expected record equals to_json's
  // output exactly; `named` fills package name and version with the values probe_answer reports.
  return Json{{"status", status},
              {"packageName", named ? Json("OpenAI.Codex") : Json(nullptr)},
              {"version", named ? Json("26.115.1.0") : Json(nullptr)},
              {"applicationUserModelId", id},
              {"storeUri", store},
              {"actionKind", nullptr},
              {"downloadUrl", nullptr},
              {"errorCode", error_code},
              {"message", message}};
}
// A package found with its launch id and no error, under the given status ("already-installed" or
// "installed").
Json found(std::string_view status) { return result(status, true, Json(kId), nullptr, nullptr); }
// Installed but with no usable launch id, e.g. null or "OpenAI.Codex_x!App&calc": still a failure,
// with the launch-failed code.
Json not_launchable(Json id) {
  return result("failed", true, id, "CODEX_DESKTOP_LAUNCH_FAILED", "Codex 桌面端已安装，但未找到有效的启动入口。");
}
// No package and no launch id, but the store page link is set so the user can finish by hand.
Json store_action(std::string_view code, std::string_view message) {
  return result("needs-user-action", false, nullptr, code, message, "ms-windows-store://pdp/?productid=9PLM9XGG6VKS");
}
// Neither package data nor a store link.
Json failed(std::string_view code, std::string_view message) { return result("failed", false, nullptr, code, message); }

TEST(CodexDesktopProbe, EveryOutcomeWithItsCodeAndMessage) {
  const std::string bom = "\xEF\xBB\xBF";
  // Valid JSON carrying a 20000-character extra field; the case below expects it to be reported as
  // no package found.
  const std::string padded = R"({"packageName":"OpenAI.Codex","version":"1","pad":")" + std::string(20000, 'a') + R"("})";
  // An `error` means the probe must fail with that code and message; otherwise `installed` says
  // whether a package is expected in the answer.
  struct Case {
    const char* name;
    Json rule;  // null: no PowerShell anywhere; a string: a file that is no program
    std::optional<std::pair<std::string, std::string>> error;
    bool installed = false;
  } cases[] = {
      {"missing", nullptr, {{"TOOL_MISSING", "Required system tool not found."}}},
      {"not_a_program", "not a program", {{"COMMAND_START_FAILED", "系统命令无法启动。"}}},
      {"slow", Json{{"sleepMs", 60000}}, {{"COMMAND_FAILED", "系统命令执行超时。"}}},
      {"script_error", Json{{"stdout", probe_answer()}, {"exit", 1}}, {{"COMMAND_FAILED", "Codex 桌面端 AppX 检测失败。"}}},
      {"nothing_printed", Json::object(), std::nullopt},
      {"blanks", Json{{"stdout", " \r\n\t"}}, std::nullopt},
      {"marks", Json{{"stdoutHex", hex(bom + bom + "\r\n ")}}, std::nullopt},
      {"installed", Json{{"stdout", probe_answer() + "\r\n"}}, std::nullopt, true},
      {"installed_after_mark", Json{{"stdoutHex", hex(bom + probe_answer())}}, std::nullopt, true},
      {"several_packages", Json{{"stdout", probe_answer() + "\r\n" + probe_answer() + "\r\n"}},
       {{"CODEX_DESKTOP_PACKAGE_NOT_FOUND", "未找到 Codex 桌面端应用包。"}}},
      {"broken", Json{{"stdout", "Get-AppxPackage : The term is not recognized"}},
       {{"CODEX_DESKTOP_PACKAGE_NOT_FOUND", "未找到 Codex 桌面端应用包。"}}},
      {"huge", Json{{"stdout", padded}}, {{"CODEX_DESKTOP_PACKAGE_NOT_FOUND", "未找到 Codex 桌面端应用包。"}}},
      {"utf16", Json{{"stdoutHex", hex(utf16le(probe_answer()))}},
       {{"CODEX_DESKTOP_PACKAGE_NOT_FOUND", "未找到 Codex 桌面端应用包。"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh World per case, so scripted rules, files and noted calls never leak from one case
    // into the next.
    World w;
    if (c.rule.is_null()) {
      // With no PowerShell on PATH the locator finds nothing, which gives TOOL_MISSING before
      // anything is run.
      fs::remove(w.home.bin() / "powershell.exe");
    } else if (c.rule.is_string()) {
      fs::remove(w.home.bin() / "powershell.exe");
      // A text file under the program's name is found but cannot be started, which gives
      // COMMAND_START_FAILED.
      std::ofstream(w.home.bin() / "powershell.exe") << c.rule.get<std::string>();
    } else {
      w.rule("powershell", c.rule);
    }
    DesktopLimits limits;
    // Only the sleeping case gets a short limit: its 60 s sleep is ended after 2 s and reported as
    // a timeout; contains is false for null and string rules.
    if (c.rule.contains("sleepMs")) limits.probe = 2s;
    RecordingApp app;
    const PackageProbe got = probe_package(w.context(app), limits);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, c.error->first);
      EXPECT_EQ(got.error().message, c.error->second);
      // A probe error never carries version fields.
      EXPECT_FALSE(got.error().currentVersion || got.error().targetVersion);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      // The outer result says the probe worked; the inner optional says whether a package was
      // found.
      ASSERT_EQ(got->has_value(), c.installed);
      if (c.installed) {
        EXPECT_EQ(**got, (CodexDesktopInstallation{"OpenAI.Codex", "26.115.1.0", std::string(kId), "app\\Codex.exe"}));
      }
    }
    // Only object rules start the scripted tool, so only they have a run and a call to compare.
    if (c.rule.is_object()) {
      // One probe, with the script as it is built; it crosses the process
      // boundary unchanged.  The slow one was ended at its limit, perhaps
      // before it noted its call.
      const std::vector<Json> probe = {Json(appx_probe_arguments())};
      EXPECT_EQ(w.runs_of("powershell"), probe);
      const auto calls = w.calls_of("powershell");
      // The sleeping tool may be ended before it notes its call, so its calls are compared only
      // when one was noted.
      if (!c.rule.contains("sleepMs") || !calls.empty()) {
        EXPECT_EQ(calls, probe);
      }
    }
  }
}

// Cases where the first probe alone decides the result, so the install flow never reaches winget.
TEST(CodexDesktopInstall, EndsAtTheFirstDetection) {
  const std::vector<Event> found_events = {{"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
                                           {"desktop-detect", "success", "Codex 桌面端已安装并可以启动。"}};
  const std::vector<Event> failed_events = {{"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
                                            {"desktop-detect", "failed", "Codex 桌面端安装失败。"}};
  struct Case {
    const char* name;
    Json probe;
    Json expected;
    std::vector<Event> events;
  } cases[] = {
      {"already_installed", Json{{"stdout", probe_answer()}}, found("already-installed"), found_events},
      {"no_launch_id", Json{{"stdout", probe_answer(nullptr)}}, not_launchable(nullptr), failed_events},
      {"refused_launch_id", Json{{"stdout", probe_answer("OpenAI.Codex_x!App&calc")}},
       not_launchable("OpenAI.Codex_x!App&calc"), failed_events},
      {"probe_fails", Json{{"exit", 1}}, failed("CODEX_DESKTOP_INSTALL_FAILED", "Codex 桌面端包检测失败。"),
       {{"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
        {"desktop-detect", "failed", "Codex 桌面端包检测失败。"}}},
  };
  // Case "no_launch_id" shows the order: a found package without a usable id fails rather than
  // counting as installed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.rule("powershell", c.probe);
    RecordingApp app;
    // Comparing to_json output checks every key, including the null ones.
    EXPECT_EQ(to_json(install(w.context(app))), c.expected);
    EXPECT_EQ(progress(app), c.events);
    EXPECT_TRUE(w.calls_of("winget").empty()) << "winget is not run";
  }
}

TEST(CodexDesktopInstall, WithoutWingetTheStoreIsLeftToTheUser) {
  World w;
  // winget is removed while a later probe would find the package, so the result shows the flow
  // stops before a second detection when winget is missing.
  fs::remove(w.home.local_app_data() / "Microsoft" / "WindowsApps" / "winget.exe");
  w.installed_after_first_probe();
  RecordingApp app;
  EXPECT_EQ(to_json(install(w.context(app))),
            store_action("CODEX_DESKTOP_WINGET_MISSING", "未检测到 Windows 包管理器，请打开 Microsoft Store 完成安装。"));
  EXPECT_EQ(progress(app), (std::vector<Event>{
                               {"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
                               {"desktop-detect", "success", "Codex 桌面端尚未安装，需要通过 Microsoft Store 安装。"},
                               {"desktop-store", "warning", "Codex 桌面端需要在 Microsoft Store 中继续处理。"},
                           }));
  // Exactly one probe: the marker rule's second answer is never read.
  EXPECT_EQ(w.calls_of("powershell").size(), 1u) << "no second detection";
}

// After winget, a second probe decides: a found package wins over any winget exit code, timeout or
// marker, as the *_installed_anyway cases show.
TEST(CodexDesktopInstall, StoreOutcomeIsClassifiedAfterTheSecondDetection) {
  const Event store_warning{"desktop-store", "warning", "需要你在 Microsoft Store 中完成安装步骤。"};
  const Event store_success{"desktop-store", "success", "Microsoft Store 安装命令已完成。"};
  const Event store_failed{"desktop-store", "failed", "Microsoft Store 安装命令失败。"};
  const Event not_run{"desktop-store", "warning", "无法自动启动 Microsoft Store 安装命令，请点击“打开 Microsoft Store”继续。"};
  const Json unavailable = store_action("CODEX_DESKTOP_STORE_UNAVAILABLE",
                                        "Microsoft Store 安装源当前不可用，请打开 Microsoft Store 完成安装。");
  const Json user_action =
      store_action("CODEX_DESKTOP_USER_ACTION_REQUIRED", "需要你在 Microsoft Store 中确认并完成 Codex 桌面端安装。");
  // `installs` decides what the second probe finds; `store_event` is the progress step expected
  // right after winget.
  struct Case {
    const char* name;
    Json winget;  // a string: a file that is no program
    bool installs;
    Event store_event;
    Json expected;
  } cases[] = {
      {"exit_0_installed", Json{{"stdout", "Successfully installed"}}, true, store_success, found("installed")},
      {"exit_0_still_missing", Json::object(), false, store_success,
       failed("CODEX_DESKTOP_INSTALL_FAILED", "Microsoft Store 安装后仍未检测到 Codex 桌面端。")},
      {"exit_1", Json{{"exit", 1}}, false, store_failed,
       failed("CODEX_DESKTOP_INSTALL_FAILED", "Microsoft Store 安装 Codex 桌面端失败。")},
      {"exit_1_installed_anyway", Json{{"exit", 1}}, true, store_failed, found("installed")},
      {"hang", Json{{"sleepMs", 60000}}, false, not_run,
       store_action("CODEX_DESKTOP_USER_ACTION_REQUIRED",
                    "自动安装命令不可用，请打开 Microsoft Store 完成 Codex 桌面端安装。")},
      {"hang_installed_anyway", Json{{"sleepMs", 60000}}, true, not_run, found("installed")},
      {"not_startable", "not a program", false, not_run,
       store_action("CODEX_DESKTOP_USER_ACTION_REQUIRED",
                    "自动安装命令不可用，请打开 Microsoft Store 完成 Codex 桌面端安装。")},
      // Markers in any letter case, with text around them, on either stream.
      {"failed_when_opening_source", Json{{"stderr", "Error: Failed When Opening Source(s); try again"}, {"exit", 1}},
       false, store_warning, unavailable},
      {"msstore_not_found", Json{{"stdout", "A source named 'msstore' was NOT found."}, {"exit", 1}}, false,
       store_warning, unavailable},
      {"no_source_matching", Json{{"stdout", "No source found matching input criteria"}, {"exit", 1}}, false,
       store_warning, unavailable},
      {"msstore_unavailable", Json{{"stdout", "MSSTORE source is unavailable"}}, false, store_warning, unavailable},
      {"error_code", Json{{"stdout", "Installer failed with exit code: 0x8A15005E"}, {"exit", 1}}, false,
       store_warning, unavailable},
      {"user_interaction", Json{{"stdout", "This package Requires User Interaction"}, {"exit", 1}}, false,
       store_warning, user_action},
      {"user_action", Json{{"stderr", "User action is required."}}, false, store_warning, user_action},
      {"open_store", Json{{"stdout", "Please open the Microsoft Store."}, {"exit", 1}}, false, store_warning,
       user_action},
      {"store_to_continue", Json{{"stdout", "Use the Microsoft Store to continue"}, {"exit", 1}}, false,
       store_warning, user_action},
      {"store_link", Json{{"stdout", "ms-windows-store://pdp/?productid=9PLM9XGG6VKS"}, {"exit", 1}}, false,
       store_warning, user_action},
      {"both_markers", Json{{"stdout", "requires user interaction"}, {"stderr", "0x8a15005e"}, {"exit", 1}}, false,
       store_warning, unavailable},
      {"marker_installed_anyway", Json{{"stdout", "failed when opening source"}, {"exit", 1}}, true, store_warning,
       found("installed")},
      // Output in another code page: no marker is read, the exit code decides.
      {"utf16_output", Json{{"stdoutHex", hex(utf16le("failed when opening source"))}, {"exit", 1}}, false,
       store_failed, failed("CODEX_DESKTOP_INSTALL_FAILED", "Microsoft Store 安装 Codex 桌面端失败。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const fs::path winget = w.home.local_app_data() / "Microsoft" / "WindowsApps" / "winget.exe";
    // A string rule replaces winget with a text file that cannot be started, as in
    // "not_startable".
    if (c.winget.is_string()) {
      fs::remove(winget);
      std::ofstream(winget) << c.winget.get<std::string>();
    } else {
      w.rule("winget", c.winget);
    }
    if (c.installs) {
      // Otherwise PowerShell prints nothing on every probe, so both detections find no package.
      w.installed_after_first_probe();
    } else {
      w.rule("powershell", Json::object());
    }
    DesktopLimits limits;
    // A hanging winget is ended after 2 s instead of its 60 s sleep.
    if (c.winget.contains("sleepMs")) limits.winget = 2s;
    RecordingApp app;
    const Json got = to_json(install(w.context(app), limits));
    EXPECT_EQ(got, c.expected);
    const auto status = c.expected["status"].get<std::string>();
    // The closing event follows the expected status, e.g. "hang" expects needs-user-action and so
    // a verify warning, while "exit_1" expects failed.
    const Event closing = status == "installed"           ? Event{"desktop-verify", "success", "Codex 桌面端已安装并可以启动。"}
                          : status == "needs-user-action" ? Event{"desktop-verify", "warning", "Codex 桌面端需要在 Microsoft Store 中继续处理。"}
                                                          : Event{"desktop-verify", "failed", "Codex 桌面端安装失败。"};
    // Six events in a fixed order: detect, store and verify, each running then its outcome.
    EXPECT_EQ(progress(app), (std::vector<Event>{
                                 {"desktop-detect", "running", "正在检测 Codex 桌面端 AppX 包。"},
                                 {"desktop-detect", "success", "Codex 桌面端尚未安装，需要通过 Microsoft Store 安装。"},
                                 {"desktop-store", "running", "正在从 Microsoft Store 安装 Codex 桌面端。"},
                                 c.store_event,
                                 {"desktop-verify", "running", "正在验证 Codex 桌面端 AppX 包和启动注册。"},
                                 closing,
                             }));
    // winget ran once (a hanging one was ended at its limit, perhaps
    // before it noted its call).
    const std::vector<Json> store_install = {Json::array({"install", "--id", "9PLM9XGG6VKS", "--source", "msstore",
                                                          "--accept-package-agreements", "--accept-source-agreements"})};
    // The runner is asked for the store install exactly once in every case, even when the file
    // cannot be started.
    EXPECT_EQ(w.runs_of("winget"), store_install);
    const auto calls = w.calls_of("winget");
    // A file that is no program never notes a call, and a hanging one may be ended before it does.
    if (!c.winget.is_string() && (!c.winget.contains("sleepMs") || !calls.empty())) {
      EXPECT_EQ(calls, store_install);
    }
    // Every case probes twice: once before winget and once to verify.
    EXPECT_EQ(w.calls_of("powershell").size(), 2u);
  }
}

// The verify step's failure message is the second probe's error message after a fixed prefix.
TEST(CodexDesktopInstall, FailedVerificationNamesTheProbeError) {
  struct Case {
    Json second_probe;
    const char* message;
  } cases[] = {
      {Json{{"stdout", "{\"packageName\":\"OpenAI.Codex\"}"}}, "Codex 桌面端验证失败：未找到 Codex 桌面端应用包。"},
      {Json{{"exit", 1}}, "Codex 桌面端验证失败：Codex 桌面端 AppX 检测失败。"},
  };
  for (const Case& c : cases) {
    World w;
    Json second = c.second_probe;
    // The chosen answer applies only once the marker exists, so the first probe still finds
    // nothing and the flow goes through winget to this second probe.
    second["whenExists"] = path_to_utf8(w.probed_once);
    w.rule("powershell", Json::array({second, Json{{"files", {{path_to_utf8(w.probed_once), ""}}}}}));
    // A token in winget's output must never reach the page.
    w.rule("winget", Json{{"stdout", "Authorization: Bearer sk-secret-0123"}});
    RecordingApp app;
    const Json got = to_json(install(w.context(app)));
    // The first case's package lacks a version and launch id and is reported as not found; the
    // second's exit 1 is reported as a failed detection.
    EXPECT_EQ(got, failed("CODEX_DESKTOP_INSTALL_FAILED", c.message));
    const auto events = progress(app);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.back(), (Event{"desktop-verify", "failed", "Codex 桌面端安装失败。"}));
    for (const auto& e : app.events()) EXPECT_EQ(e.payload.dump().find("sk-secret"), std::string::npos);
    EXPECT_EQ(got.dump().find("sk-secret"), std::string::npos);
  }
}

TEST(CodexDesktopLaunch, ExplorerGetsTheAppsFolderTarget) {
  World w;
  w.rule("powershell", Json{{"stdout", probe_answer()}});
  RecordingApp app;
  EXPECT_TRUE(launch(w.context(app)));
  // The launch target is the apps-folder prefix joined to the probed id, passed as Explorer's only
  // argument.
  EXPECT_EQ(w.calls_of("explorer"), (std::vector<Json>{Json::array({"shell:AppsFolder\\" + std::string(kId)})}));
  EXPECT_EQ(progress(app), (std::vector<Event>{{"desktop-launch", "running", "正在启动已检测到的 Codex 桌面端。"},
                                               {"desktop-launch", "success", "已发起 Codex 桌面端启动。"}}));
}

// Every failure, whether in the probe, the id check, locating Explorer or Explorer's exit code,
// gives the same launch_error() and the same two events.
TEST(CodexDesktopLaunch, EveryFailureIsTheOneLaunchError) {
  struct Case {
    const char* name;
    Json probe;
    Json explorer;  // null: no Explorer
    bool explorer_runs;
  } cases[] = {
      {"not_installed", Json::object(), Json::object(), false},
      {"probe_fails", Json{{"exit", 1}}, Json::object(), false},
      {"no_launch_id", Json{{"stdout", probe_answer(nullptr)}}, Json::object(), false},
      {"refused_launch_id", Json{{"stdout", probe_answer("OpenAI.Codex_x!App\" & calc")}}, Json::object(), false},
      {"no_explorer", Json{{"stdout", probe_answer()}}, nullptr, false},
      // Explorer often ends with 1 even when the application opened; it still
      // counts as a failure.
      {"explorer_exit_1", Json{{"stdout", probe_answer()}}, Json{{"exit", 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.rule("powershell", c.probe);
    if (c.explorer.is_null()) {
      // Without Explorer the probe still runs but nothing is launched.
      fs::remove(w.home.system_root() / "explorer.exe");
    } else {
      w.rule("explorer", c.explorer);
    }
    RecordingApp app;
    auto launched = launch(w.context(app));
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), launch_error());
    EXPECT_EQ(progress(app), (std::vector<Event>{{"desktop-launch", "running", "正在启动已检测到的 Codex 桌面端。"},
                                                 {"desktop-launch", "failed", "无法启动 Codex 桌面端。"}}));
    // Explorer is started only when the probe gave a usable id and Explorer was found.
    EXPECT_EQ(w.calls_of("explorer").size(), c.explorer_runs ? 1u : 0u);
  }
}

// The command bodies in process: the tools are found through the settings'
// environment, not the test program's own.
TEST(CodexDesktopCommands, BodiesRunOnTheSettingsEnvironment) {
  World w;
  w.installed_after_first_probe();
  w.rule("winget", Json{{"stdout", "Successfully installed\n"}});
  CommandSettings settings;
  // The tools are reached through this environment, the temporary home's, not through the test
  // process's.
  settings.env = w.home.env();
  RecordingApp app;
  auto installed = install_codex_desktop(app, Json::object(), settings);
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, found("installed"));
  // The marker left by the install's first probe makes this probe find the package.
  auto detected = detect_codex_desktop(app, Json::object(), settings);
  ASSERT_TRUE(detected) << detected.error().dump();
  EXPECT_EQ((*detected)["version"], "26.115.1.0");
  // Launch probes again and then starts Explorer, once.
  auto launched = launch_codex_desktop(app, Json::object(), settings);
  ASSERT_TRUE(launched) << launched.error().dump();
  EXPECT_EQ(w.calls_of("explorer").size(), 1u);
}

// The three commands as the page calls them: through the headless host, whose
// environment is the temporary home.
struct HostRun {
  std::vector<Json> events;
  // Set to {"runner": message} when the host could not be run, so the comparison fails and shows
  // why.
  Json answer;  // {"resolve": ...} or {"reject": ...}
};

HostRun headless(World& w, const std::string& name) {
  HostRun run;
  // The host binary gets the command name as its only argument, a 120 s limit and the temporary
  // home's environment.
  auto out = run_command(KINST_HEADLESS_PATH, {name}, 120s, w.home.env());
  if (!out) {
    run.answer = Json{{"runner", out.error().message}};
    return run;
  }
  // The host writes one JSON value per line: lines with an "event" key are progress events; any
  // other line that parses becomes the answer, the last one winning.
  std::string_view text = out->stdout_text;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which is
    // skipped below.
    Json line = Json::parse(text.substr(0, end), nullptr, false);
    if (line.contains("event")) {
      EXPECT_EQ(line["event"], "module-install-progress");
      run.events.push_back(line["payload"]);
    } else if (!line.is_discarded()) {
      run.answer = line;
    }
    // A last line without a newline ends the loop here; a trailing newline leaves empty text,
    // which ends it too.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return run;
}

// Through the host, progress messages come in English, unlike the in-process flows.
TEST(CodexDesktopCommands, DetectThroughTheHeadlessHost) {
  World w;
  w.rule("powershell", Json{{"stdout", probe_answer()}});
  HostRun installed = headless(w, "detect_codex_desktop");
  EXPECT_EQ(installed.answer, (Json{{"resolve",
                                     {{"packageName", "OpenAI.Codex"},
                                      {"version", "26.115.1.0"},
                                      {"applicationUserModelId", kId},
                                      {"executable", "app\\Codex.exe"}}}}));
  EXPECT_EQ(installed.events,
            (std::vector<Json>{
                {{"moduleId", "codex"}, {"taskId", "desktop-detect"}, {"status", "running"},
                 {"message", "Detecting the Codex desktop AppX package."}},
                {{"moduleId", "codex"}, {"taskId", "desktop-detect"}, {"status", "success"},
                 {"message", "Codex desktop AppX package was detected."}},
            }));

  // An empty rule means PowerShell prints nothing: the answer resolves to null rather than
  // rejecting.
  w.rule("powershell", Json::object());
  HostRun missing = headless(w, "detect_codex_desktop");
  EXPECT_EQ(missing.answer, (Json{{"resolve", nullptr}}));
  ASSERT_EQ(missing.events.size(), 2u);
  EXPECT_EQ(missing.events[1]["message"], "Codex desktop AppX package is not installed.");

  // A duplicated "version" key is refused, with the same code and message as a package not found.
  w.rule("powershell", Json{{"stdout", R"({"packageName":"OpenAI.Codex","version":"1","version":"2"})"}});
  HostRun refused = headless(w, "detect_codex_desktop");
  EXPECT_EQ(refused.answer, (Json{{"reject",
                                   {{"code", "CODEX_DESKTOP_PACKAGE_NOT_FOUND"},
                                    {"message", "未找到 Codex 桌面端应用包。"}}}}));

  // A missing tool still rejects, and the detect task is closed as failed.
  fs::remove(w.home.bin() / "powershell.exe");
  HostRun no_powershell = headless(w, "detect_codex_desktop");
  EXPECT_EQ(no_powershell.answer,
            (Json{{"reject", {{"code", "TOOL_MISSING"}, {"message", "Required system tool not found."}}}}));
  ASSERT_EQ(no_powershell.events.size(), 2u);
  EXPECT_EQ(no_powershell.events[1]["status"], "failed");
  EXPECT_EQ(no_powershell.events[1]["message"], "Codex desktop AppX detection failed.");
}

TEST(CodexDesktopCommands, InstallAndLaunchThroughTheHeadlessHost) {
  World w;
  w.installed_after_first_probe();
  w.rule("winget", Json{{"stdout", "Successfully installed\n"}});
  HostRun install = headless(w, "install_codex_desktop");
  // Six events as in process; index 3 is the store step's outcome, here a success.
  EXPECT_EQ(install.answer, (Json{{"resolve", found("installed")}}));
  ASSERT_EQ(install.events.size(), 6u);
  EXPECT_EQ(install.events[3]["taskId"], "desktop-store");
  EXPECT_EQ(install.events[3]["status"], "success");

  // The marker persists across host runs, so this launch's probe finds the package and Explorer is
  // started.
  HostRun launch = headless(w, "launch_codex_desktop");
  EXPECT_EQ(launch.answer, (Json{{"resolve", nullptr}}));
  EXPECT_EQ(launch.events.size(), 2u);
  EXPECT_EQ(w.calls_of("explorer"), (std::vector<Json>{Json::array({"shell:AppsFolder\\" + std::string(kId)})}));

  // A failure of the flow is still an answer, never a rejection.
  fs::remove(w.home.local_app_data() / "Microsoft" / "WindowsApps" / "winget.exe");
  w.rule("powershell", Json::object());
  HostRun store = headless(w, "install_codex_desktop");
  EXPECT_EQ(store.answer, (Json{{"resolve", store_action("CODEX_DESKTOP_WINGET_MISSING",
                                                         "未检测到 Windows 包管理器，请打开 Microsoft Store 完成安装。")}}));

  // Explorer exiting with 1 fails the launch, and launch rejects instead of resolving.
  w.rule("explorer", Json{{"exit", 1}});
  w.rule("powershell", Json{{"stdout", probe_answer()}});
  HostRun refused = headless(w, "launch_codex_desktop");
  EXPECT_EQ(refused.answer,
            (Json{{"reject", {{"code", "CODEX_DESKTOP_LAUNCH_FAILED"}, {"message", "无法启动 Codex 桌面端。"}}}}));
}

}  // namespace
}  // namespace kinst::codex_desktop
