#include <gtest/gtest.h>

#include <string>

#include "process/redact.h"
#include "process/secret_mask.h"
#include "support/text_encoding.h"

namespace kinst {
namespace {

constexpr std::string_view kKey = "sk-live-4f9a1c2e8b7d6a5f3e2c1b0a";

std::string with_key(std::string_view text) {
  std::string out(text);
  for (std::size_t at = out.find("KEY"); at != std::string::npos; at = out.find("KEY", at + kKey.size())) {
    out.replace(at, 3, kKey);
  }
  return out;
}

SecretMask mask_of(std::string_view secret) {
  SecretMask mask;
  mask.add(secret);
  return mask;
}

// The key as the user's tools print it.  Each text goes through what the
// runner does (masking by value, then the patterns) and, on its own, through
// the patterns alone: what a secret the installer does not hold gets.
TEST(SecretMask, TheKeyInTheWaysToolsPrintIt) {
  struct Case {
    const char* name;
    std::string text;      // KEY stands for the key
    std::string held;      // masked by value and by the patterns
    std::string not_held;  // by the patterns alone
  };
  const std::string python =
      "pydantic_core.ValidationError: base_url Input should be a valid URL [type=url_parsing, "
      "input_value={'provider': 'custom', 'default': 'm', 'api_key': '";
  const Case cases[] = {
      {"python validation error", python + "KEY'}, input_type=dict]", python + "[REDACTED]'}, input_type=dict]",
       python + "[REDACTED]'}, input_type=dict]"},
      {"json token", R"({"token":"KEY"})", R"({"token":"[REDACTED]"})", R"({"token":"[REDACTED]"})"},
      {"authorization token", "Authorization: token KEY", "Authorization: token [REDACTED]",
       "Authorization: token [REDACTED]"},
      {"api key option", "Running: tool --api-key KEY", "Running: tool --api-key [REDACTED]",
       "Running: tool --api-key [REDACTED]"},
      {"query parameter", "https://host/?token=KEY", "https://host/?token=[REDACTED]", "https://host/?token=[REDACTED]"},
      {"user name of an address", "https://KEY@host/", "https://[REDACTED]@host/", "https://[REDACTED]@host/"},
      {"json array", R"({"apiKey":["KEY"]})", R"({"apiKey":[[REDACTED]]})", R"({"apiKey":[[REDACTED]]})"},
      {"model service answer", "Incorrect API key provided: KEY.", "Incorrect API key provided: [REDACTED].",
       "Incorrect API key provided: KEY."},
      {"alone in a sentence", "failed with key KEY (401)", "failed with key [REDACTED] (401)",
       "failed with key KEY (401)"},
  };
  const SecretMask mask = mask_of(kKey);
  for (const Case& c : cases) {
    EXPECT_EQ(redact_command_output(mask.apply(with_key(c.text))), with_key(c.held)) << c.name;
    EXPECT_EQ(redact_command_output(with_key(c.text)), with_key(c.not_held)) << c.name;
  }
}

// The spellings of a held secret: as given and trimmed, JSON-escaped (with
// and without \u escapes), percent-encoded (either hex case), and inside the
// base64 of "user:secret" at each of the three places a group can start.
TEST(SecretMask, EverySpellingOfTheSecret) {
  const std::string password = "pa\"ss\\w/rd é9";
  struct Case {
    const char* name;
    std::string secret;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"as given", password, "login " + password + " done", "login [REDACTED] done"},
      {"trimmed", "  " + password + "\n", "x" + password + "x", "x[REDACTED]x"},
      {"json", password, R"(body {"p":"pa\"ss\\w/rd é9"})", R"(body {"p":"[REDACTED]"})"},
      {"json ascii", password, R"(body "pa\"ss\\w/rd \u00e99")", R"(body "[REDACTED]")"},
      {"percent", password, "u=li&p=" + percent_encode(password) + "&x", "u=li&p=[REDACTED]&x"},
      {"percent small hex", password, "p=pa%22ss%5cw%2frd%20%c3%a99;", "p=[REDACTED];"},
      {"base64 offset 0", password, "hdr " + base64_encode("lin:" + password) + " end", "hdr [REDACTED] end"},
      {"base64 offset 1", password, "hdr " + base64_encode("li:" + password) + " end", "hdr [REDACTED] end"},
      {"base64 offset 2", password, "hdr " + base64_encode("l:" + password) + " end", "hdr [REDACTED] end"},
      {"base64 as the user", password, "[" + base64_encode(password + ":x-oauth") + "]", "[[REDACTED]]"},
      {"twice and overlapping", "abcdabcdab", "abcdabcdabcdabcdab", "[REDACTED]"},
      {"other text stays", password, "no secret here", "no secret here"},
      {"below the floor: left to the patterns", "short12", "short12 password=short12", "short12 password=short12"},
      {"the floor counts characters", "安装失败请重试", "安装失败请重试", "安装失败请重试"},
      {"eight characters are masked", "安装失败请重试吧", "安装失败请重试吧。", "[REDACTED]。"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_of(c.secret).apply(c.text), c.expected) << c.name;
  static_assert(kSecretMaskFloor == 8);
}

// Output cut short: the end of a head may hold the start of the secret.
TEST(SecretMask, HeadEndingInsideTheSecret) {
  const SecretMask mask = mask_of(kKey);
  const std::string head = "npm error 401 token " + std::string(kKey.substr(0, 12));
  EXPECT_EQ(mask.apply_to_head(head), "npm error 401 token [REDACTED]");
  // Fewer bytes than the floor could be anything.
  EXPECT_EQ(mask.apply_to_head("error sk-live"), "error sk-live");
  EXPECT_EQ(mask.apply_to_head(std::string(kKey) + " and " + std::string(kKey.substr(0, 9))),
            "[REDACTED] and [REDACTED]");
}

TEST(SecretMask, EveryStringOfAnAnswer) {
  Json answer = {{"code", "COMMAND_FAILED"},
                 {"message", "npm: key " + std::string(kKey)},
                 {std::string(kKey), {"x", std::string(kKey) + "!", 3}}};
  mask_of(kKey).apply(answer);
  EXPECT_EQ(answer, (Json{{"code", "COMMAND_FAILED"},
                          {"message", "npm: key [REDACTED]"},
                          {std::string(kKey), {"x", "[REDACTED]!", 3}}}));
}

TEST(SecretMask, LargeTextStaysLinear) {
  const SecretMask mask = mask_of(kKey);
  std::string text;
  // Near misses everywhere: every spelling's start, never the whole.
  while (text.size() < (8u << 20)) text += "sk-live-4f9a1c2e8b7d6a5f3e2c1b0 ";
  EXPECT_EQ(mask.apply(text), text);
  EXPECT_EQ(mask.apply(text + std::string(kKey)), text + "[REDACTED]");
}

}  // namespace
}  // namespace kinst
