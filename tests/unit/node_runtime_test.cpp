/*
 * Exercises install_node against a fake system and a loopback HTTP server. NodeWorld serves the
 * archive and fakes PowerShell's Expand-Archive by writing the listed files into whatever
 * destination the script names. It also answers the node and npm version checks. The tests follow
 * the install path (download, digest check, unpack into a staging folder, move into the runtime
 * folder, verify with node and npm). They also check that failures leave no staging folder, temp
 * file or partial runtime. The last tests call the PowerShell argument builder and the
 * staging-name helper directly.
 */
#include <gtest/gtest.h>

#include "installer/dependencies/node_runtime.h"
#include "support/dependency_fakes.h"
#include "support/loopback_server.h"
#include "platform/sha256.h"

namespace kinst::dependencies {
namespace {

using namespace kinst::testing;

// The served body's SHA-256 becomes the expected digest, so changing either side produces a digest
// failure.
const std::string kArchive = "zip bytes";
const std::string kNotVerified = "Node.js 安装程序已结束，但没有检测到可用的 Node.js 和 npm。请重试。";

// The destination folder named in an Expand-Archive script.
std::filesystem::path destination_of(const RunCall& call) {
  // The script is the last argument. The path is the text between -DestinationPath ' and ' -Force.
  // PowerShell doubles apostrophes inside the literal, so on each one the loop keeps one and skips
  // its twin.
  const std::string& script = call.args.back();
  std::string marker = "-DestinationPath '";
  auto start = script.find(marker) + marker.size();
  auto end = script.find("' -Force", start);
  std::string quoted = script.substr(start, end - start);
  std::string path;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    path.push_back(quoted[i]);
    if (quoted[i] == '\'') ++i;
  }
  return path;
}

// A node runtime world: the archive served, PowerShell that "unpacks" the
// given files, and node/npm answering once the runtime folder holds them.
struct NodeWorld {
  LoopbackServer server;
  FakeSystem sys;
  // Both files sit under one top folder of the archive. Tests replace this list with another top
  // folder to produce a wrong layout.
  std::vector<std::string> unpacked = {"node-v22.19.0-win-x64/node.exe", "node-v22.19.0-win-x64/npm.cmd"};

  NodeWorld() {
    server.script("/dist/v22.19.0/node-v22.19.0-win-x64.zip", {Step::ok(kArchive)});
    sys.endpoints.node_site_url = server.base_url();
    sys.node_sha256 = sha256_hex(std::string_view(kArchive));
    // PowerShell is found under SystemRoot, so the fake executable is placed there; unsetting
    // SystemRoot makes PowerShell unavailable.
    sys.env.set("SystemRoot", (sys.dir.path() / "Windows").string());
    write_file(sys.dir.path() / "Windows/System32/WindowsPowerShell/v1.0/powershell.exe");
    // The fake unpacker writes into the destination named in the real script, so whichever staging
    // folder install_node picks receives the files.
    sys.programs["powershell.exe"] = [this](const RunCall& call) {
      for (const auto& f : unpacked) write_file(destination_of(call) / f);
      return std::expected<CommandOutput, InstallError>(exited(0));
    };
    // Tools resolve inside the runtime folder, which is where install_node must move the unpacked
    // tree.
    sys.tools[SystemTool::Node] = sys.runtime_dir() / "node.exe";
    sys.tools[SystemTool::Npm] = sys.runtime_dir() / "npm.cmd";
    sys.programs["node.exe"] = always_exits(0, "v22.19.0\n");
    sys.programs["npm.cmd"] = always_exits(0, "10.9.3\n");
  }
  std::expected<NodeEnvironmentInstallResult, InstallError> install() {
    return install_node(sys.context(), sys.options());
  }
  // The request count shows whether an install downloaded again or only verified.
  int downloads() { return server.requests("/dist/v22.19.0/node-v22.19.0-win-x64.zip"); }
  // Only the runtime folder remains beside it: no staging folders.
  std::vector<std::filesystem::path> runtime_parent_entries() { return files_in(sys.runtime_dir().parent_path()); }
};

TEST(NodeRuntime, FreshInstallMovesTheTreeIntoPlaceAndCleansUp) {
  NodeWorld w;
  auto result = w.install();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(to_json(*result).dump(), R"({"dependency":"node","version":"v22.19.0","message":"Node.js 和 npm 已安装完成。"})");
  EXPECT_TRUE(node_runtime_complete(w.sys.runtime_dir()));
  // The runtime's parent holds only the runtime folder and the temp folder is empty, so both the
  // staging folder and the zip were removed. PowerShell ran first, with the fixed non-interactive
  // switches and a 900-second limit, and node and npm followed.
  EXPECT_EQ(w.runtime_parent_entries(), std::vector<std::filesystem::path>{"node-v22.19.0-win-x64"});
  EXPECT_TRUE(files_in(w.sys.temp()).empty());
  ASSERT_EQ(w.sys.programs_run(), (std::vector<std::string>{"powershell.exe", "node.exe", "npm.cmd"}));
  const auto& ps = w.sys.calls[0];
  EXPECT_EQ(ps.timeout, std::chrono::seconds(900));
  ASSERT_EQ(ps.args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(ps.args.begin(), ps.args.begin() + 5),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
  EXPECT_TRUE(ps.args[5].starts_with("$ErrorActionPreference = 'Stop'; Expand-Archive -LiteralPath '"));
}

TEST(NodeRuntime, CompleteRuntimeIsOnlyChecked) {
  NodeWorld w;
  write_file(w.sys.runtime_dir() / "node.exe");
  write_file(w.sys.runtime_dir() / "npm.cmd");
  // With node.exe and npm.cmd already present, install only runs the checks and downloads nothing.
  // A failing npm check then reports kNotVerified and does not trigger a reinstall.
  ASSERT_TRUE(w.install());
  EXPECT_EQ(w.downloads(), 0);

  w.sys.programs["npm.cmd"] = always_exits(1);
  auto broken = w.install();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, kNotVerified);
  EXPECT_EQ(w.downloads(), 0);
}

TEST(NodeRuntime, IncompleteRuntimeIsReplacedWithoutFollowingLinks) {
  NodeWorld w;
  write_file(w.sys.runtime_dir() / "node.exe", "old");
  auto outside = w.sys.dir.path() / "outside";
  write_file(outside / "keep.txt");
  // A runtime folder without npm.cmd is incomplete and gets replaced. The directory link inside it
  // is removed as a link, so the outside folder it points to keeps its file.
  std::filesystem::create_directory_symlink(outside, w.sys.runtime_dir() / "linked");

  ASSERT_TRUE(w.install());
  EXPECT_EQ(w.downloads(), 1);
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(w.sys.runtime_dir() / "linked"));
  EXPECT_TRUE(node_runtime_complete(w.sys.runtime_dir()));
}

TEST(NodeRuntime, FailuresCleanUpAndSayWhatWentWrong) {
  struct Case {
    const char* name;
    std::function<void(NodeWorld&)> arrange;
    std::string message;
  };
  // Each failing stage has its own message, matched by prefix because some messages carry extra
  // detail after it; a runner timeout passes through unchanged. In every case the runtime folder
  // must not exist, and no staging folder or downloaded zip may remain.
  std::vector<Case> cases = {
      {"wrong top folder", [](NodeWorld& w) { w.unpacked = {"node-v20/node.exe", "node-v20/npm.cmd"}; },
       "Node.js 运行时文件不完整，已停止安装。"},
      {"no PowerShell",
       [](NodeWorld& w) { w.sys.env.unset("SystemRoot"); },
       "无法启动 Windows 自带的压缩文件工具，请重新启动电脑后重试。"},
      {"unpacking fails",
       [](NodeWorld& w) {
         w.sys.programs["powershell.exe"] = always_exits(1);
       },
       "Node.js 运行时无法解压，请检查磁盘空间后重试。"},
      {"unpacking times out",
       [](NodeWorld& w) {
         w.sys.programs["powershell.exe"] = [](const RunCall&) -> std::expected<CommandOutput, InstallError> {
           return std::unexpected(make_install_error(InstallErrorCode::CommandFailed, "系统命令执行超时。"));
         };
       },
       "系统命令执行超时。"},
      {"digest mismatch", [](NodeWorld& w) { w.sys.node_sha256 = sha256_hex(std::string_view("other")); },
       "Node.js 运行时 官方安装器校验失败"},
      {"download fails",
       [](NodeWorld& w) { w.server.script("/dist/v22.19.0/node-v22.19.0-win-x64.zip", {Step::answer(404)}); },
       "Node.js 运行时 官方安装器下载失败（HTTP 404 Not Found）"},
  };
  for (const auto& tc : cases) {
    NodeWorld w;
    tc.arrange(w);
    auto result = w.install();
    ASSERT_FALSE(result) << tc.name;
    EXPECT_TRUE(result.error().message.starts_with(tc.message)) << tc.name << ": " << result.error().message;
    EXPECT_TRUE(w.runtime_parent_entries().empty()) << tc.name;  // the parent stays, no staging folder
    EXPECT_TRUE(files_in(w.sys.temp()).empty()) << tc.name;
    EXPECT_FALSE(std::filesystem::exists(w.sys.runtime_dir())) << tc.name;
  }
}

TEST(NodeRuntime, HomeFolderMustBeKnownAndNotEmpty) {
  struct Case {
    EnvEntries env;
  } cases[] = {{{{"LOCALAPPDATA", "/somewhere"}}}, {{{"USERPROFILE", ""}, {"HOME", "/home/x"}}}};
  for (const auto& tc : cases) {
    FakeSystem sys;
    sys.env = Env(tc.env);
    auto result = install_node(sys.context(), sys.options());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "CONFIG_WRITE_FAILED");
    EXPECT_EQ(result.error().message, "无法确定当前用户主目录。");
  }
}

TEST(NodeRuntime, PowerShellScriptKeepsApostrophesInsideTheLiteral) {
  // Apostrophes are doubled inside the single-quoted literals, so O'Neil becomes O''Neil and the
  // literal does not end early.
  auto args = expand_archive_arguments("C:/Users/O'Neil/a.zip", "C:/Users/O'Neil/stage");
  EXPECT_EQ(args[5],
            "$ErrorActionPreference = 'Stop'; Expand-Archive -LiteralPath 'C:/Users/O''Neil/a.zip' "
            "-DestinationPath 'C:/Users/O''Neil/stage' -Force");
}

TEST(NodeRuntime, StagingFoldersAreDistinctSiblings) {
  // Two calls for the same runtime path must give different hidden siblings in the same parent,
  // beside the runtime folder rather than inside it.
  auto a = node_runtime_staging_dir("/r/runtime/node");
  auto b = node_runtime_staging_dir("/r/runtime/node");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->parent_path(), std::filesystem::path("/r/runtime"));
  EXPECT_TRUE(a->filename().string().starts_with(".node-runtime-"));
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace kinst::dependencies
