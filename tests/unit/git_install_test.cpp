/*
 * Tests the Windows git install: parsing the release listing, choosing the x64 setup asset, and
 * checking the carried setup's digest. It also tests install_git's route order: carried setup,
 * then winget, then a setup downloaded from the release. GitWorld builds everything around one
 * call: a local HTTPS server answers the listing and the setup download, fake winget and git
 * programs answer runs, and a wrapper catches the temporary setup program. Each test changes a few
 * GitWorld flags before install(). It then checks the message, the programs run, how often the
 * listing was fetched, and that the temp folder ends empty.
 */
#include <gtest/gtest.h>

#include "installer/dependencies/git_install.h"
#include "support/dependency_fakes.h"
#include "support/loopback_server.h"
#include "platform/sha256.h"

namespace kinst::dependencies {
namespace {

using namespace kinst::testing;

// The listing path the fake API serves and counts requests on.
const std::string kReleasePath = "/repos/git-for-windows/git/releases/latest";
const std::string kSetupBytes = "MZ carried setup";

Json asset(const std::string& name, const std::string& url) { return Json{{"name", name}, {"browser_download_url", url}}; }

TEST(GitRelease, ParsesAssetsAndRefusesMalformedAnswers) {
  // The sha256: prefix is dropped and the hex lowered, so ABCD becomes abcd.
  auto ok = parse_github_release(
      R"({"tag_name":"v2.55","assets":[{"name":"a","browser_download_url":"https://x/a","size":1,"digest":"sha256:ABCD"}]})");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->assets.size(), 1u);
  EXPECT_EQ(ok->assets[0], (GitHubReleaseAsset{"a", "https://x/a", "abcd"}));

  // Refused: no assets, assets that are not an array, an asset without its URL or with a
  // non-string name, a key repeated at either level, text that is not JSON, and a root that is not
  // an object.
  for (const char* bad : {R"({})", R"({"assets":{}})", R"({"assets":[{"name":"a"}]})",
                          R"({"assets":[{"name":1,"browser_download_url":"u"}]})", R"({"assets":[],"assets":[]})",
                          R"({"assets":[{"name":"a","name":"b","browser_download_url":"u"}]})", "not json", "[]"}) {
    EXPECT_FALSE(parse_github_release(bad)) << bad;
  }
}

// Arm64, 32-bit and portable builds, a lower-case name and a .sig file are all passed over, and
// when nothing else is listed there is no choice.
TEST(GitRelease, SelectsTheFirstX64Setup) {
  auto release = [](std::vector<std::string> names) {
    GitHubRelease r;
    for (auto& n : names) r.assets.push_back({n, "https://x/" + n, std::nullopt});
    return r;
  };
  std::vector<std::string> decoys = {"Git-2.55.0.3-arm64.exe", "Git-2.55.0.3-32-bit.exe",
                                     "PortableGit-2.55.0.3-64-bit.7z.exe"};
  EXPECT_FALSE(select_git_windows_asset(release(decoys)));
  decoys.push_back("Git-2.55.0.3-64-bit.exe");
  auto chosen = select_git_windows_asset(release(decoys));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "Git-2.55.0.3-64-bit.exe");
  EXPECT_FALSE(select_git_windows_asset(release({"git-2.55.0.3-64-bit.exe", "Git-64-bit.exe.sig"})));
}

// An empty payload fails even when its digest is the SHA-256 of empty input, and a default Payload
// fails too.
TEST(GitCarried, DigestMustMatchAndAnEmptyPayloadNeverDoes) {
  std::string bytes = kSetupBytes;
  auto span = std::as_bytes(std::span(bytes.data(), bytes.size()));
  std::string digest = sha256_hex(span);
  EXPECT_TRUE(verify_carried_git_digest(Payload{span, digest}));
  EXPECT_FALSE(verify_carried_git_digest(Payload{span, sha256_hex(std::string_view("x"))}));
  EXPECT_FALSE(verify_carried_git_digest(Payload{{}, sha256_hex(std::string_view(""))}));
  EXPECT_FALSE(verify_carried_git_digest(Payload{}));
}

// A usable carried setup always wins; otherwise winget is used if present, and otherwise the
// direct download.
TEST(GitMethod, FollowsTheRouteOrder) {
  EXPECT_EQ(choose_git_method(true, true), DependencyInstallMethod::BundledInstaller);
  EXPECT_EQ(choose_git_method(true, false), DependencyInstallMethod::BundledInstaller);
  EXPECT_EQ(choose_git_method(false, true), DependencyInstallMethod::Winget);
  EXPECT_EQ(choose_git_method(false, false), DependencyInstallMethod::DirectInstaller);
}

// Git's world: a carried setup, winget, the release listing over HTTPS and a
// git that answers once a setup or winget "installed" it.
struct GitWorld {
  LoopbackServer api{LoopbackServer::Scheme::Https};
  std::string setup_bytes = kSetupBytes;
  FakeSystem sys;
  bool carried_ok = true;
  bool winget_present = true;
  int setup_exit = 0;
  int winget_exit = 0;
  bool winget_installs = true;
  // This string must outlive install_git, since sys.carried_git refers to it.
  std::string carried_digest;  // the payload views it

  // Points the endpoints at the fake API and trusts its certificate, then scripts one setup
  // download and a listing with that single asset. winget places git only on a zero exit with
  // winget_installs set; git.exe reports a version whenever it is run.
  GitWorld() {
    sys.endpoints.github_api_url = api.base_url();
    sys.endpoints.git_site_url = "https://git.example";
    sys.transport.ca_file = api.ca_file();
    api.script("/Git-2.55.0.3-64-bit.exe", {Step::ok("MZ downloaded setup")});
    list_assets({asset("Git-2.55.0.3-64-bit.exe", api.url("/Git-2.55.0.3-64-bit.exe"))});
    sys.programs["winget.exe"] = [this](const RunCall&) {
      if (winget_exit == 0 && winget_installs) place_git();
      return std::expected<CommandOutput, InstallError>(exited(winget_exit));
    };
    sys.programs["git.exe"] = [](const RunCall&) {
      return std::expected<CommandOutput, InstallError>(exited(0, "git version 2.55.0.windows.3\n"));
    };
  }
  void list_assets(Json assets) { api.script(kReleasePath, {Step::ok(Json{{"assets", assets}}.dump())}); }
  void place_git() { sys.place_tool(SystemTool::Git, "git.exe"); }
  // The flags are read here, so they must be set before the call. winget is placed only when
  // present, and carried_ok picks either the real digest or one from other bytes.
  std::expected<NodeEnvironmentInstallResult, InstallError> install() {
    if (winget_present) sys.place_tool(SystemTool::Winget, "winget.exe");
    auto span = std::as_bytes(std::span(setup_bytes.data(), setup_bytes.size()));
    carried_digest = carried_ok ? sha256_hex(span) : sha256_hex(std::string_view("another build"));
    sys.carried_git = Payload{span, carried_digest};
    auto ctx = sys.context();
    // Any setup program (temporary kestrune-dependency-*.exe) lands here.
    auto run = ctx.run_program;
    // A run whose file name has the temporary setup prefix is the carried or downloaded setup. It
    // is recorded as "setup" and places git only on a zero exit; every other run goes to the fake
    // system.
    ctx.run_program = [this, run](const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds timeout) -> std::expected<CommandOutput, InstallError> {
      if (program.filename().string().starts_with("kestrune-dependency-")) {
        std::lock_guard lock(sys.mutex);
        sys.calls.push_back({"setup", args, timeout});
        if (setup_exit == 0) place_git();
        return exited(setup_exit);
      }
      return run(program, args, timeout);
    };
    return install_git(ctx, sys.options());
  }
};

// The carried setup runs with the silent switches, the listing is never requested, and the
// temporary copy is removed.
TEST(GitInstall, CarriedSetupNeedsNoNetwork) {
  GitWorld w;
  auto result = w.install();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(to_json(*result).dump(),
            R"({"dependency":"git","version":"git version 2.55.0.windows.3","message":"Git 已安装完成（使用包内安装器）。"})");
  EXPECT_EQ(w.api.requests(kReleasePath), 0);
  EXPECT_EQ(w.sys.calls[0].args, (std::vector<std::string>{"/VERYSILENT", "/NORESTART", "/NOCANCEL", "/SP-"}));
  EXPECT_TRUE(files_in(w.sys.temp()).empty());
}

// In the second row the setup run is the downloaded one, since a carried setup with a wrong digest
// never runs. In the third, winget exits 0 without git appearing, so the direct route follows.
TEST(GitInstall, FallsThroughTheRoutesQuietly) {
  struct Case {
    const char* name;
    std::function<void(GitWorld&)> arrange;
    std::vector<std::string> runs;
    int release_requests;
    std::string message;
  };
  std::vector<Case> cases = {
      {"carried setup fails, winget installs", [](GitWorld& w) { w.setup_exit = 1; }, {"setup", "winget.exe", "git.exe"}, 0,
       "Git 已安装完成。"},
      {"digest mismatch, no winget: straight to the release",
       [](GitWorld& w) {
         w.carried_ok = false;
         w.winget_present = false;
       },
       {"setup", "git.exe"}, 1, "Git 已安装完成。"},
      {"winget succeeds but git is not found",
       [](GitWorld& w) {
         w.carried_ok = false;
         w.winget_installs = false;
       },
       {"winget.exe", "setup", "git.exe"}, 1, "Git 已安装完成。"},
  };
  for (const auto& tc : cases) {
    GitWorld w;
    tc.arrange(w);
    auto result = w.install();
    ASSERT_TRUE(result) << tc.name << ": " << result.error().message;
    EXPECT_EQ(result->message, tc.message) << tc.name;
    EXPECT_EQ(w.sys.programs_run(), tc.runs) << tc.name;
    EXPECT_EQ(w.api.requests(kReleasePath), tc.release_requests) << tc.name;
    EXPECT_TRUE(files_in(w.sys.temp()).empty()) << tc.name;
  }
  // The listing request carries the GitHub JSON media type and a fixed user agent.
  GitWorld w;
  w.carried_ok = false;
  w.winget_present = false;
  ASSERT_TRUE(w.install());
  auto headers = w.api.last_headers(kReleasePath);
  EXPECT_EQ(headers["accept"], "application/vnd.github+json");
  EXPECT_EQ(headers["user-agent"], "KestruneInstaller");
}

// A bad carried digest and no winget force the direct route. Every failure is
// DEPENDENCY_INSTALL_FAILED, the listing is fetched at most once, and no temporary file is left.
// Some messages go on with a detail in brackets, so only their start is compared.
TEST(GitInstall, DirectRouteFailuresQuoteTheDownloadPage) {
  const std::string page = "https://git.example/download/win";
  struct Case {
    const char* name;
    std::function<void(GitWorld&)> arrange;
    std::string message;
  };
  std::vector<Case> cases = {
      {"rate limited", [&](GitWorld& w) { w.api.script(kReleasePath, {Step::answer(403)}); },
       "Git 官方版本信息获取失败（HTTP 403 Forbidden），请打开官方下载页重试：" + page},
      {"no answer", [&](GitWorld& w) { w.api.script(kReleasePath, {Step::refuse()}); },
       "Git 官方版本信息获取失败，请检查网络或打开官方下载页：" + page + "（"},
      {"unreadable", [&](GitWorld& w) { w.api.script(kReleasePath, {Step::ok(R"({"assets":7})")}); },
       "Git 官方版本信息解析失败，请打开官方下载页重试：" + page + "（"},
      // An answer whose body breaks off is still an answer: a success that
      // cannot be read, or a failure with its status.
      {"success breaks off",
       [&](GitWorld& w) { w.api.script(kReleasePath, {Step::short_body(R"({"assets":[)", 4096)}); },
       "Git 官方版本信息解析失败，请打开官方下载页重试：" + page + "（"},
      {"rate limit breaks off",
       [&](GitWorld& w) { w.api.script(kReleasePath, {Step::short_body(R"({"message":"API rate)", 4096, 403)}); },
       "Git 官方版本信息获取失败（HTTP 403 Forbidden），请打开官方下载页重试：" + page},
      // A listing that would read well, but longer than any real one.
      {"too long",
       [&](GitWorld& w) {
         Json listing{{"assets", Json::array({asset("Git-2.55.0.3-64-bit.exe", w.api.url("/Git-2.55.0.3-64-bit.exe"))})}};
         std::string body = listing.dump();
         // One byte past kReleaseAnswerLimit, padded with spaces, so only its length keeps the
         // listing from being read.
         body.resize(kReleaseAnswerLimit + 1, ' ');
         w.api.script(kReleasePath, {Step::ok(body)});
       },
       "Git 官方版本信息解析失败，请打开官方下载页重试：" + page + "（"},
      {"no x64 setup", [&](GitWorld& w) { w.list_assets({asset("Git-2.55.0.3-arm64.exe", w.api.url("/a"))}); },
       "Git 官方版本中未找到 Windows x64 安装器，请打开官方下载页重试：" + page},
      {"plain http asset",
       [&](GitWorld& w) { w.list_assets({asset("Git-2.55.0.3-64-bit.exe", "http://127.0.0.1:1/Git-2.55.0.3-64-bit.exe")}); },
       "Git 官方版本中未找到 Windows x64 安装器，请打开官方下载页重试：" + page},
      {"asset digest mismatch",
       [&](GitWorld& w) {
         // A listed digest that differs from the downloaded bytes fails the check.
         Json a = asset("Git-2.55.0.3-64-bit.exe", w.api.url("/Git-2.55.0.3-64-bit.exe"));
         a["digest"] = "sha256:" + sha256_hex(std::string_view("something else"));
         w.list_assets({a});
       },
       "Git 官方安装器校验失败"},
      {"setup fails", [](GitWorld& w) { w.setup_exit = 1; }, "Git 官方安装器未能完成（退出代码 1）"},
      {"setup ran, no git",
       [](GitWorld& w) {
         // git.exe always fails, so the setup's zero exit is not enough and the install reports
         // that no usable git was found.
         w.sys.programs["git.exe"] = always_exits(1);
       },
       "Git 安装程序已结束，但没有检测到可用的 Git。请重试。"},
  };
  for (const auto& tc : cases) {
    GitWorld w;
    w.carried_ok = false;
    w.winget_present = false;
    tc.arrange(w);
    auto result = w.install();
    ASSERT_FALSE(result) << tc.name;
    EXPECT_EQ(result.error().code, "DEPENDENCY_INSTALL_FAILED");
    EXPECT_TRUE(result.error().message.starts_with(tc.message)) << tc.name << ": " << result.error().message;
    EXPECT_LE(w.api.requests(kReleasePath), 1) << tc.name;
    EXPECT_TRUE(files_in(w.sys.temp()).empty()) << tc.name;
  }
}

// The listed digest is the SHA-256 of the bytes the fake server serves for the setup, so the check
// passes.
TEST(GitInstall, MatchingAssetDigestIsAccepted) {
  GitWorld w;
  w.carried_ok = false;
  w.winget_present = false;
  Json a = asset("Git-2.55.0.3-64-bit.exe", w.api.url("/Git-2.55.0.3-64-bit.exe"));
  a["digest"] = "sha256:" + sha256_hex(std::string_view("MZ downloaded setup"));
  w.list_assets({a});
  EXPECT_TRUE(w.install());
}

}  // namespace
}  // namespace kinst::dependencies
