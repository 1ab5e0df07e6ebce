/*
 * Tests the download, running and verification of official installers against a loopback server
 * and FakeSystem. download_official_installer saves a URL into a uniquely named temp file,
 * optionally checking a SHA-256 digest. It retries only when no complete answer arrived, pausing
 * between attempts. run_official_installer runs that file and removes it whatever the outcome, and
 * verify_installed_tool asks a located tool for its version. The default TimeLimits and the
 * temp-name scheme are pinned as well.
 */
#include <gtest/gtest.h>

#include "installer/dependencies/official_installer.h"
#include "platform/processes.h"
#include "support/dependency_fakes.h"
#include "support/loopback_server.h"
#include "platform/sha256.h"

namespace kinst::dependencies {
namespace {

using namespace kinst::testing;

// The display name starts every error message, the manual page is quoted in network messages, and
// the kind becomes the saved file's extension.
OfficialInstaller installer_at(const LoopbackServer& server, std::string kind = "zip") {
  return OfficialInstaller{"Node.js 运行时", server.url("/file"), "https://example.test/manual", std::move(kind)};
}

TEST(Download, DefaultsAreTheProductsValues) {
  TimeLimits limits;
  EXPECT_EQ(limits.request, std::chrono::seconds(900));
  EXPECT_EQ(limits.retry_pause, std::chrono::milliseconds(250));
  EXPECT_EQ(limits.unpack, std::chrono::seconds(900));
  EXPECT_EQ(limits.setup, std::chrono::seconds(900));
  EXPECT_EQ(limits.winget, std::chrono::seconds(300));
  EXPECT_EQ(limits.version_check, std::chrono::seconds(30));
}

TEST(Download, SavesTheBodyAfterTwoAttemptsWithoutAnswer) {
  LoopbackServer server;
  // Two refused connections and then a good answer make three requests and record two 250 ms
  // pauses, with none after the last. The body is saved in the temp folder with the kind as its
  // extension. Each request sends identity encoding and a fixed user agent.
  server.script("/file", {Step::refuse(), Step::refuse(), Step::ok("archive bytes")});
  FakeSystem sys;
  auto saved = download_official_installer(sys.context(), sys.limits, installer_at(server));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(server.requests("/file"), 3);
  EXPECT_EQ(sys.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(250)}));
  EXPECT_EQ(read_file(*saved), "archive bytes");
  EXPECT_EQ(saved->parent_path(), sys.temp());
  EXPECT_EQ(saved->extension(), ".zip");
  EXPECT_EQ(server.last_headers("/file")["accept-encoding"], "identity");
  EXPECT_EQ(server.last_headers("/file")["user-agent"], "KestruneInstaller");
}

TEST(Download, FailuresNameTheInstallerAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int requests;
    std::string message_start;
  };
  const std::string manual = "https://example.test/manual";
  // An HTTP error status ends the download at once, naming the reason phrase or <unknown status
  // code>. Failures without a status are retried for three attempts, and only the third attempt
  // decides the message. No answer gives the network message, and a body shorter than announced
  // gives the incomplete message. No temp file survives any failure.
  std::vector<Case> cases = {
      {"status is never retried", {Step::answer(404)}, 1,
       "Node.js 运行时 官方安装器下载失败（HTTP 404 Not Found），请检查网络后重试或打开官方下载页：" + manual},
      {"unknown status", {Step::answer(599)}, 1, "Node.js 运行时 官方安装器下载失败（HTTP 599 <unknown status code>）"},
      {"third attempt decides: no answer", {Step::refuse(), Step::short_body("ab", 10), Step::refuse()}, 3,
       "Node.js 运行时 官方安装器下载失败，请检查网络后重试或打开官方下载页：" + manual + "（"},
      {"third attempt decides: short body", {Step::refuse(), Step::refuse(), Step::short_body("ab", 10)}, 3,
       "Node.js 运行时 官方安装器下载不完整，请重试或打开官方下载页：" + manual + "（"},
  };
  for (const auto& tc : cases) {
    LoopbackServer server;
    server.script("/file", tc.steps);
    FakeSystem sys;
    auto saved = download_official_installer(sys.context(), sys.limits, installer_at(server));
    ASSERT_FALSE(saved) << tc.name;
    EXPECT_EQ(saved.error().code, "DEPENDENCY_INSTALL_FAILED");
    EXPECT_TRUE(saved.error().message.starts_with(tc.message_start)) << tc.name << ": " << saved.error().message;
    EXPECT_EQ(server.requests("/file"), tc.requests) << tc.name;
    EXPECT_TRUE(files_in(sys.temp()).empty()) << tc.name;
  }
}

TEST(Download, ChecksThePublishedDigest) {
  LoopbackServer server;
  server.script("/file", {Step::ok("the real archive")});
  FakeSystem sys;
  // A matching digest keeps the file, which the caller then removes itself. A mismatch fails with
  // the verification message and deletes the download.
  auto good = download_official_installer(sys.context(), sys.limits, installer_at(server),
                                          DownloadCheck{.sha256 = sha256_hex(std::string_view("the real archive"))});
  ASSERT_TRUE(good);
  remove_temp_file(*good);

  auto bad = download_official_installer(sys.context(), sys.limits, installer_at(server),
                                         DownloadCheck{.sha256 = sha256_hex(std::string_view("another archive"))});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Node.js 运行时 官方安装器校验失败")) << bad.error().message;
  EXPECT_TRUE(files_in(sys.temp()).empty());
}

TEST(Download, OverHttpsWithTheTestAuthority) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/file", {Step::ok("setup")});
  FakeSystem sys;
  // Trusting the test's certificate authority lets the HTTPS download succeed. Without it, the
  // certificate failure is reported with the ordinary network message.
  sys.transport.ca_file = server.ca_file();
  auto saved = download_official_installer(sys.context(), sys.limits, installer_at(server, "exe"),
                                           DownloadCheck{std::nullopt, true});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(*saved), "setup");

  sys.transport.ca_file.reset();  // the system's authorities do not know the test's
  auto refused = download_official_installer(sys.context(), sys.limits, installer_at(server, "exe"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Node.js 运行时 官方安装器下载失败，请检查网络")) << refused.error().message;
}

TEST(TempNames, CarryPidClockAndASharedCounter) {
  // Names start with kestrune-dependency-<pid>- and end in -<counter>.<kind>, so counter_of reads
  // the digits between the last dash and the extension. The counter is shared across kinds and
  // rises by one per name. take_temp_name_counter returns the value after the last one used.
  auto first = unique_temp_file_path("/t", "exe").filename().string();
  auto second = unique_temp_file_path("/t", "zip").filename().string();
  std::string prefix = "kestrune-dependency-" + std::to_string(os::current_process_id()) + "-";
  ASSERT_TRUE(first.starts_with(prefix)) << first;
  EXPECT_TRUE(first.ends_with(".exe"));
  auto counter_of = [](const std::string& name) {
    auto dot = name.rfind('.');
    auto dash = name.rfind('-', dot);
    return std::stoull(name.substr(dash + 1, dot - dash - 1));
  };
  EXPECT_EQ(counter_of(second), counter_of(first) + 1);
  EXPECT_EQ(take_temp_name_counter(), counter_of(second) + 1);
}

TEST(RunInstaller, ReportsTheOutcomeAndAlwaysRemovesTheFile) {
  struct Case {
    const char* name;
    std::expected<CommandOutput, InstallError> outcome;
    std::optional<std::string> message;
  };
  // Exit 0 succeeds. Any other code is printed as a signed 32-bit decimal, so 0xC0000005 appears
  // as -1073741819. A missing code shows as unknown, and a start failure quotes the runner's
  // message.
  std::vector<Case> cases = {
      {"success", exited(0), std::nullopt},
      {"exit code 1", exited(1), "Git 官方安装器未能完成（退出代码 1），请检查网络或系统权限后重试。"},
      {"high bit set", exited(static_cast<std::int32_t>(0xC0000005u)),
       "Git 官方安装器未能完成（退出代码 -1073741819），请检查网络或系统权限后重试。"},
      {"no code", CommandOutput{"", "", std::nullopt, false}, "Git 官方安装器未能完成（退出代码 未知），请检查网络或系统权限后重试。"},
      {"cannot start", std::unexpected(make_install_error(InstallErrorCode::CommandStartFailed, "系统命令无法启动。")),
       "Git 官方安装器无法启动，请重试：系统命令无法启动。"},
  };
  for (const auto& tc : cases) {
    FakeSystem sys;
    auto file = sys.temp() / "setup.exe";
    write_file(file);
    sys.programs["setup.exe"] = [&](const RunCall&) { return tc.outcome; };
    // The downloaded file replaces the command's program and first argument, so only /A and /B
    // reach the run, under the 900-second setup limit. The file is deleted in every case.
    auto ran = run_official_installer(sys.context(), sys.limits, file,
                                      InstallerCommand{"placeholder.exe", {"placeholder.exe", "/A", "/B"}}, "Git", "exe");
    EXPECT_EQ(ran.has_value(), !tc.message) << tc.name;
    if (!ran && tc.message) {
      EXPECT_EQ(ran.error().message, *tc.message);
      EXPECT_EQ(ran.error().code, "DEPENDENCY_INSTALL_FAILED");
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << tc.name;
    ASSERT_EQ(sys.calls.size(), 1u);
    EXPECT_EQ(sys.calls[0].args, (std::vector<std::string>{"/A", "/B"}));
    EXPECT_EQ(sys.calls[0].timeout, std::chrono::seconds(900));
  }
}

TEST(VerifyTool, TakesTheFirstNonEmptyTrimmedLine) {
  // The version is the first non-blank trimmed line of stdout, taken from stderr when stdout is
  // empty. Blank output or a non-zero exit gives nullopt. The tool runs with --version under the
  // 30-second limit.
  struct Case {
    CommandOutput output;
    std::optional<std::string> line;
  } cases[] = {
      {exited(0, "\n  v22.19.0 \r\nmore\n"), "v22.19.0"},
      {exited(0, "", "git version 2.55.0\n"), "git version 2.55.0"},
      {exited(0, " \n", "\n"), std::nullopt},
      {exited(2, "v22.19.0\n"), std::nullopt},
  };
  for (const auto& tc : cases) {
    FakeSystem sys;
    sys.place_tool(SystemTool::Node, "node");
    sys.programs["node"] = [&](const RunCall& call) {
      EXPECT_EQ(call.args, std::vector<std::string>{"--version"});
      EXPECT_EQ(call.timeout, std::chrono::seconds(30));
      return std::expected<CommandOutput, InstallError>(tc.output);
    };
    EXPECT_EQ(verify_installed_tool(sys.context(), sys.limits, SystemTool::Node), tc.line);
  }
  // A tool that cannot be located gives nullopt without running anything.
  FakeSystem missing;
  EXPECT_EQ(verify_installed_tool(missing.context(), missing.limits, SystemTool::Node), std::nullopt);
  EXPECT_TRUE(missing.calls.empty());
}

}  // namespace
}  // namespace kinst::dependencies
