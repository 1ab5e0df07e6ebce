// Opening Hermes in a console: the bytes of open-hermes.cmd, the command
// through the headless host with a stand-in console program (COMSPEC), and
// the failures before and at the console's start.
#include <gtest/gtest.h>

#include <thread>

#include "installer/hermes/launcher.h"
#include "process/runner.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

fs::path place_hermes(const TempHome& home) {
  const fs::path hermes = home.local_app_data() / "hermes" / "hermes-agent" / "venv" / "Scripts" / "hermes.exe";
  testing::write_file(hermes);
  return hermes;
}

TEST(HermesLauncher, ScriptBytes) {
  // "%" comes out of both of cmd.exe's expansions (the batch line and
  // `call`) as itself, so neither "100%" nor "%TEMP%" can become anything else.
  EXPECT_EQ(open_hermes_script(path_from_utf8("C:/Users/李 雷/100% 完成/%TEMP%/hermes.exe")),
            "@echo off\r\n"
            "chcp 65001 >nul\r\n"
            "title Hermes Agent\r\n"
            "echo 正在启动 Hermes，请稍候...\r\n"
            "call \"C:/Users/李 雷/100%%%% 完成/%%%%TEMP%%%%/hermes.exe\" --cli\r\n"
            "if errorlevel 1 (\r\n"
            "  echo.\r\n"
            "  echo Hermes 未能正常启动，请关闭此窗口后返回安装器重试。\r\n"
            "  pause\r\n"
            ")\r\n");
}

// The headless host's lines, run with the temporary home as its
// environment (line ends as LF: a Windows host writes CR LF).
std::string launch_through_host(const TempHome& home) {
  const auto run = run_command(KINST_HEADLESS_PATH, {"launch_hermes"}, std::chrono::seconds(60), home.env());
  if (!run) return run.error().message;
  std::string text = run->stdout_text;
  std::erase(text, '\r');
  return text;
}

TEST(HermesLauncher, ThroughTheHeadlessHost) {
  TempHome home;
  const fs::path console = home.place_standin(home.system_root() / "System32", "cmd.exe");
  const fs::path script = home.local_app_data() / "hermes" / "open-hermes.cmd";

  EXPECT_EQ(launch_through_host(home),
            R"({"reject":{"code":"TOOL_MISSING","message":"未找到 Hermes，请先完成安装后再试。"}})" "\n");
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(home.calls().empty());

  const fs::path hermes = place_hermes(home);
  EXPECT_EQ(launch_through_host(home), "{\"resolve\":null}\n");
  EXPECT_EQ(testing::read_file(script), open_hermes_script(hermes));
  // Nobody waits for the console: look for its call for a while.
  for (int i = 0; i < 200 && home.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(home.calls().size(), 1u);
  EXPECT_EQ(home.calls()[0]["tool"], "cmd.exe");
  EXPECT_EQ(home.calls()[0]["args"], Json({"/D", "/K", "call", path_to_utf8(script)}));
}

TEST(HermesLauncher, Failures) {
  struct Case {
    const char* name;
    std::function<void(TempHome&)> arrange;
    InstallError error;
    bool script_written;
  } cases[] = {
      {"no_base_folder",
       [](TempHome& h) {
         h.env().unset("LOCALAPPDATA");
         h.env().unset("USERPROFILE");
       },
       make_install_error(InstallErrorCode::ToolMissing, kHermesNotFoundMessage), false},
      {"script_cannot_be_written",
       [](TempHome& h) { fs::create_directories(h.local_app_data() / "hermes" / "open-hermes.cmd" / "x"); },
       make_install_error(InstallErrorCode::CommandStartFailed, kHermesLauncherWriteFailedMessage), false},
      {"missing_working_folder", [](TempHome& h) { h.env().set("USERPROFILE", path_to_utf8(h.root() / "gone")); },
       make_install_error(InstallErrorCode::CommandStartFailed, kHermesTerminalStartFailedMessage), true},
      {"console_program_missing", [](TempHome& h) { h.env().set("COMSPEC", path_to_utf8(h.root() / "no-cmd.exe")); },
       make_install_error(InstallErrorCode::CommandStartFailed, kHermesTerminalStartFailedMessage), true},
#ifndef _WIN32
      // Without COMSPEC the Windows default is taken, which no Linux has.
      {"comspec_unset", [](TempHome& h) { h.env().unset("ComSpec"); },
       make_install_error(InstallErrorCode::CommandStartFailed, kHermesTerminalStartFailedMessage), true},
#endif
  };
  for (const Case& c : cases) {
    TempHome home;
    home.place_standin(home.system_root() / "System32", "cmd.exe");
    place_hermes(home);
    c.arrange(home);
    testing::RecordingApp app;
    EXPECT_EQ(launch(make_install_context(app, home.env(), default_endpoints(), {})).error(), c.error) << c.name;
    EXPECT_EQ(fs::is_regular_file(home.local_app_data() / "hermes" / "open-hermes.cmd"), c.script_written) << c.name;
    EXPECT_TRUE(home.calls().empty()) << c.name;
  }
}

}  // namespace
}  // namespace kinst::hermes
