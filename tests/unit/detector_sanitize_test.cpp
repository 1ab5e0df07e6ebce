/*
 * Checks that sanitize_text reduces raw program output to one cleaned line and that sanitize_path
 * either hides the home folder or keeps only the last name. Each table row gives a raw input, an
 * optional home text and the expected result, and all rows run in one loop that tags any failure
 * with the row's name. The rows fix which white space is stripped and which control bytes are
 * dropped. They also show that invalid UTF-8 becomes U+FFFD, how home text is found, and which key
 * words have their values replaced by <REDACTED>.
 */
#include <gtest/gtest.h>

#include <string>

#include "detector/sanitize.h"

namespace kinst::detector {
namespace {

TEST(SanitizeText, CleansToOneLine) {
  // One row: name only labels a failure, and home is handed to sanitize_text as it stands.
  struct Case {
    const char* name;
    std::string raw;
    std::optional<std::string> home;
    std::string expected;
  };
  // Shared by the home rows; the case-sensitive row shows that a lower-case spelling of it is not
  // matched.
  const std::optional<std::string> home = std::string("C:\\Users\\li");
  // The redaction rows show that a value ends at white space or a quote and may come from the next
  // line. A key word is found even inside a longer word. A URL is redacted only when it carries
  // both a user and a password.
  const std::vector<Case> cases = {
      {"crlf", "v22.19.0\r\n", std::nullopt, "v22.19.0"},
      {"blank lines first", "\n  \r\n\t\n  git version 2.47.1  \nnext", std::nullopt, "git version 2.47.1"},
      {"white space only", " \n\t\r\n\xE3\x80\x80", std::nullopt, ""},
      {"colour escape loses only ESC", "\x1b[32mv1.0\x1b[0m", std::nullopt, "[32mv1.0[0m"},
      {"tab and lone CR stay", "a\tb\rc\n", std::nullopt, "a\tb\rc"},
      {"C1 control dropped", "v1\xC2\x85.0", std::nullopt, "v1.0"},
      {"invalid byte", "v\xFF" "1", std::nullopt, "v\xEF\xBF\xBD" "1"},
      {"home replaced", "C:\\Users\\li\\AppData\\Roaming\\npm\\npm.cmd", home,
       "<USER_HOME>\\AppData\\Roaming\\npm\\npm.cmd"},
      {"home is case-sensitive", "c:\\users\\li\\x", home, "c:\\users\\li\\x"},
      {"empty home is no home", "abc", std::string(), "abc"},
      // The home is compared in the cleaned form of the text it is looked for in.
      {"home not valid UTF-8", "/home/us\xE9r/bin/node", std::string("/home/us\xE9r"), "<USER_HOME>/bin/node"},
      {"home with a control character", "/home/a\x01" "b/bin/node", std::string("/home/a\x01" "b"),
       "<USER_HOME>/bin/node"},
      {"token", "token: abc123 rest", std::nullopt, "token=<REDACTED> rest"},
      {"key words in any case", "TOKEN=a Api-Key:b apikey = c API_KEY=d", std::nullopt,
       "TOKEN=<REDACTED> Api-Key=<REDACTED> apikey=<REDACTED> API_KEY=<REDACTED>"},
      {"value on next line joins", "token:\n  secret\nafter", std::nullopt, "token=<REDACTED>"},
      {"key word inside a word", "mytoken=abc", std::nullopt, "mytoken=<REDACTED>"},
      // KELVIN SIGN folds to k, as it does for the command-output masking.
      {"kelvin sign in a key word", "to\xE2\x84\xAA" "en=secret api\xE2\x84\xAA" "ey: s2", std::nullopt,
       "to\xE2\x84\xAA" "en=<REDACTED> api\xE2\x84\xAA" "ey=<REDACTED>"},
      {"no separator", "token abc", std::nullopt, "token abc"},
      {"authorization scheme and credential", "Authorization: Bearer sk-123 tail", std::nullopt,
       "Authorization=<REDACTED> tail"},
      {"authorization plain value", "authorization=sk-123 tail", std::nullopt, "authorization=<REDACTED> tail"},
      {"url user and password", "fetch https://bob:pa:ss@host.test/x", std::nullopt,
       "fetch https://<REDACTED>@host.test/x"},
      {"url user only", "https://bob@host.test/x", std::nullopt, "https://bob@host.test/x"},
      {"quoted names", R"({"token":"a b","api_key": 'c'} {\"password\":\"d\"})", std::nullopt,
       R"({"token=<REDACTED> b","api_key=<REDACTED> {\"password=<REDACTED>)"},
      {"more names", "passwd=a credentials=b client_secret=c private_key=d _auth=e id_token=f", std::nullopt,
       "passwd=<REDACTED> credentials=<REDACTED> client_secret=<REDACTED> private_key=<REDACTED> _auth=<REDACTED> "
       "id_token=<REDACTED>"},
      {"sig only as a query parameter", "https://h/?sig=abc design=x", std::nullopt,
       "https://h/?sig=<REDACTED> design=x"},
  };
  // Each row passes its own home, so rows with std::nullopt exercise the text with no home
  // replacement at all.
  for (const Case& c : cases) EXPECT_EQ(sanitize_text(c.raw, c.home), c.expected) << c.name;
}

// 4094 spaces plus x fill 4095 bytes, so the lead byte of the two-byte é is byte 4096. The cut
// leaves it alone, it becomes U+FFFD, and the line after the newline lies past the limit and never
// shows.
TEST(SanitizeText, JudgesOnlyTheFirst4096Bytes) {
  std::string blank(4094, ' ');
  // A two-byte character cut at the limit, then a line after the limit.
  std::string raw = blank + "x\xC3\xA9\nlater";
  EXPECT_EQ(sanitize_text(raw, std::nullopt), "x\xEF\xBF\xBD");

  // 4096 newlines fill the whole window, so v1 lies past it and the result is empty rather than
  // v1.
  std::string only_late = std::string(4096, '\n') + "v1";
  EXPECT_EQ(sanitize_text(only_late, std::nullopt), "");
}

// With a home, a path under it starts with <USER_HOME> and any other path stays whole. With no
// home, or an empty one, only the last name is kept, a trailing separator is passed over, and the
// root alone gives <PATH>.
TEST(SanitizePath, HidesTheHomeFolder) {
  namespace fs = std::filesystem;
  EXPECT_EQ(sanitize_path(fs::path("/home/li/.local/bin/node"), std::string("/home/li")), "<USER_HOME>/.local/bin/node");
  EXPECT_EQ(sanitize_path(fs::path("/opt/nodejs/node"), std::string("/home/li")), "/opt/nodejs/node");
  EXPECT_EQ(sanitize_path(fs::path("/opt/nodejs/node"), std::nullopt), "node");
  EXPECT_EQ(sanitize_path(fs::path("/opt/nodejs/"), std::nullopt), "nodejs");
  EXPECT_EQ(sanitize_path(fs::path("/"), std::nullopt), "<PATH>");
  EXPECT_EQ(sanitize_path(fs::path("/opt/nodejs/node"), std::string()), "node");
}

// A folder name with no Unicode form: the home text from the environment and
// the path are compared in the same lossy form, so the name never shows.
TEST(SanitizePath, HidesAHomeFolderWithoutUnicodeForm) {
#ifdef _WIN32
  // An unpaired surrogate; the environment gives it as U+FFFD.
  const std::filesystem::path path(std::wstring(L"C:\\Users\\li\xD800\\npm\\npm.cmd"));
  const std::string home = "C:\\Users\\li\xEF\xBF\xBD";
  const std::string expected = "<USER_HOME>\\npm\\npm.cmd";
#else
  // Bytes of another encoding, as the environment gives them.
  const std::filesystem::path path(std::string("/home/us\xE9r/.local/bin/node"));
  const std::string home = "/home/us\xE9r";
  const std::string expected = "<USER_HOME>/.local/bin/node";
#endif
  // The home arrives as UTF-8 text while the path holds the platform's own form; the expected
  // output shows that the home is still found and replaced.
  EXPECT_EQ(sanitize_path(path, home), expected);
}

}  // namespace
}  // namespace kinst::detector
