/*
 * Tests the detector probes against real loopback sockets, temporary folders and a program runner
 * that answers from a table. Port probes are checked against an acceptor that is held and one that
 * has been released. Network probes get injected resolvers that cover refusal, falling through to
 * a later address, resolver errors and a resolver that never answers. Directory probes see
 * writable, read-only and missing paths. Tool probes are checked for candidate order, the child's
 * search path, and which outcome wins when several candidates are run.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include <filesystem>
#include <future>
#include <map>
#include <algorithm>

#include "detector/directory.h"
#include "detector/network.h"
#include "detector/tool.h"
#include "platform/windows_command_line.h"
#include "support/files.h"

namespace kinst::detector {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using namespace std::chrono_literals;

// A TCP listener on 127.0.0.1 held for the test's lifetime.
struct Listener {
  // Declared before the acceptor, because members are built in declaration order and the acceptor
  // is constructed from this context.
  asio::io_context io;
  // Port 0 lets the operating system choose a free port; this acceptor constructor opens, binds
  // and listens in one step.
  asio::ip::tcp::acceptor acceptor{io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

// A loopback port with nobody listening (taken, then released).
std::uint16_t closed_port() {
  // The listener is destroyed on return, which closes the socket and leaves its port with no
  // listener.
  Listener l;
  return l.port();
}

TEST(PortProbe, BusyPortIsBlockedAndFreePortStaysFree) {
  Listener held;
  // While the acceptor holds the port, the probe reports it blocked with PortInUse.
  EXPECT_EQ(probe_port({PortTargetId::Kestrune, held.port()}),
            (PortProbeResult{PortTargetId::Kestrune, held.port(), failed(ReasonCode::PortInUse)}));

  std::uint16_t free_port = closed_port();
  EXPECT_EQ(probe_port({PortTargetId::Hermes, free_port}),
            (PortProbeResult{PortTargetId::Hermes, free_port, available("端口可用")}));
  // Released again: a server can take it now.
  asio::io_context io;
  // Binding the same port after the probe succeeds, so the probe did not leave the port held.
  asio::ip::tcp::acceptor again(io);
  again.open(asio::ip::tcp::v4());
  std::error_code ec;
  again.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), free_port), ec);
  EXPECT_FALSE(ec) << ec.message();
}

Resolver fixed_resolver(std::vector<SocketAddress> answer) {
  // The answer is captured by value, and host and port are ignored, so every lookup returns the
  // same address list.
  return [answer](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::error_code> {
    return answer;
  };
}

TEST(NetworkProbe, OutcomesOverLoopback) {
  Listener accepting;
  const std::uint16_t refused = closed_port();
  const NetworkTarget target{"svc", "svc.test", 1};
  struct Case {
    const char* name;
    Resolver resolver;
    bool resolved;
    std::optional<ReasonCode> reason;
  };
  // The addresses are tried in order and one accepting address is enough: "first refuses, second
  // accepts" passes. An empty answer and a resolver error both give resolved=false with
  // DnsOrNetworkError. Refusal on every address keeps resolved=true with TcpConnectionRefused.
  const std::vector<Case> cases = {
      {"first refuses, second accepts",
       fixed_resolver({{"127.0.0.1", refused}, {"127.0.0.1", accepting.port()}}), true, std::nullopt},
      {"both refuse", fixed_resolver({{"127.0.0.1", refused}, {"127.0.0.1", refused}}), true,
       ReasonCode::TcpConnectionRefused},
      {"no addresses", fixed_resolver({}), false, ReasonCode::DnsOrNetworkError},
      {"unknown host",
       [](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::error_code> {
         return std::unexpected(asio::error::host_not_found);
       },
       false, ReasonCode::DnsOrNetworkError},
  };
  for (const Case& c : cases) {
    NetworkProbeResult r = probe_network(target, 3s, c.resolver, {});
    NetworkProbeResult expected{"svc", "svc.test", 1, c.resolved,
                                c.reason ? failed(*c.reason) : available("DNS/TCP 可连接")};
    // The results are compared through their JSON form, and the case name tells which case failed.
    EXPECT_EQ(to_json(r), to_json(expected)) << c.name;
  }

  // An address literal never reaches the resolver.
  NetworkTarget literal{"lo", "127.0.0.1", refused};
  // Throws if it is ever called, so the equality below shows that a literal is connected to
  // directly and still counts as resolved.
  Resolver must_not_run = [](const std::string&, std::uint16_t)
      -> std::expected<std::vector<SocketAddress>, std::error_code> { throw std::logic_error("resolver called"); };
  EXPECT_EQ(probe_network(literal, 3s, must_not_run, {}),
            (NetworkProbeResult{"lo", "127.0.0.1", refused, true, failed(ReasonCode::TcpConnectionRefused)}));
}

TEST(NetworkProbe, ResolverThatNeverAnswersHitsTheLimit) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> gate = release->get_future().share();
  // The resolver blocks on the shared gate until the test releases it, so the probe can finish
  // only through its own limit.
  Resolver hanging = [gate](const std::string&, std::uint16_t)
      -> std::expected<std::vector<SocketAddress>, std::error_code> {
    gate.wait();
    return std::vector<SocketAddress>{};
  };
  NetworkTarget target{"slow", "slow.test", 443};
  // The 50ms limit returns NetworkTimeout with resolved=false while the resolver is still blocked.
  EXPECT_EQ(probe_network(target, 50ms, hanging, {}),
            (NetworkProbeResult{"slow", "slow.test", 443, false, failed(ReasonCode::NetworkTimeout)}));
  release->set_value();  // the abandoned resolution ends; its answer is dropped
}

// Path texts as this system writes them: search-path lists with its own
// separator, hints with its own folder separator.
std::string path_list(const std::vector<std::string>& entries) {
  // Dereferences the join result without a check, so the entries given must be joinable.
  return *join_path_list(entries, kNativePathListStyle);
}
std::string native_hint(std::string text) {
  // On Windows '/' becomes '\\'; on POSIX the separator is already '/' and the text is unchanged.
  std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
  return text;
}

struct TempDir {
  // Built from the gtest random seed and the current test's name, so each test in a run gets its
  // own folder.
  fs::path path = fs::temp_directory_path() / ("kinst-det-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    // Removes anything left from an earlier run before creating the folder anew.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error-code overloads keep the destructor from throwing when restoring permissions or
    // removing fails.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

TEST(DirectoryProbe, EstimatesAndHints) {
  TempDir tmp;
  const std::string home = tmp.path.string();
  fs::create_directories(tmp.path / "ro" / "sub");
  fs::create_directories(tmp.path / "rw");
  // Removes every write bit from "ro", so the probe's permission-based estimate sees it as not
  // writable.
  fs::permissions(tmp.path / "ro", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto probe = [&](fs::path p) {
    // The path fills the first target slot and home the third; the hints replace the home prefix
    // with <USER_HOME>.
    return probe_directory(DirectoryTargetId::UserConfigRoot, DirectoryTargets{p, std::nullopt, home});
  };

  // A writable existing folder still gets Unknown: the estimate only ever says LikelyNotWritable,
  // when write bits are missing.
  EXPECT_EQ(probe(tmp.path / "rw"), (DirectoryProbeResult{DirectoryTargetId::UserConfigRoot, true, true,
                                                          WritabilityEstimate::Unknown, available("目录元数据可读取"),
                                                          native_hint("<USER_HOME>/rw")}));
#ifndef _WIN32
  // Windows gives folders no read-only mark through permission bits.
  EXPECT_EQ(probe(tmp.path / "ro").writabilityEstimate, WritabilityEstimate::LikelyNotWritable);
  // Missing: the nearest existing ancestor decides, the hint names the missing path.
  EXPECT_EQ(probe(tmp.path / "ro" / "a" / "b"),
            (DirectoryProbeResult{DirectoryTargetId::UserConfigRoot, false, false,
                                  WritabilityEstimate::LikelyNotWritable, failed(ReasonCode::DirectoryNotFound),
                                  "<USER_HOME>/ro/a/b"}));
#endif
  // "state" is missing, and its nearest existing ancestor "rw" is writable, so the estimate stays
  // Unknown.
  EXPECT_EQ(probe(tmp.path / "rw" / "state").writabilityEstimate, WritabilityEstimate::Unknown);

  DirectoryTargets none{std::nullopt, std::nullopt, std::nullopt};
  // With every target empty, both ids give DirectoryTargetMissing and no path hint.
  for (auto id : {DirectoryTargetId::UserConfigRoot, DirectoryTargetId::ExecutableParent}) {
    EXPECT_EQ(probe_directory(id, none), (DirectoryProbeResult{id, false, false, WritabilityEstimate::Unknown,
                                                               failed(ReasonCode::DirectoryTargetMissing), std::nullopt}));
  }
}

// A runner that answers from a table by program path and records the runs.
struct FakeRunner {
  // Keyed by program path; the value is either the output to return or the failure to report.
  std::map<fs::path, std::expected<ProgramOutput, ProgramRunFailure>> answers;
  std::vector<ProgramRun> runs;
  ProgramRunner fn() {
    // Captures this, so the FakeRunner must outlive the function it returns; each call is recorded
    // before the lookup.
    return [this](const ProgramRun& run, kinst::StopToken) -> std::expected<ProgramOutput, ProgramRunFailure> {
      runs.push_back(run);
      auto it = answers.find(run.program);
      // A path missing from the table fails as StartFailed, so a test with an empty table still
      // sees every candidate run.
      if (it == answers.end()) return std::unexpected(ProgramRunFailure::StartFailed);
      return it->second;
    };
  }
};

TEST(ToolProbe, CandidateOrderAndFirstFailureWins) {
  TempDir tmp;
  const fs::path extra = tmp.path / "extra", a = tmp.path / "a", b = tmp.path / "b";
  for (const auto& d : {extra, a, b}) fs::create_directories(d);
  // a/node.exe is a folder, so in "a" the plain file "node" becomes the candidate instead.
  fs::create_directories(a / "node.exe");  // a folder is never a candidate
  write_file(extra / "node.exe");
  write_file(a / "node");
  write_file(b / "node.exe");
  ToolEnvironment env;
  env.home_dir = tmp.path.string();
  env.extra_dirs = {extra};
  // "a" is listed twice, to show that the candidate list holds it once while the child's search
  // path keeps both copies.
  env.search_path = path_list({a.string(), a.string(), b.string()});
  // Extra folder first, folder as outer loop, a repeated folder adds nothing.
  EXPECT_EQ(resolve_tool_candidates(ToolId::Node, env), (std::vector<fs::path>{extra / "node.exe", a / "node", b / "node.exe"}));
  env.home_dir.reset();
  // Without a home folder the extra folders drop out, leaving only the search-path candidates.
  EXPECT_EQ(resolve_tool_candidates(ToolId::Node, env), (std::vector<fs::path>{a / "node", b / "node.exe"}));
  env.home_dir = tmp.path.string();

  FakeRunner runner;
  // Extra times out, "a" exits 1, and "b" exits 0 with its version in the third field, the stderr
  // slot.
  runner.answers[extra / "node.exe"] = std::unexpected(ProgramRunFailure::TimedOut);
  runner.answers[a / "node"] = ProgramOutput{1, "", ""};
  runner.answers[b / "node.exe"] = ProgramOutput{0, "", "v22.19.0\n"};
  // A later success wins over earlier failures; the version may come on stderr.
  auto ok = probe_tool(ToolId::Node, env, runner.fn(), {});
  EXPECT_EQ(ok, (ToolProbeResult{ToolId::Node, available("工具可用"), "v22.19.0", native_hint("<USER_HOME>/b/node.exe")}));
  ASSERT_EQ(runner.runs.size(), 3u);
  EXPECT_EQ(runner.runs[2].args, std::vector<std::string>{"--version"});
  // The child's search path starts with its own folder, without repeats of it.
  EXPECT_EQ(runner.runs[2].path_env, path_list({b.string(), a.string(), a.string()}));
  EXPECT_EQ(runner.runs[0].path_env, path_list({extra.string(), a.string(), a.string(), b.string()}));

  // Without a success the first failure stands.
  runner.answers[b / "node.exe"] = std::unexpected(ProgramRunFailure::PermissionDenied);
  // All three runs now fail; TimedOut from the first candidate gives ToolTimeout, and the later
  // PermissionDenied does not replace it.
  EXPECT_EQ(probe_tool(ToolId::Node, env, runner.fn(), {}).outcome, failed(ReasonCode::ToolTimeout));

  // A version line of blanks only gives no version, even with text on stderr.
  runner.answers[extra / "node.exe"] = ProgramOutput{0, "\n", "v9"};
  auto no_version = probe_tool(ToolId::Node, env, runner.fn(), {});
  EXPECT_EQ(no_version.version, std::nullopt);
  // The exit-0 run still counts as the tool being found, so a path hint is reported without a
  // version.
  EXPECT_TRUE(no_version.pathHint.has_value());

  // No codex file exists in any folder, so the result is ToolNotFound and the runner is never
  // needed.
  EXPECT_EQ(probe_tool(ToolId::Codex, env, runner.fn(), {}).outcome, failed(ReasonCode::ToolNotFound));
}

TEST(ToolProbe, BatchFilesAreStartedDirectly) {
  TempDir tmp;
  // Both npm.cmd and npm exist, and the empty runner table makes both runs fail, so both are
  // recorded.
  write_file(tmp.path / "npm.cmd");
  write_file(tmp.path / "npm");
  ToolEnvironment env;
  env.search_path = tmp.path.string();
  FakeRunner runner;
  probe_tool(ToolId::Npm, env, runner.fn(), {});
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[0].program, tmp.path / "npm.cmd");
  // The batch file is the program itself, with just "--version" as its argument and no command
  // interpreter in front of it.
  EXPECT_EQ(runner.runs[0].args, std::vector<std::string>{"--version"});
  EXPECT_EQ(runner.runs[1].program, tmp.path / "npm");
}

}  // namespace
}  // namespace kinst::detector
