#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "install_types.h"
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

// A base64 text in the URL-safe alphabet, with or without its padding.
std::string base64url(std::string_view bytes, bool padded) {
  std::string text = base64_encode(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  if (!padded) text.erase(text.find_last_not_of('=') + 1);
  return text;
}

// The spellings of a held secret: as given and trimmed; JSON-escaped by any
// writer's choice of escapes (\u in either hex case, "\/", the HTML-safe
// \u0026 \u003c \u003e \u0027), and JSON inside a JSON string;
// percent-encoded by any encoder's choice of what to keep ("/", "!'()*",
// "+" for a space), in either hex case, also mixed within one text; and
// inside the base64 of "user:secret", standard or URL-safe, at each of the
// three places a group can start.
TEST(SecretMask, EverySpellingOfTheSecret) {
  const std::string password = "pa\"ss\\w/rd é9";
  const std::string markup = "k<e&y>'(s)!*/ 9~ü";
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
      {"json with \\/ (PHP)", password, R"(body "pa\"ss\\w\/rd \u00e99")", R"(body "[REDACTED]")"},
      {"json upper-case hex", password, R"(body "pa\"ss\\w/rd \u00E99")", R"(body "[REDACTED]")"},
      {"json html-safe escapes", markup, R"({"k":"k\u003ce\u0026y\u003e\u0027(s)!*/ 9~ü"})", R"({"k":"[REDACTED]"})"},
      {"json inside json", password, R"({"body":"{\"p\":\"pa\\\"ss\\\\w/rd é9\"}"})",
       R"({"body":"{\"p\":\"[REDACTED]\"}"})"},
      {"json inside json, ascii", password, R"("{\"p\":\"pa\\\"ss\\\\w\\/rd \\u00e99\"}")",
       R"("{\"p\":\"[REDACTED]\"}")"},
      {"percent keeping / (quote)", password, "p=pa%22ss%5Cw/rd%20%C3%A99&", "p=[REDACTED]&"},
      {"percent with + (quote_plus)", password, "p=pa%22ss%5Cw%2Frd+%C3%A99&", "p=[REDACTED]&"},
      {"percent keeping !'()* (encodeURIComponent)", markup, "k=k%3Ce%26y%3E'(s)!*%2F%209~%C3%BC&",
       "k=[REDACTED]&"},
      {"percent keeping / and + for a space", markup, "k=k%3Ce%26y%3E%27%28s%29%21%2A/+9~%C3%BC&", "k=[REDACTED]&"},
      {"percent, every character its own way", markup, "k=k<e%26y%3e'%28s)!%2a/+9%7E%c3%BC&", "k=[REDACTED]&"},
      {"percent inside json", markup, R"({"u":"https:\/\/h\/?k=k%3Ce%26y%3E%27%28s%29%21%2A\/%209~%C3%BC"})",
       R"({"u":"https:\/\/h\/?k=[REDACTED]"})"},
      {"base64url padded", markup, "t=" + base64url("user:" + markup, true) + "&", "t=[REDACTED]&"},
      {"base64url unpadded", markup, "t=" + base64url("user:" + markup, false) + "&", "t=[REDACTED]&"},
      {"twice and overlapping", "abcdabcdab", "abcdabcdabcdabcdab", "[REDACTED]"},
      {"other text stays", password, "no secret here", "no secret here"},
      {"below the floor: left to the patterns", "short12", "short12 password=short12", "short12 password=short12"},
      {"the floor counts characters", "安装失败请重试", "安装失败请重试", "安装失败请重试"},
      {"eight characters are masked", "安装失败请重试吧", "安装失败请重试吧。", "[REDACTED]。"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_of(c.secret).apply(c.text), c.expected) << c.name;
  static_assert(kSecretMaskFloor == 8);
}

// Output cut short: the end of a head may hold the start of the secret, in
// any spelling.  The floor counts the secret's characters, not the bytes of
// its spelling.
TEST(SecretMask, HeadEndingInsideTheSecret) {
  std::string accented = "sk-";
  for (int i = 0; i < 20; ++i) accented += "é";
  struct Case {
    const char* name;
    std::string secret;
    std::string head;
    std::string expected;
  };
  const std::string key(kKey);
  const Case cases[] = {
      {"twelve characters", key, "npm error 401 token " + key.substr(0, 12), "npm error 401 token [REDACTED]"},
      {"fewer than the floor could be anything", key, "error sk-live", "error sk-live"},
      {"whole, then cut", key, key + " and " + key.substr(0, 9), "[REDACTED] and [REDACTED]"},
      {"eight two-byte characters", accented, "error sk-ééééé", "error [REDACTED]"},
      {"seven characters in eleven bytes", accented, "error sk-éééé", "error sk-éééé"},
      {"json: eight characters", accented, R"(error "sk-\u00e9\u00e9\u00e9\u00e9\u00e9)", R"(error "[REDACTED])"},
      {"json: seven characters in 27 bytes", accented, R"(error "sk-\u00e9\u00e9\u00e9\u00e9)",
       R"(error "sk-\u00e9\u00e9\u00e9\u00e9)"},
      {"percent: cut inside an escape", accented, "k=sk-%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3", "k=[REDACTED]"},
      {"percent: seven characters and a half", accented, "k=sk-%C3%A9%C3%A9%C3%A9%C3%A9%C3",
       "k=sk-%C3%A9%C3%A9%C3%A9%C3%A9%C3"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_of(c.secret).apply_to_head(c.head), c.expected) << c.name;
}

// The base64 of "user:secret" cut short by the end of a head: masked, from
// the start of its word, once the characters there carry kSecretMaskFloor
// of the secret's characters.  The user's name decides where the secret's
// first byte stands in a three-byte group; the character before the
// secret's own shares bits with the ":" before it.
TEST(SecretMask, HeadEndingInsideTheBase64OfTheSecret) {
  // Its base64 holds "+" and "/" near the front; its eighth character
  // takes two bytes.
  const std::string key = "sk?>~9fü3a/1c7e5b2d";
  const std::size_t eight = std::string_view("sk?>~9fü").size();
  struct Case {
    const char* name;
    std::string prefix;  // the bytes before the secret's
    bool url_safe;
    std::size_t bytes;  // of the secret the cut text carries whole, and no more
    bool masked;
  };
  const Case cases[] = {
      {"first byte of a group, eight characters", "ab:", false, eight, true},
      {"first byte of a group, seven and a half", "ab:", false, eight - 1, false},
      {"second byte of a group, eight characters", "abc:", false, eight, true},
      {"second byte of a group, seven and a half", "abc:", false, eight - 1, false},
      {"third byte of a group, eight characters", "user:", false, eight, true},
      {"third byte of a group, seven and a half", "user:", false, eight - 1, false},
      {"url-safe, first byte", "ab:", true, eight, true},
      {"url-safe, second byte", "abc:", true, eight, true},
      {"url-safe, third byte", "user:", true, eight, true},
      {"url-safe, seven and a half", "abc:", true, eight - 1, false},
      {"the secret as the user", "", false, eight, true},
      {"most of the secret", "user:", true, key.size() - 3, true},
  };
  const SecretMask mask = mask_of(key);
  for (const Case& c : cases) {
    const std::string bytes = c.prefix + key + ":x";
    const std::string encoded = c.url_safe ? base64url(bytes, true) : base64_encode(bytes);
    // The fewest characters that carry the bytes, or the most that carry
    // no more.
    const std::size_t carried = c.prefix.size() + c.bytes;
    const std::size_t cut = c.masked ? (8 * carried + 5) / 6 : (8 * (carried + 1) + 5) / 6 - 1;
    const std::string head = "npm error Basic " + encoded.substr(0, cut);
    EXPECT_EQ(mask.apply_to_head(head), c.masked ? "npm error Basic [REDACTED]" : head) << c.name;
  }
  // Not the secret: the same text with one character changed.
  std::string other = base64_encode("user:" + key).substr(0, 24);
  other[14] = other[14] == 'A' ? 'B' : 'A';
  EXPECT_EQ(mask.apply_to_head("Basic " + other), "Basic " + other);
}

std::string times(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Keys made of a character with escaped forms many times over, then one
// with none: any quote or backslash of a text may begin one of their
// spellings, and one a character short, or not ending as the key does, is
// not theirs.
TEST(SecretMask, KeysOfOneEscapedCharacterManyTimes) {
  const std::string quotes = std::string(120, '"') + "x";
  const std::string backslashes = std::string(120, '\\') + "x";
  const std::string pairs = times("\"x", 40);
  struct Case {
    const char* name;
    const std::string& secret;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"quotes as given", quotes, "a " + quotes + " b", "a [REDACTED] b"},
      {"quotes in JSON", quotes, "v=" + times("\\\"", 120) + "x;", "v=[REDACTED];"},
      {"quotes as \\u0022 and \\\"", quotes, "v=" + times("\\u0022\\\"", 60) + "x;", "v=[REDACTED];"},
      {"quotes in JSON inside JSON", quotes, "v=" + times("\\\\\\\"", 120) + "x;", "v=[REDACTED];"},
      {"quotes percent-encoded", quotes, "v=" + times("%22", 120) + "x;", "v=[REDACTED];"},
      {"quotes percent-encoded inside JSON", quotes, "v=" + times("\\u002522", 120) + "x;", "v=[REDACTED];"},
      {"one quote short", quotes, "v=" + times("\\\"", 119) + "x;", "v=" + times("\\\"", 119) + "x;"},
      {"one quote more", quotes, "v=" + times("\\\"", 121) + "x;", "v=\\\"[REDACTED];"},
      {"quotes not ending in x", quotes, "v=" + times("\\\"", 130) + "y;", "v=" + times("\\\"", 130) + "y;"},
      {"near misses, then the key", quotes, times("%22", 119) + "x " + times("\\\"", 120) + "x",
       times("%22", 119) + "x [REDACTED]"},
      {"sixty in a row", quotes, times(times("\\\"", 120) + "x;", 60), times("[REDACTED];", 60)},
      {"backslashes as given", backslashes, "a " + backslashes + " b", "a [REDACTED] b"},
      {"backslashes in JSON", backslashes, "v=" + times("\\\\", 120) + "x;", "v=[REDACTED];"},
      {"backslashes as \\u005c", backslashes, "v=" + times("\\u005c", 120) + "x;", "v=[REDACTED];"},
      {"backslashes in JSON inside JSON", backslashes, "v=" + times("\\\\\\\\", 120) + "x;", "v=[REDACTED];"},
      {"backslashes percent-encoded, either case", backslashes, "v=" + times("%5C%5c", 60) + "x;", "v=[REDACTED];"},
      {"half the backslashes in JSON", backslashes, "v=" + times("\\\\", 59) + "x;", "v=" + times("\\\\", 59) + "x;"},
      {"backslashes not ending in x", backslashes, "v=" + times("\\\\", 120) + "y;", "v=" + times("\\\\", 120) + "y;"},
      {"overlapping spellings", pairs, "v=" + times("\\\"x", 50) + ";", "v=[REDACTED];"},
      {"overlapping spellings, percent-encoded", pairs, "v=" + times("%22x", 50) + ";", "v=[REDACTED];"},
      {"overlapping near misses", pairs, "v=" + times("\\\"x", 39) + "\\\"y;", "v=" + times("\\\"x", 39) + "\\\"y;"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_of(c.secret).apply(c.text), c.expected) << c.name;

  // Cut short by the end of a head, inside the run.
  const Case heads[] = {
      {"quotes in JSON", quotes, "v=" + times("\\\"", 60), "v=[REDACTED]"},
      {"quotes percent-encoded", quotes, "v=" + times("%22", 60), "v=[REDACTED]"},
      {"seven quotes", quotes, "v=" + times("\\\"", 7), "v=" + times("\\\"", 7)},
      {"backslashes in JSON inside JSON", backslashes, "v=" + times("\\\\\\\\", 30), "v=[REDACTED]"},
  };
  for (const Case& c : heads) EXPECT_EQ(mask_of(c.secret).apply_to_head(c.text), c.expected) << c.name;

  // Spellings far apart, each compared where it stands, then a run where
  // one may start every third byte, read at once, then far apart again.
  const std::string alternating = times("a\"", 30) + "x";
  const std::string apart = times(std::string(5000, '-') + times("a\\\"", 30) + "x", 3);
  const std::string apart_masked = times(std::string(5000, '-') + "[REDACTED]", 3);
  EXPECT_EQ(mask_of(alternating).apply(apart + times("a\\\"", 100) + "x" + apart),
            apart_masked + times("a\\\"", 70) + "[REDACTED]" + apart_masked);
}

// The longest secret a command takes is masked in every spelling; a longer
// one, which the commands refuse, only as it stands, cut short too.
TEST(SecretMask, LongestSecretInEverySpellingLongerAsItStands) {
  const std::string longest = "sk-" + std::string(kLongestSecret - 5, 'a') + "/x";
  const std::string json_escaped = "sk-" + std::string(kLongestSecret - 5, 'a') + "\\/x";
  const SecretMask mask = mask_of(longest);
  EXPECT_EQ(mask.apply("a " + longest + " b"), "a [REDACTED] b");
  EXPECT_EQ(mask.apply(R"({"k":")" + json_escaped + R"("})"), R"({"k":"[REDACTED]"})");
  EXPECT_EQ(mask.apply("Basic " + base64_encode("user:" + longest)), "Basic [REDACTED]");
  EXPECT_EQ(mask.apply_to_head("x " + longest.substr(0, 100)), "x [REDACTED]");

  const std::string longer(10u << 20, 'k');
  const SecretMask long_mask = mask_of(longer);
  EXPECT_EQ(long_mask.apply("a " + longer + " b"), "a [REDACTED] b");
  EXPECT_EQ(long_mask.apply_to_head("x " + longer.substr(0, 8190)), "x [REDACTED]");
  EXPECT_EQ(long_mask.apply("a b"), "a b");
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

  // A secret as long as a secret may be, whose escaped spellings may start
  // at every place of a text of all but its last character, each reading on
  // to the text's end without a mismatch.
  std::string accents;
  for (std::size_t i = 0; i < kLongestSecret; ++i) accents += "é";
  const std::string head = accents.substr(0, accents.size() - 2);
  EXPECT_EQ(mask_of(accents).apply(head), head);
  EXPECT_EQ(mask_of(accents).apply_to_head(head), "[REDACTED]");

  // Secrets whose base64 repeats, in words of its period: a spelling starts
  // at every place, or every fourth, of a word that is masked whole.
  EXPECT_EQ(mask_of(std::string(32, 'U')).apply_to_head(std::string(64 * 1024, 'V')), "[REDACTED]");
  const std::string ones = times("MTEx", 16 * 1024);
  EXPECT_EQ(mask_of("1111111111").apply("a " + ones + " b " + ones + "=="), "a [REDACTED] b [REDACTED]");
}

}  // namespace
}  // namespace kinst
