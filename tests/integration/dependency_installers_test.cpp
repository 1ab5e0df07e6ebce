// The dependency installers against a temporary home: the real process
// runner, stand-ins for PowerShell, winget, node, npm, git and the Git setup
// program, and loopback servers for the downloads.
#include <gtest/gtest.h>

#include <fstream>

#include "installer/dependencies/git_install.h"
#include "installer/dependencies/node_runtime.h"
#include "platform/folders.h"
#include "platform/user_proxy.h"
#include "platform/utf8_path.h"
#include "support/connect_proxy.h"
#include "support/recording_app.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "platform/sha256.h"
#include "support/temp_home.h"

namespace kinst::dependencies {
namespace {

namespace fs = std::filesystem;
using kinst::testing::LoopbackServer;
using kinst::testing::make_zip;
using kinst::testing::Step;
using kinst::testing::TempHome;

// The single archive path the loopback site serves. Request counts on it show whether an install
// downloaded the archive or only checked what was already in place.
const std::string kZipPath = "/dist/v22.19.0/node-v22.19.0-win-x64.zip";

struct World {
  testing::RecordingApp app;
  TempHome home;
  LoopbackServer site;
  LoopbackServer api{LoopbackServer::Scheme::Https};
  fs::path tools = home.root() / "tools";
  // The full scenario is kept here so rule() can change one tool and hand set_scenario the whole
  // object again.
  Json scenario = Json{{"tools", Json::object()}};

  World() {
    home.place_standin(home.system_root() / "System32/WindowsPowerShell/v1.0", "powershell.exe");
    for (auto name : {"node.exe", "npm.cmd", "git.exe", "winget.exe", "git-setup.exe"}) home.place_standin(tools, name);
    home.env().set("KINST_TEST_GIT_SETUP_PROGRAM", path_to_utf8(tools / "git-setup.exe"));
    scenario["tools"]["powershell"] = Json{{"expandArchive", true}};
    scenario["tools"]["node"] = Json{{"stdout", "v22.19.0\n"}};
    scenario["tools"]["npm"] = Json{{"stdout", "10.9.3\n"}};
    scenario["tools"]["git"] = Json{{"stdout", "git version 2.55.0.windows.3\n"}};
    home.set_scenario(scenario);
  }
  // Replaces the tool's whole rule rather than merging into it. Other tools keep their rules
  // because the stored scenario is rewritten in full.
  void rule(const std::string& tool, Json r) {
    scenario["tools"][tool] = std::move(r);
    home.set_scenario(scenario);
  }
  // A setup or winget run that succeeds leaves this mark: Git is "installed".
  fs::path git_mark() const { return home.root() / "git-installed"; }
  Json installs_git() const { return Json{{"files", {{path_to_utf8(git_mark()), "1"}}}}; }

  // The real runner over the temporary home; the locator finds a tool once
  // its installation has left its mark.
  InstallContext context(const std::string& zip) {
    // Each call scripts the archive again, so every context serves exactly the zip it was given.
    site.script(kZipPath, {Step::ok(zip)});
    InstallContext ctx = make_install_context(app, home.env(), Endpoints{},
                                              http::TransportSettings{.ca_file = api.ca_file(), .no_proxy = true});
    ctx.locate_tool = [this](SystemTool tool) -> std::expected<fs::path, InstallError> {
      auto missing = std::unexpected(make_install_error(InstallErrorCode::ToolMissing, "Required system tool not found."));
      fs::path runtime = kinst::runtime_node_dir(home.home(), home.env());
      switch (tool) {
        case SystemTool::Node: if (fs::exists(runtime / "node.exe")) return tools / "node.exe"; return missing;
        case SystemTool::Npm: if (fs::exists(runtime / "npm.cmd")) return tools / "npm.cmd"; return missing;
        case SystemTool::Git: if (fs::exists(git_mark())) return tools / "git.exe"; return missing;
        case SystemTool::Winget: if (fs::exists(tools / "winget.exe")) return tools / "winget.exe"; return missing;
        default: return missing;
      }
    };
    ctx.endpoints.node_site_url = site.base_url();
    ctx.endpoints.github_api_url = api.base_url();
    // Any wait the installer asks for returns at once, so the tests spend no real time sleeping.
    ctx.pause = [](std::chrono::milliseconds) {};
    return ctx;
  }
  // The product's options with the served archive's digest.
  static InstallOptions options(const std::string& zip) {
    // The digest is taken from the very bytes served. A refusal therefore comes from the archive's
    // content, never from a digest mismatch.
    return {.node_archive_sha256 = sha256_hex(std::string_view(zip))};
  }
  // Tool names in the order the home recorded their runs.
  std::vector<std::string> tools_run() const {
    std::vector<std::string> out;
    for (const auto& c : home.calls()) out.push_back(c["tool"]);
    return out;
  }
};

// One top folder named after the release, holding node.exe and npm.cmd, as the runtime checks
// expect.
const std::string kGoodZip = make_zip({{"node-v22.19.0-win-x64/node.exe", "n"}, {"node-v22.19.0-win-x64/npm.cmd", "m"}});

TEST(NodeRuntimeThroughStandins, FreshCompleteBrokenAndTraversal) {
  {
    World w;
    // A fresh install expands the archive with PowerShell, then checks node and npm, in that
    // order.
    auto fresh = install_node(w.context(kGoodZip), World::options(kGoodZip));
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(fresh->version, "v22.19.0");
    EXPECT_EQ(w.tools_run(), (std::vector<std::string>{"powershell.exe", "node.exe", "npm.cmd"}));
    EXPECT_EQ(w.site.requests(kZipPath), 1);

    auto again = install_node(w.context(kGoodZip), World::options(kGoodZip));  // complete: only checked
    ASSERT_TRUE(again);
    EXPECT_EQ(w.site.requests(kZipPath), 0);

    // npm now exits 1, so the files are in place but the check fails, and the install reports that
    // no usable Node.js and npm were found.
    w.rule("npm", Json{{"exit", 1}});
    auto broken = install_node(w.context(kGoodZip), World::options(kGoodZip));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "Node.js 安装程序已结束，但没有检测到可用的 Node.js 和 npm。请重试。");
  }
  {
    World w;
    // The digest matches, yet the "../../" entry makes the install refuse. Nothing is left: no
    // runtime folder and no temporary files.
    auto evil = make_zip({{"node-v22.19.0-win-x64/node.exe", "n"}, {"node-v22.19.0-win-x64/npm.cmd", "m"},
                          {"../../escaped.txt", "x"}});
    auto refused = install_node(w.context(evil), World::options(evil));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Node.js 运行时无法解压，请检查磁盘空间后重试。");
    EXPECT_FALSE(fs::exists(kinst::runtime_node_dir(w.home.home(), w.home.env())));
    EXPECT_TRUE(kinst::testing::files_in(w.home.temp()).empty());
  }
}

// With the user's proxy set, the archive travels through it; a site in the
// bypass list is reached directly.
TEST(NodeRuntimeThroughStandins, DownloadsThroughTheUsersProxy) {
  LoopbackServer secure(LoopbackServer::Scheme::Https);
  // The port is everything after the last colon: a base URL ending in ":40123" gives "40123".
  const std::string port = secure.base_url().substr(secure.base_url().rfind(':') + 1);
  const std::string host = "nodejs.kinst.test:" + port;
  testing::ConnectProxy proxy;
  // The first round must pass through the proxy. The second lists *.kinst.test as bypassed, so the
  // proxy sees nothing.
  for (const bool bypassed : {false, true}) {
    World w;
    auto ctx = w.context(kGoodZip);
    secure.script(kZipPath, {Step::ok(kGoodZip)});
    // Here the third field carries the proxy address and the fourth carries the bypass list.
    const os::UserProxySettings settings{false, "", proxy.address(), bypassed ? "*.kinst.test" : ""};
    ctx.endpoints.node_site_url = "https://" + host;
    // The made-up host name resolves to loopback, so the request reaches the secure server under a
    // name the bypass pattern can match.
    ctx.transport = http::TransportSettings{
        .ca_file = secure.ca_file(),
        .choose_proxy = [&](std::string_view url) { return os::choose_user_proxy(url, Env(), {[&] { return settings; }, {}}); },
        .resolve = {host + ":127.0.0.1"}};
    // The proxy is shared across rounds, so only requests made after this point are counted.
    const auto before = proxy.requests().size();
    auto installed = install_node(ctx, World::options(kGoodZip));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(secure.requests(kZipPath), 1);
    EXPECT_EQ(proxy.requests().size() - before, bypassed ? 0u : 1u) << bypassed;
    if (!bypassed) {
      // The proxy is asked to connect to host:port, which shows the tunnel went to the named site.
      EXPECT_EQ(proxy.requests().back(), host);
    }
  }
}

TEST(GitThroughStandins, EachRouteAndAllFailing) {
  const std::string release = "/repos/git-for-windows/git/releases/latest";
  struct Case {
    const char* name;
    bool carried;
    int setup, winget;  // 1: installs Git, 0: exits 0 without installing, -1: fails
    bool release_ok;
    std::optional<std::string> message;
  };
  std::vector<Case> cases = {
      {"carried setup", true, 1, 0, false, "Git 已安装完成（使用包内安装器）。"},
      {"winget", true, -1, 1, false, "Git 已安装完成。"},
      {"newest release (nothing carried)", false, 1, -1, true, "Git 已安装完成。"},
      {"all failing", true, -1, 0, false, std::nullopt},
  };
  for (auto& tc : cases) {
    World w;
    // Maps a case code to a tool rule. 1 writes the Git mark, 0 gives an empty rule (exit 0,
    // nothing installed), and -1 exits 1.
    auto behaviour = [&](int what) { return what > 0 ? w.installs_git() : what == 0 ? Json::object() : Json{{"exit", 1}}; };
    w.rule("git-setup", behaviour(tc.setup));
    w.rule("winget", behaviour(tc.winget));
    std::ifstream fixture(KINST_SOURCE_DIR "/payloads/fixtures/git-setup-standin.sh", std::ios::binary);
    // The fixture script is served as the release asset that the newest-release route downloads
    // and runs.
    w.api.script("/Git-2.55.0.3-64-bit.exe", {Step::ok(std::string(std::istreambuf_iterator<char>(fixture), {}))});
    if (tc.release_ok) {
      w.api.script(release, {Step::ok(Json{{"assets", {{{"name", "Git-2.55.0.3-64-bit.exe"},
                                                        {"browser_download_url", w.api.url("/Git-2.55.0.3-64-bit.exe")}}}}}.dump())});
    } else {
      w.api.script(release, {Step::answer(403)});
    }
    InstallOptions options = World::options(kGoodZip);
    // An empty payload means nothing is carried, leaving only winget and the release listing.
    if (!tc.carried) options.carried_git = Payload{};
    auto result = install_git(w.context(kGoodZip), options);
    if (tc.message) {
      ASSERT_TRUE(result) << tc.name << ": " << result.error().message << " after " << ::testing::PrintToString(w.tools_run());
      EXPECT_EQ(result->message, *tc.message) << tc.name;
      // Among the successful cases, only the nothing-carried route fetches the listing.
      EXPECT_EQ(w.api.requests(release), tc.release_ok ? 1 : 0) << tc.name;
    } else {
      ASSERT_FALSE(result) << tc.name;
      // When every route fails, the answer carries the listing's HTTP 403 status and points to the
      // download page.
      EXPECT_EQ(result.error().message,
                "Git 官方版本信息获取失败（HTTP 403 Forbidden），请打开官方下载页重试：https://git-scm.com/download/win");
      EXPECT_EQ(w.api.requests(release), 1);
    }
    // Whatever the route or outcome, the temporary folder is left empty.
    EXPECT_TRUE(kinst::testing::files_in(w.home.temp()).empty()) << tc.name;
  }
}

}  // namespace
}  // namespace kinst::dependencies
