/*
 * Covers text and argument helpers used when running npm and other tools. It checks picking the
 * first or last non-blank output line and recognising the command runner's timeout error. It also
 * checks appending npm fetch and mirror options, plus the fixed npm limits and default mirror
 * address.
 */
#include <gtest/gtest.h>

#include "installer/endpoints.h"
#include "process/npm.h"
#include "process/tool_locator.h"
#include "support/unicode_space.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;

// From either end: the first line answers a tool's --version, the last one
// npm's prefix (npm may print notices before it).
TEST(NonemptyLine, SkipsBlankLinesAndTrimsFromEitherEnd) {
  // Blank lines are skipped, including lines made only of Unicode spaces, and the chosen line is
  // trimmed. A line feed splits lines, and only a carriage return right before it is stripped, so
  // an inner \r stays. Empty or all-blank text gives nullopt at both ends.
  struct Case {
    const char* text;
    std::optional<std::string> first;
    std::optional<std::string> last;
  } cases[] = {
      {"", std::nullopt, std::nullopt},
      {" \n\t\r\n\r\n", std::nullopt, std::nullopt},
      {"\n  \r\n  C:\\npm prefix  \r\nnotice\n", "C:\\npm prefix", "notice"},
      {"npm notice New minor version\r\nnpm notice run it\n  C:\\npm prefix  \r\n\n \n", "npm notice New minor version",
       "C:\\npm prefix"},
      {"no line feed", "no line feed", "no line feed"},
      {"\n\nlast ", "last", "last"},
      {"\u3000\u00a0中文\u2003\n", "中文", "中文"},  // Unicode blanks are trimmed too
      {"a\rb\n", "a\rb", "a\rb"},                 // only a "\r" at the end belongs to the line ending
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_nonempty_line(c.text), c.first) << c.text;
    EXPECT_EQ(last_nonempty_line(c.text), c.last) << c.text;
  }
}

TEST(IsCommandTimeout, OnlyTheRunnersTimeOut) {
  // A timeout is recognised only when the CommandFailed code comes with exactly
  // kCommandTimeoutMessage. The same text under another code, or a near-identical string, does not
  // count.
  struct Case {
    InstallErrorCode code;
    std::string_view message;
    bool expected;
  } cases[] = {
      {InstallErrorCode::CommandFailed, kCommandTimeoutMessage, true},
      {InstallErrorCode::CommandFailed, kCommandOutputReadFailedMessage, false},
      {InstallErrorCode::CommandStartFailed, kCommandTimeoutMessage, false},
      {InstallErrorCode::CommandFailed, "系统命令执行超时", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_command_timeout(make_install_error(c.code, c.message)), c.expected) << c.message;
  }
}

TEST(NpmArguments, FetchOptionsThenMirror) {
  Endpoints endpoints;
  endpoints.npm_mirror_registry = "https://mirror.test";
  // Fetch options are appended after the caller's arguments, and the mirror comes last as a
  // separate --registry flag and value.
  const auto args = with_npm_mirror(with_npm_fetch_options({"install", "-g", "x"}), endpoints.npm_mirror_registry);
  EXPECT_EQ(args, (std::vector<std::string>{"install", "-g", "x", "--fetch-timeout=60000", "--fetch-retries=1",
                                            "--fetch-retry-mintimeout=1000", "--fetch-retry-maxtimeout=10000",
                                            "--registry", "https://mirror.test"}));
}

TEST(NpmDefaults, FixedLimitsAndMirrorAddress) {
  EXPECT_EQ(kNpmFirstTryLimit, 120s);
  EXPECT_EQ(kNpmPrefixTimeout, 30s);
  const std::string& mirror = default_endpoints().npm_mirror_registry;
  ASSERT_TRUE(mirror.starts_with("https://"));
  EXPECT_EQ(mirror.find('/', 8), std::string::npos) << "a host name only";
  // The mirror must not itself be recognised as the default registry.
  EXPECT_EQ(mirror.find("npmjs"), std::string::npos);
}

}  // namespace
}  // namespace kinst
