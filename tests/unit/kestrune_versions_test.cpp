/*
 * Checks the Kestrune version and command helpers with table-driven cases, streaming each input
 * into the failure message so a failing row can be found. Version handling builds up in steps:
 * parse_version_parts reads raw tokens, parse_version_output finds a token in text,
 * compare_with_pinned_version orders it against kPinnedVersion, and decide_version_conflict acts
 * on that ordering. After these come the post-install check, the displayed command arguments and
 * the command failure messages. The expected values pin the exact user-facing text, so any change
 * to message wording must also change these rows.
 */
#include <gtest/gtest.h>

#include "installer/kestrune/agent.h"
#include "installer/kestrune/versions.h"

namespace kinst::kestrune {
namespace {

TEST(KestruneVersion, TokenParts) {
  // A token is three dot-separated numbers with an optional dash and build number. Leading plus
  // signs are accepted and a missing build reads as 0. The first field holds the full 64-bit
  // unsigned range, and one past it is rejected. An extra field, a second dash, a non-numeric or
  // empty part, or an empty string all yield nullopt.
  const std::pair<const char*, std::optional<VersionParts>> cases[] = {
      {"2026.7.1-2", VersionParts{2026, 7, 1, 2}},
      {"2026.7.1", VersionParts{2026, 7, 1, 0}},
      {"+2026.+7.1-+3", VersionParts{2026, 7, 1, 3}},
      {"18446744073709551615.0.0", VersionParts{18446744073709551615ull, 0, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"2026.7", std::nullopt},
      {"2026.7.1.4", std::nullopt},
      {"1.2.3-4-5", std::nullopt},
      {"2026.7.1-beta", std::nullopt},
      {"2026.7.1-", std::nullopt},
      {"2026..1", std::nullopt},
      {"+.1.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [token, parts] : cases) EXPECT_EQ(parse_version_parts(token), parts) << token;
}

TEST(KestruneVersion, FirstTokenOfOutput) {
  // The first version-shaped token is taken from the surrounding text, dropping a leading v,
  // brackets, quotes or an ideographic space around it. The dash-separated date 2026-07-01 is not
  // dotted, so 1.2.3 is found instead. Text with no token gives nullopt, which value_or turns into
  // an empty string here.
  const std::pair<const char*, const char*> cases[] = {
      {"kestrune 2026.7.1-2", "2026.7.1-2"},
      {"v2026.7.1\n", "2026.7.1"},
      {"(2026.7.1-2)", "2026.7.1-2"},
      {"Kestrune CLI\u3000\"2026.8.0-1\",", "2026.8.0-1"},
      {"built 2026-07-01 version 1.2.3", "1.2.3"},
      {"no version here", ""},
      {"", ""},
  };
  for (auto [text, token] : cases) EXPECT_EQ(parse_version_output(text).value_or(""), token) << text;
}

TEST(KestruneVersion, OrderingAgainstPinned) {
  // Fields compare as numbers, so 2026.07.1-2 equals the pin and build 10 is newer than build 2. A
  // missing build counts as 0 and is therefore older than -2. An unparsable installed version is
  // NotComparable rather than an error.
  const std::pair<const char*, VersionOrdering> cases[] = {
      {"2026.7.1-2", VersionOrdering::Equal},   {"2026.07.1-2", VersionOrdering::Equal},
      {"2026.7.1-10", VersionOrdering::Newer},  {"2026.7.1", VersionOrdering::Older},
      {"2026.6.0", VersionOrdering::Older},     {"2027.0.0", VersionOrdering::Newer},
      {"2026.7", VersionOrdering::NotComparable},
  };
  for (auto [installed, ordering] : cases) EXPECT_EQ(compare_with_pinned_version(installed, kPinnedVersion), ordering) << installed;
}

TEST(KestruneVersion, ConflictDecision) {
  // Without permission to overwrite, each comparable version (older, equal or newer) yields a
  // VersionConflict that carries both versions and its own message. With permission, an equal
  // version passes. An unparsable version yields VersionCheckUnavailable even when overwriting is
  // allowed, still recording the raw text and the pinned version.
  struct Case {
    const char* installed;
    bool allow;
    std::optional<InstallError> expected;
  } cases[] = {
      {"2026.6.0", false,
       with_versions(make_install_error(InstallErrorCode::VersionConflict,
                                        "检测到已安装版本 2026.6.0，安装包版本 2026.7.1-2 更新，是否覆盖现有版本？"),
                     "2026.6.0", "2026.7.1-2")},
      {"2026.7.1-2", false,
       with_versions(make_install_error(InstallErrorCode::VersionConflict,
                                        "检测到已安装版本 2026.7.1-2，当前版本与安装包版本 2026.7.1-2 相同，是否覆盖现有版本？"),
                     "2026.7.1-2", "2026.7.1-2")},
      {"2026.8.0", false,
       with_versions(make_install_error(InstallErrorCode::VersionConflict,
                                        "检测到已安装版本 2026.8.0，当前版本高于安装包版本 2026.7.1-2，不会自动降级，是否覆盖现有版本？"),
                     "2026.8.0", "2026.7.1-2")},
      {"2026.7.1-2", true, std::nullopt},
      {"garbled", true,
       with_versions(make_install_error(InstallErrorCode::VersionCheckUnavailable,
                                        "暂时无法确认 Kestrune 的安装版本，已保留现有版本。重新运行安装器即可再次检查更新。"),
                     "garbled", "2026.7.1-2")},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_version_conflict(c.installed, kPinnedVersion, c.allow), c.expected) << c.installed;
}

TEST(KestruneVersion, UnreadableVersionAsksTheUser) {
  // When no version can be read, the user decides. Refusing yields VERSION_CONFLICT whose JSON
  // carries only the target version, and allowing yields no error.
  const auto refused = decide_unreadable_version(false);
  ASSERT_TRUE(refused);
  EXPECT_EQ(to_json(*refused), Json::parse(R"({"code":"VERSION_CONFLICT","message":"版本信息无法完全确认，请选择是否覆盖现有安装。","targetVersion":"2026.7.1-2"})"));
  EXPECT_FALSE(decide_unreadable_version(true));
}

TEST(KestruneVersion, CheckAfterInstallationWantsTheWholeToken) {
  // The pinned token counts only when it stands whole. Inside a longer number (12026…, -20) or
  // followed by a further dotted field, it is a mismatch. A dashed name prefix, a v, or trailing
  // punctuation is accepted. stderr is searched as well as stdout. A non-zero exit reports
  // kVersionRunFailedMessage even when the output holds the right version.
  const InstallError failed = make_install_error(InstallErrorCode::CommandFailed, kVersionRunFailedMessage);
  const InstallError mismatch = make_install_error(InstallErrorCode::CommandFailed, kVersionMismatchMessage);
  struct Case {
    CommandOutput output;
    std::expected<std::string, InstallError> expected;
  } cases[] = {
      {{"kestrune 2026.7.1-2 (abc)\n", "", 0, true}, "2026.7.1-2"},
      {{"banner\n", "warn\nv2026.7.1-2.\n", 0, true}, "2026.7.1-2"},
      {{"kestrune-2026.7.1-2\n", "", 0, true}, "2026.7.1-2"},
      {{"2026.7.1-20\n", "", 0, true}, std::unexpected(mismatch)},
      {{"12026.7.1-2\n", "", 0, true}, std::unexpected(mismatch)},
      {{"2026.7.1-2.1 1.2026.7.1-2\n", "", 0, true}, std::unexpected(mismatch)},
      {{"2026.7.1-2\n", "", 1, false}, std::unexpected(failed)},
      {{"", "", 0, true}, std::unexpected(mismatch)},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_kestrune_version(c.output), c.expected) << c.output.stdout_text;
}

TEST(KestruneCommand, DisplayedArguments) {
  using Args = std::vector<std::string>;
  // The value after a separate --port becomes [hidden], and a trailing --port with no value still
  // shows the placeholder. The --port=value form is passed through unchanged.
  const std::pair<Args, const char*> cases[] = {
      {{"gateway", "run", "--port", "18790"}, "gateway run --port [hidden]"},
      {{"gateway", "--port"}, "gateway --port [hidden]"},
      {{"gateway", "--port=18790"}, "gateway --port=18790"},
      {{"install", "--global", "kestrune@2026.7.1-2"}, "install --global kestrune@2026.7.1-2"},
      {{}, ""},
  };
  for (const auto& [args, shown] : cases) EXPECT_EQ(display_command_args(args), shown);
}

TEST(KestruneCommand, FailureMessages) {
  // This text follows a module name chosen from the arguments: Kestrune for the kestrune package,
  // Codex CLI for the codex package, and a generic task name otherwise.
  const std::string interrupted = " 的安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。";
  const std::string long_detail = std::string(8190, 'x') + "\xE4\xB8\xAD";  // a character across byte 8192
  // An interruption is recognised either from the negative exit code or from output that is only
  // ^C once trimmed; text after ^C makes it an ordinary failure. Ordinary failures quote the
  // trimmed output, or say no diagnostic output when both streams are blank, and say unknown exit
  // code when none is set. The quoted output masks a port after a colon and an api_key value. With
  // 8193 bytes of detail, only the 8190 bytes before the three-byte character are kept, so that
  // character is not split.
  struct Case {
    const char* args;
    CommandOutput output;
    std::string message;
  } cases[] = {
      {"install --global kestrune@2026.7.1-2", {"other text", "", -1073741510, false}, "Kestrune" + interrupted},
      {"install -g @openai/codex", {"", "  ^C \n", 1, false}, "Codex CLI" + interrupted},
      {"gateway stop --json", {"^C\n", "", 1, false}, "安装任务" + interrupted},
      {"gateway stop --json", {"^C\nmore", "", 1, false}, "Kestrune command `gateway stop --json` failed (exit code 1): ^C\nmore"},
      {"gateway start --json", {" \n", "\t", 1, false}, "Kestrune command `gateway start --json` failed (exit code 1): no diagnostic output"},
      {"gateway start --json", {"word", "  ", std::nullopt, false}, "Kestrune command `gateway start --json` failed (unknown exit code): word"},
      {"gateway run --port [hidden]", {"", "listen 127.0.0.1:18789 failed api_key=abc", 2, false},
       "Kestrune command `gateway run --port [hidden]` failed (exit code 2): listen 127.0.0.1:[hidden] failed api_key=[REDACTED]"},
      {"x", {"", long_detail, 1, false}, "Kestrune command `x` failed (exit code 1): " + std::string(8190, 'x')},
  };
  for (const auto& c : cases) {
    const InstallError error = command_failure_error(c.args, c.output);
    EXPECT_EQ(error, make_install_error(InstallErrorCode::CommandFailed, c.message)) << c.args;
  }
}

}  // namespace
}  // namespace kinst::kestrune
