#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "platform/windows_command_line.h"
#include "process/runner.h"
#include "support/standin_processes.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using testing::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

InstallError timeout_error() { return make_install_error(InstallErrorCode::CommandFailed, kCommandTimeoutMessage); }
InstallError start_error() { return make_install_error(InstallErrorCode::CommandStartFailed, kCommandStartFailedMessage); }

class RunCommand : public ::testing::Test {
 protected:
  TempHome home;
  std::string tool = path_to_utf8(home.place_standin(home.root() / "tools", "tool"));
};

TEST_F(RunCommand, ExitCodesAreResults) {
  home.set_scenario({{"tools",
                      {{"tool",
                        Json::array({{{"args", {"ok"}}, {"stdout", "hello\n"}, {"stderr", "warn\n"}},
                                     {{"args", {"fail"}}, {"stderr", "boom"}, {"exit", 1}},
                                     {{"args", {"killed"}}, {"signal", 9}},
                                     {{"args", {"crashed"}}, {"exit", -1073741819}},
                                     {{"args", {"silent"}}}})}}}});
  struct Case {
    const char* arg;
    CommandOutput expected;
  } cases[] = {
      {"ok", {"hello\n", "warn\n", 0, true}},
      {"fail", {"", "boom", 1, false}},
#ifdef _WIN32
      {"crashed", {"", "", -1073741819, false}},  // 0xC0000005 reads negative
#else
      {"killed", {"", "", -9, false}},  // ended by a signal reads negative
#endif
      {"silent", {"", "", 0, true}},
  };
  for (const Case& c : cases) {
    const auto out = run_command(tool, {c.arg}, 30s, home.env());
    ASSERT_TRUE(out) << c.arg << ": " << out.error().message;
    EXPECT_EQ(*out, c.expected) << c.arg;
  }
}

TEST_F(RunCommand, PassesArgumentsUnchanged) {
  const std::vector<std::string> args = {"", "a b", "quote\"d", "back\\slash\\", "中文", "--flag=x;y"};
  ASSERT_TRUE(run_command(tool, args, 30s, home.env()));
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["tool"], "tool");
  EXPECT_EQ(calls[0]["args"].get<std::vector<std::string>>(), args);
}

TEST_F(RunCommand, LargeOutputIsMaskedThenCut) {
  const std::string token(20'000, 't');
  home.set_scenario({{"tools",
                      {{"tool",
                        {{"stdout", "Bearer " + token + "\n" + std::string(100'000, 'y')},
                         {"stderr", std::string(100'000, '7')}}}}}});
  const auto out = run_command(tool, {}, 60s, home.env());
  ASSERT_TRUE(out) << out.error().message;
  // Masking first: a cut first would have kept 8192 bytes of the token.
  EXPECT_EQ(out->stdout_text, "Bearer [REDACTED]\n" + std::string(8192 - 18, 'y'));
  EXPECT_EQ(out->stderr_text, std::string(8192, '7'));
}

// The command's own secret, printed with no name before it, is masked by
// value before the cut: standing across byte 8192, or running past the kept
// head of a flooded stream, no part of it stays.
TEST_F(RunCommand, HeldSecretIsMaskedBeforeTheCut) {
  const std::string key = "sk-held-" + std::string(40, 'q') + "-end";
  const std::string long_key = "sk-long-" + std::string(100'000, 'z');
  home.set_scenario({{"tools",
                      {{"tool",
                        {{"stdout", std::string(8180, '.') + key + " tail"},
                         {"stderr", std::string(100, '.') + long_key}}}}}});
  SecretMask secrets;
  secrets.add(key);
  secrets.add(long_key);
  const auto out = run_command(tool, {}, 60s, home.env(), RunOptions{.secrets = &secrets});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, std::string(8180, '.') + "[REDACTED] t");
  EXPECT_EQ(out->stderr_text, std::string(100, '.') + "[REDACTED]");
  // Without the secrets, both would show a part of them.
  const auto unmasked = run_command(tool, {}, 60s, home.env());
  ASSERT_TRUE(unmasked) << unmasked.error().message;
  EXPECT_EQ(unmasked->stdout_text, std::string(8180, '.') + key.substr(0, 12));
  EXPECT_EQ(unmasked->stderr_text, std::string(100, '.') + long_key.substr(0, 8092));
}

// A secret of two-byte characters that runs on past the kept head: with an
// odd number of bytes before it, the head ends inside one of its characters.
TEST_F(RunCommand, HeadEndingInsideACharacterOfTheSecret) {
  std::string key = "sk-";
  for (int i = 0; i < 40'000; ++i) key += "é";
  home.set_scenario({{"tools",
                      {{"tool", {{"stdout", std::string(100, 'x') + key}, {"stderr", std::string(101, 'x') + key}}}}}});
  SecretMask secrets;
  secrets.add(key);
  const auto out = run_command(tool, {}, 60s, home.env(), RunOptions{.secrets = &secrets});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, std::string(100, 'x') + "[REDACTED]");
  EXPECT_EQ(out->stderr_text, std::string(101, 'x') + "[REDACTED]");
}

// A child that floods its output: only the head of each stream is kept, and
// a secret that runs on past the head is masked, not shown in part.
TEST_F(RunCommand, FloodedOutputIsReadButNotKept) {
  const std::size_t flood = 128u << 20;
  // Once the long key value is masked, the address cut off inside its
  // password lands in the first 8192 bytes.
  const std::string secret_at_cut =
      "key=" + std::string(60'000, 'v') + " https://user:" + std::string(20'000, 'p') + "@host rest";
  home.set_scenario({{"tools",
                      {{"tool",
                        {{"stdout", std::string(64 * 1024, 'x')},
                         {"repeat", flood / (64 * 1024)},
                         {"stderr", secret_at_cut}}}}}});
#ifndef _WIN32
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
#endif
  const auto out = run_command(tool, {}, 300s, home.env());
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, std::string(8192, 'x'));
  EXPECT_EQ(out->stderr_text, "key=[REDACTED] https://[REDACTED]");
#ifndef _WIN32
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const long grown_kib = after.ru_maxrss - before.ru_maxrss;
  EXPECT_LT(grown_kib, 32 * 1024) << "the flood was held in memory";
#endif
}

TEST_F(RunCommand, InvalidUtf8BecomesReplacementCharacters) {
  home.set_scenario({{"tools", {{"tool", {{"stdoutHex", "41 ff 42 c3"}, {"stderrHex", "b9 fa"}}}}}});
  const auto out = run_command(tool, {}, 30s, home.env());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "A\uFFFDB\uFFFD");
  EXPECT_EQ(out->stderr_text, "\uFFFD\uFFFD");
}

// A grandchild proves something only once it runs before the limit: the
// cases that have one give two starts room on a loaded machine, and learn
// from its started marker that it ran.
TEST_F(RunCommand, TimeOutEndsTheRun) {
  const fs::path held = home.root() / "holding-grandchild";
  const fs::path escaped = home.root() / "escaped-grandchild";
  home.set_scenario(
      {{"tools",
        {{"tool",
          Json::array({{{"args", {"sleep"}}, {"stdout", "started"}, {"sleepMs", 60'000}},
                       // Exits at once, but a process it started keeps the output open.
                       {{"args", {"grandchild"}},
                        {"grandchild", {{"sleepMs", 60'000}, {"startedMarker", path_to_utf8(held)}}}},
                       // Even one that left the process group cannot hold the run.
                       {{"args", {"escaped"}},
                        {"grandchild",
                         {{"sleepMs", 60'000}, {"ownGroup", true}, {"startedMarker", path_to_utf8(escaped)}}}}})}}}});
  struct Case {
    const char* arg;
    std::chrono::milliseconds limit;
    std::optional<fs::path> started;
    std::optional<std::expected<CommandOutput, InstallError>> out;
  } cases[] = {{"sleep", 1s, std::nullopt, {}}, {"grandchild", 10s, held, {}}, {"escaped", 10s, escaped, {}}};
  // Side by side: the limits are waited out once.
  std::vector<std::thread> runs;
  for (Case& c : cases) runs.emplace_back([&] { c.out = run_command(tool, {c.arg}, c.limit, home.env()); });
  for (std::thread& run : runs) run.join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    ASSERT_TRUE(c.out);
    ASSERT_FALSE(*c.out);
    EXPECT_EQ(c.out->error(), timeout_error());
    if (c.started) {
      EXPECT_TRUE(testing::started_grandchild(*c.started, 60s)) << "the grandchild never ran";
    }
  }
}

TEST_F(RunCommand, TimeOutEndsTheGrandchildToo) {
  const fs::path started = home.root() / "grandchild-started";
  home.set_scenario({{"tools",
                      {{"tool",
                        {{"grandchild", {{"sleepMs", 600'000}, {"startedMarker", path_to_utf8(started)}}},
                         {"sleepMs", 600'000}}}}}});
  // Room for the child and the grandchild to start on a loaded machine.
  const auto out = run_command(tool, {}, 10s, home.env());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), timeout_error());
  const std::optional<std::uint32_t> grandchild = testing::started_grandchild(started, 60s);
  ASSERT_TRUE(grandchild) << "the grandchild never ran";
  EXPECT_TRUE(testing::ends_within(*grandchild, 60s));
}

// Batch scripts reach the stand-in through cmd.exe on Windows.
TEST_F(RunCommand, BatchScriptReadsItsArgumentsBackExactly) {
  const std::string batch = path_to_utf8(home.place_standin(home.root() / "tools", "setup.cmd"));
  std::vector<std::string> args = {"a b", "say \"hi\"", "\"", "", "trailing\\", "x&y|z<w>v^u", "!bang!", "中文 参数", "(paren)"};
#ifndef _WIN32
  // Wine's cmd.exe expands variables again inside a script's %*, which the
  // stand-in's wrapper script uses; Windows' own cmd.exe does not.
  args.push_back("%PATH%");
#endif
  const auto out = run_command(batch, args, 30s, home.env());
  ASSERT_TRUE(out) << out.error().message;
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["tool"], "setup.cmd");
  EXPECT_EQ(calls[0]["args"].get<std::vector<std::string>>(), args);
}

// A user folder with Chinese characters and an apostrophe, for programs,
// batch scripts, arguments and the child's environment alike.
TEST(RunCommandUserFolder, ChineseAndApostrophe) {
  TempHome home;
  const fs::path user = home.root() / path_from_utf8("张伟's 文件夹");
  const std::string exe = path_to_utf8(home.place_standin(user / "bin", "tool"));
  const std::string batch = path_to_utf8(home.place_standin(user / "bin", "tool.cmd"));
  home.set_scenario({{"tools", {{"*", {{"printEnv", {"HOME"}}, {"printArgs", true}}}}}});
  Env env = home.env();
  env.set("HOME", path_to_utf8(user));
  for (const std::string& program : {exe, batch}) {
    const auto out = run_command(program, {path_to_utf8(user / "config.json")}, 30s, env);
    ASSERT_TRUE(out) << program << ": " << out.error().message;
    EXPECT_EQ(out->stdout_text, path_to_utf8(user / "config.json") + "\nHOME=" + path_to_utf8(user) + "\n")
        << program;
  }
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["tool"], "tool.cmd");
}

TEST_F(RunCommand, StartFailures) {
  const std::string batch = path_to_utf8(home.place_standin(home.root() / "tools", "setup.cmd"));
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {path_to_utf8(home.root() / "tools" / "missing"), {}},
      {"kinst-no-such-tool", {}},
      {"", {}},
      {path_to_utf8(home.root() / "tools"), {}},  // a folder
      {batch, {"line\nbreak"}},                     // would end the command inside cmd.exe
      {path_to_utf8(home.place_standin(home.bin(), "reg")), {"/d", std::string("sk-a\0b", 6), "/f"}},  // cut at the NUL
  };
  for (const Case& c : cases) {
    const auto out = run_command(c.program, c.args, 30s, home.env());
    ASSERT_FALSE(out) << c.program;
    EXPECT_EQ(out.error(), start_error()) << c.program;
  }
  EXPECT_TRUE(home.calls().empty());
}

TEST_F(RunCommand, FindsBareNamesAndPrefersExeFiles) {
  // Windows searches a bare name with ".exe" added.
  const std::string probe = kNativePathListStyle == PathListStyle::Windows ? "probe.exe" : "probe";
  home.place_standin(home.bin(), probe);
  home.place_standin(home.root() / "tools", "swap.exe");
  ASSERT_TRUE(run_command("probe", {"1"}, 30s, home.env()));
  ASSERT_TRUE(run_command(path_to_utf8(home.root() / "tools" / "swap"), {"2"}, 30s, home.env()));
  const auto calls = home.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["tool"], probe);
  EXPECT_EQ(calls[1]["tool"], "swap.exe");
}

TEST_F(RunCommand, ChildGetsToolFoldersOnPathAndTheOverlay) {
  home.set_scenario({{"tools", {{"tool", {{"printEnv", {"PATH", "KINST_MARK"}}}}}}});
  Env env = home.env();
  env.set("KINST_MARK", "set-for-children");
  const auto out = run_command(tool, {}, 30s, env);
  ASSERT_TRUE(out);

  std::vector<std::string> expected = {path_to_utf8(home.root() / "tools")};
  for (const auto& dir : tool_search_dirs(home.home(), env)) expected.push_back(path_to_utf8(dir));
  expected.erase(expected.end() - 2);  // APPDATA\npm repeats home\AppData\Roaming\npm: one place, the later
  expected.push_back(path_to_utf8(home.bin()));
  EXPECT_EQ(out->stdout_text, "PATH=" + *join_path_list(expected, kNativePathListStyle) +
                                  "\nKINST_MARK=set-for-children\n");
}

#ifdef _WIN32
TEST(BuildChildPath, InheritsWhenNoFolderOrNoWritableList) {
  const Env env({{"PATH", "C:\\Windows"}, {"HOME", "C:\\h"}});
  EXPECT_EQ(build_child_path("", env), std::nullopt);
  EXPECT_EQ(build_child_path("C:\\", env), std::nullopt);
  // A bare name puts the empty folder in front, unless PATH already has one.
  EXPECT_TRUE(build_child_path("node", env)->starts_with(";C:\\h\\"));
  EXPECT_TRUE(build_child_path("node", Env({{"PATH", "C:\\Windows;"}, {"HOME", "C:\\h"}}))->starts_with("C:\\h\\"));
  // A tool folder that cannot be written into the list: the child inherits.
  EXPECT_EQ(build_child_path("C:\\x\\node", Env({{"PATH", "C:\\Windows"}, {"HOME", "C:\\h\"odd"}})), std::nullopt);
}
#else
TEST(BuildChildPath, InheritsWhenNoFolderOrNoWritableList) {
  const Env env({{"PATH", "/usr/bin"}, {"HOME", "/h"}});
  EXPECT_EQ(build_child_path("", env), std::nullopt);
  EXPECT_EQ(build_child_path("/", env), std::nullopt);
  // A bare name puts the empty folder in front, unless PATH already has one.
  EXPECT_TRUE(build_child_path("node", env)->starts_with(":/h/"));
  EXPECT_TRUE(build_child_path("node", Env({{"PATH", "/usr/bin:"}, {"HOME", "/h"}}))->starts_with("/h/"));
  // A tool folder that cannot be written into the list: the child inherits.
  EXPECT_EQ(build_child_path("/opt/x/node", Env({{"PATH", "/usr/bin"}, {"HOME", "/h:odd"}})), std::nullopt);
}
#endif

}  // namespace
}  // namespace kinst
