/*
 * Table tests for the version policy. They check which Node.js version strings pass the support
 * check and how a version is picked out of a tool's printed output. They also check how two
 * versions are ordered, and which conflict or check-unavailable error, if any, guards overwriting
 * an installed tool. Each table row runs through its function on its own, and a failing row prints
 * its input in quotes so that leading and trailing blanks show.
 */
#include <gtest/gtest.h>

#include "process/version_policy.h"

using namespace kinst;

namespace {

// The floor is 22.19: v22.18.1 fails, while v22.19.0 and v23.0.0 pass. The leading v is optional
// but must be lowercase. ASCII and Unicode blanks around the text are trimmed. Both a major and a
// minor number are needed. Each number must fit 32 bits, so 4294967295 passes and 4294967296
// fails. A '+' before a component is accepted; a '-' is not.
TEST(NodeVersion, SupportedTable) {
  // Ten thousand nines exceed every integer width, so the check has to reject this string rather
  // than wrap it to a small number.
  const std::string huge(10000, '9');
  const std::pair<std::string, bool> cases[] = {
      {"v22.19.0", true},  {"v22.18.1", false}, {"v23.0.0", true},       {"22.19", true},
      {" v22.19.0 \r\n", true}, {"\u3000v24.1.0\u00a0", true}, {"V22.19.0", false}, {"v22", false},
      {"v22.19-nightly", false}, {"v22.+19.0", true}, {"", false},       {"v22.-19", false},
      {"v4294967296.0", false}, {"v4294967295.0", true}, {"vv22.19", false}, {"v22..19", false},
      {"v+", false}, {"v22.19 extra", false}, {huge, false},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(node_version_supported(text), expected) << '"' << text << '"';
}

// A usable word is two to four dot-separated numbers, after quotes, brackets, trailing punctuation
// and a leading v or V are stripped. Leading zeros are dropped, so v01.002.3 gives 1.2.3. A suffix
// such as -alpha.1, a or +build makes the word unusable. A word whose number overflows is skipped
// and the search goes on, which is why the 99999999999999999999.1 row yields 2.0. A no-break space
// separates words.
TEST(ParseVersion, FirstUsableWordTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"codex-cli 0.46.0", "0.46.0"},
      {"\"0.46.0\"", "0.46.0"},
      {"\"0.47.0-alpha.1\"", ""},
      {"Hermes Agent v1.2.3 (build)", "1.2.3"},
      {"(1.2.3),", "1.2.3"},
      {"V1.2", "1.2"},
      {"1.2.3a", ""},
      {"1", ""},
      {"1..2", ""},
      {".1.2", ""},
      {"1.2.3.4.5", ""},
      {"2026.7.1-2", ""},
      {"1.2.3.4", "1.2.3.4"},
      {"99999999999999999999.1 2.0", "2.0"},
      {"v01.002.3", "1.2.3"},
      {"", ""},
      {"   \t  ", ""},
      {"version:\u00a03.4", "3.4"},
      {"x\xC0\xA0" "1.5", ""},  // an overlong blank is no separator
      {"1.2+build", ""},
  };
  // value_or maps an empty result to "", so an expected empty string means that no version was
  // found.
  for (auto [text, expected] : cases) {
    EXPECT_EQ(normalize_version(text).value_or(""), expected) << '"' << text << '"';
  }
}

// Missing trailing components count as zero. Components compare as numbers, so 10 beats 9. A
// component may be as large as 2^64-1. If either side fails to parse, the result is Unknown rather
// than an order.
TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    VersionComparison expected;
  } cases[] = {
      {"1.2", "1.2.0", VersionComparison::Equal},
      {"1.10", "1.9", VersionComparison::Newer},
      {"1.2", "1.2.0.1", VersionComparison::Older},
      {"x", "1.2", VersionComparison::Unknown},
      {"1.2", "", VersionComparison::Unknown},
      {"18446744073709551615.0", "18446744073709551614.9", VersionComparison::Newer},
  };
  for (auto c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// When overwriting is not allowed, each row with a parsable package version raises
// VERSION_CONFLICT, and the comparison picks the text: package newer, equal, installed newer, or
// installed unreadable (then currentVersion is empty). When overwriting is allowed but the package
// text is missing or unparsable, the result is VERSION_CHECK_UNAVAILABLE and the installed version
// is kept. The allowed 0.1-to-0.2 row proceeds with no error.
TEST(CheckVersionOverwrite, MessagesAndVersions) {
  struct Case {
    const char* name;
    const char* installed;
    std::optional<std::string_view> package;
    bool allow;
    const char* code;  // empty: proceed
    const char* message;
    std::optional<std::string> current;
    std::optional<std::string> target;
  } cases[] = {
      {"Codex CLI", "codex-cli 0.45.0", "\"0.46.0\"", false, "VERSION_CONFLICT",
       "检测到 Codex CLI 已安装版本 0.45.0，安装包版本 0.46.0。检测到可用更新，确认后将覆盖为安装版本。", "0.45.0",
       "0.46.0"},
      {"Hermes", "hermes 1.2.0", "1.2", false, "VERSION_CONFLICT",
       "检测到 Hermes 已安装版本 1.2.0，安装包版本 1.2。当前版本与安装版本相同，建议保留现有版本。", "1.2.0", "1.2"},
      {"Hermes", "v2.0", "1.9.9", false, "VERSION_CONFLICT",
       "检测到 Hermes 已安装版本 2.0，安装包版本 1.9.9。当前版本更高，默认保留现有版本以避免降级。", "2.0", "1.9.9"},
      {"Codex CLI", "no version here", "1.2.3", false, "VERSION_CONFLICT",
       "检测到 Codex CLI 已安装版本 unknown，安装包版本 1.2.3。版本信息无法完全确认，请选择是否覆盖现有安装。",
       std::nullopt, "1.2.3"},
      {"Codex CLI", "0.45.0", std::nullopt, true, "VERSION_CHECK_UNAVAILABLE",
       "暂时无法确认 Codex CLI 的安装版本，已保留现有版本。网络恢复后重新运行安装器即可检查更新。", "0.45.0",
       std::nullopt},
      {"Kestrune", "", "2026.7.1-2", true, "VERSION_CHECK_UNAVAILABLE",
       "暂时无法确认 Kestrune 的安装版本，已保留现有版本。网络恢复后重新运行安装器即可检查更新。", std::nullopt,
       std::nullopt},
      {"Hermes", "0.1", "0.2", true, "", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = check_version_overwrite(c.name, c.installed, c.package, c.allow);
    if (std::string(c.code).empty()) {
      EXPECT_FALSE(r.has_value()) << c.installed;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.installed;
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->message, c.message);
    // Versions are kept as normalized, not padded: installed 1.2.0 against package 1.2 keeps both
    // spellings even though they compare Equal.
    EXPECT_EQ(r->currentVersion, c.current);
    EXPECT_EQ(r->targetVersion, c.target);
  }
  // With neither version known the error carries no version keys at all.
  auto bare = check_version_overwrite("Kestrune", "", "2026.7.1-2", false);
  ASSERT_TRUE(bare);
  // Here the installed text is empty and the package text is unusable, so only the two members
  // without versions are written.
  EXPECT_EQ(to_json(*bare).size(), 2u);
}

}  // namespace
