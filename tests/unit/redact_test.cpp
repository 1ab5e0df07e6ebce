/*
 * Tests redaction of secrets in command output, output truncation, PowerShell single-quote
 * escaping and UTF-8 decoding. Tables of TextCase pass each input to redact_command_output or
 * redact_command_output_head and compare the whole result with the expected text, so surrounding
 * text must come through unchanged. Other tests check that truncate_command_output cuts to 8192
 * bytes on a character boundary, that decode_utf8_lossy and decode_utf8_front handle ill-formed
 * sequences, and that uncut_utf8_length drops only a character cut short at the end. The last
 * group shifts secrets across offsets and feeds multi-mebibyte inputs to the scanners.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "process/powershell_quote.h"
#include "process/redact.h"
#include "support/utf8_lossy.h"

namespace kinst {
namespace {

// name doubles as the gtest test name through each suite's name generator, so it may hold only
// letters, digits and underscores; input and expected are raw bytes, UTF-8 where not ASCII.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// A case shows as its name; without this gtest shows the record's bytes,
// the unused ones of its strings among them.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Bearer, key, npm token and address-credential patterns, and how case, blanks and boundaries
// affect them.
class RedactTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(RedactTable, MasksSecrets) { EXPECT_EQ(redact_command_output(GetParam().input), GetParam().expected); }

// Matching ignores case, and the matched word keeps its case; the Kelvin sign counts as k and the
// long s as s. A value starts after blanks, line breaks and Unicode blanks included, and ends at
// white space, "," or ";". A name followed only by blanks, or not by a sign, stays. "key" also
// matches inside a longer word such as monkey. An address masks user:password, or a user alone for
// http(s), up to "@"; white space before any "@" leaves it unmasked.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTable,
    ::testing::Values(
        TextCase{"empty", "", ""},
        TextCase{"plain", "added 12 packages in 3s\n", "added 12 packages in 3s\n"},
        TextCase{"bearer_keeps_word_case", "Authorization: BeArEr abc.def, next", "Authorization: BeArEr [REDACTED], next"},
        TextCase{"bearer_value_ends_at_semicolon", "bearer\t\ttok;rest", "bearer\t\t[REDACTED];rest"},
        TextCase{"bearer_without_value", "bearer ", "bearer "},
        TextCase{"bearer_value_needs_a_character", "bearer ,x", "bearer ,x"},
        TextCase{"bearer_unicode_blank", "Bearer\u00A0abc def", "Bearer\u00A0[REDACTED] def"},
        TextCase{"key_inside_word", "monkey: banana split", "monkey: [REDACTED] split"},
        TextCase{"api_key_forms", "api_key=a API-KEY : b apikey:c", "api_key=[REDACTED] API-KEY : [REDACTED] apikey:[REDACTED]"},
        TextCase{"key_value_after_line_breaks", "key=\n\nvalue", "key=\n\n[REDACTED]"},
        TextCase{"key_followed_only_by_blanks", "key=   ", "key=   "},
        TextCase{"key_not_followed_by_sign", "api_keys=1", "api_keys=1"},
        TextCase{"key_value_may_hold_colons", "key:key:secret rest", "key:[REDACTED] rest"},
        TextCase{"key_value_ends_at_ideographic_space", "key=abc\u3000rest", "key=[REDACTED]\u3000rest"},
        TextCase{"key_non_ascii_value", "key=密码 next", "key=[REDACTED] next"},
        TextCase{"kelvin_sign_folds_to_k", "\u212Aey=abc", "\u212Aey=[REDACTED]"},
        TextCase{"kelvin_sign_after_other_text", "x.\u212AEY: abc", "x.\u212AEY: [REDACTED]"},
        TextCase{"key_right_after_non_ascii", "密key=abc 密api-key=def", "密key=[REDACTED] 密api-key=[REDACTED]"},
        TextCase{"key_word_without_sign_then_key", "monkey business key=abc", "monkey business key=[REDACTED]"},
        TextCase{"npm_token_setting", "//registry.example.org/:_authToken=npm_abc\n",
                 "//registry.example.org/:_authToken=[REDACTED]\n"},
        TextCase{"npm_token_at_text_start", "_AUTHTOKEN = secret x", "_AUTHTOKEN = [REDACTED] x"},
        // Pattern 3 leaves it; the name "token" before "=" does not.
        TextCase{"npm_token_at_later_line_start", "first\n_authToken=secret", "first\n_authToken=[REDACTED]"},
        TextCase{"url_credentials", "fetch https://user:pa:ss@host/path", "fetch https://[REDACTED]@host/path"},
        TextCase{"url_scheme_keeps_case", "HTTP://u:p@h", "HTTP://[REDACTED]@h"},
        TextCase{"url_long_s_folds_to_s", "see http\u017F://u:p@h", "see http\u017F://[REDACTED]@h"},
        TextCase{"url_scheme_inside_longer_word", "xhttps://u:p@h", "xhttps://[REDACTED]@h"},
        TextCase{"url_second_address_after_failed_one", "https://a:b http://u:p@h",
                 "https://a:b http://[REDACTED]@h"},
        TextCase{"url_user_without_password", "https://user@host", "https://[REDACTED]@host"},
        TextCase{"url_other_scheme_user_alone_stays", "ssh://git@host", "ssh://git@host"},
        TextCase{"url_without_at", "https://user:pass host@x", "https://user:pass host@x"},
        TextCase{"patterns_apply_in_turn", "Bearer t1 api_key=t2; http://u:p@h",
                 "Bearer [REDACTED] api_key=[REDACTED]; http://[REDACTED]@h"}),
    [](const auto& info) { return info.param.name; });

// Secret names as JSON writes them (quoted) and the usual token settings.
class RedactNamedSecretsTable : public ::testing::TestWithParam<TextCase> {};

// Names quoted as JSON writes them: a string value is masked inside its quotes, with an escaped
// quote belonging to the value, and a number is masked; null, true, empty containers and the empty
// string stay.
TEST_P(RedactNamedSecretsTable, MasksTheirValues) {
  EXPECT_EQ(redact_command_output(GetParam().input), GetParam().expected);
}

// "&" does not end a value here, so access_token's value takes &refresh_token=def with it. A
// quoted Authorization value is masked whole, while an unquoted one keeps its scheme word. Names
// count only whole and followed by a colon or sign, so passwordHint, secrets, keys, password_hint,
// secretary and tokens stay, as does "password" with no colon after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactNamedSecretsTable,
    ::testing::Values(
        TextCase{"json_api_key", R"({"apiKey": "sk-abc", "model": "m"})", R"({"apiKey": "[REDACTED]", "model": "m"})"},
        TextCase{"json_key_forms", R"({"api_key":"a","X-Api-Key" : "b","key":"c"})",
                 R"({"api_key":"[REDACTED]","X-Api-Key" : "[REDACTED]","key":"[REDACTED]"})"},
        TextCase{"json_token_names", R"({"access_token":"a","refresh_token":"b","password":"c d, e","client_secret":"f"})",
                 R"({"access_token":"[REDACTED]","refresh_token":"[REDACTED]","password":"[REDACTED]","client_secret":"[REDACTED]"})"},
        TextCase{"json_authorization_whole", R"({"Authorization":"Token abc","accept":"*/*"})",
                 R"({"Authorization":"[REDACTED]","accept":"*/*"})"},
        // The bearer pass comes first and takes the closing quote with the
        // token (a value ends only at white space, "," or ";"), so the
        // string then runs on to the next quote.
        TextCase{"json_bearer_masked_first", R"({"Authorization":"Bearer abc","accept":"*/*"})",
                 R"({"Authorization":"[REDACTED]"accept":"*/*"})"},
        TextCase{"json_escaped_quote_in_value", R"({"password": "a\"b\\", "n": 1})", R"({"password": "[REDACTED]", "n": 1})"},
        TextCase{"json_value_cut_at_line_end", "{\"password\": \"abc\nnext", "{\"password\": \"[REDACTED]\nnext"},
        TextCase{"json_number_value", R"({"secret":12345,"pin":1})", R"({"secret":[REDACTED],"pin":1})"},
        TextCase{"json_literals_and_empty_containers_stay", R"({"secret":null,"password":true,"key":[],"token":{}})",
                 R"({"secret":null,"password":true,"key":[],"token":{}})"},
        TextCase{"json_empty_string_stays", R"({"password":""})", R"({"password":""})"},
        TextCase{"json_inside_a_json_string", R"(body: "{\"password\":\"hunter2\"}")",
                 R"(body: "{\"password\":\"[REDACTED]\"}")"},
        TextCase{"json_kelvin_sign", "{\"api\u212Aey\": \"x\"}", "{\"api\u212Aey\": \"[REDACTED]\"}"},
        TextCase{"other_names_stay", R"({"passwordHint":"x","secrets":"y","keys":"z"} the "password" field)",
                 R"({"passwordHint":"x","secrets":"y","keys":"z"} the "password" field)"},
        TextCase{"token_settings", "access_token=abc&refresh_token=def next PASSWORD : hunter2; db_secret=s",
                 "access_token=[REDACTED] next PASSWORD : [REDACTED]; db_secret=[REDACTED]"},
        TextCase{"password_value_after_line_break", "Password:\n  hunter2", "Password:\n  [REDACTED]"},
        TextCase{"authorization_scheme_stays", "Authorization: Basic dXNlcjpwYXNz\nauthorization: Bearer abc",
                 "Authorization: Basic [REDACTED]\nauthorization: Bearer [REDACTED]"},
        TextCase{"authorization_plain_value", "authorization=tok123 rest", "authorization=[REDACTED] rest"},
        TextCase{"unrelated_words_stay", "password_hint=x secretary: y tokens=3", "password_hint=x secretary: y tokens=3"}),
    [](const auto& info) { return info.param.name; });

// Secrets by the names and places tools print them, beyond the four
// patterns above.
class RedactMoreNamesTable : public ::testing::TestWithParam<TextCase> {};

// Each case passes its whole input through redact_command_output and compares the full result with
// the expected text.
TEST_P(RedactMoreNamesTable, MasksTheirValues) { EXPECT_EQ(redact_command_output(GetParam().input), GetParam().expected); }

// Single-quoted values are masked inside their quotes, spaces included; after an unquoted name the
// quotes go too. An array or object value keeps its brackets and is masked inside them whole, even
// past a "]" inside a string. An option's next word is masked, but an option at the end, or with a
// longer name, stays. Query values end at "&" or "#", and design=d stays because "sig" is not
// followed there by "=". Any scheme masks user:password.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactMoreNamesTable,
    ::testing::Values(
        TextCase{"python_dict", "input_value={'provider': 'custom', 'api_key': 'sk-1 2'}, input_type=dict",
                 "input_value={'provider': 'custom', 'api_key': '[REDACTED]'}, input_type=dict"},
        TextCase{"javascript_object", "{ apiKey: 'sk-1', model: 'm' }", "{ apiKey: [REDACTED], model: 'm' }"},
        TextCase{"json_escaped_twice", R"("{\\\"token\\\":\\\"sk-1\\\", \\\"n\\\":1}")",
                 R"("{\\\"token\\\":\\\"[REDACTED]\\\", \\\"n\\\":1}")"},
        TextCase{"quoted_names", R"({"token":"a","id_token":"b","auth_token":"c","passwd":"d","credentials":"e","private_key":"f"})",
                 R"({"token":"[REDACTED]","id_token":"[REDACTED]","auth_token":"[REDACTED]","passwd":"[REDACTED]","credentials":"[REDACTED]","private_key":"[REDACTED]"})"},
        TextCase{"names_with_equals", "token=a id_token=b passwd=c credentials=d client_secret=e",
                 "token=[REDACTED] id_token=[REDACTED] passwd=[REDACTED] credentials=[REDACTED] client_secret=[REDACTED]"},
        // "token:" bare is also how parsers report a stray character.
        TextCase{"bare_token_with_colon_stays", "SyntaxError: Unexpected token: }", "SyntaxError: Unexpected token: }"},
        TextCase{"array_and_object_values", R"({"apiKey":["sk-1","sk-2"],"credentials":{"user":"u","pass":"p]"},"n":1})",
                 R"({"apiKey":[[REDACTED]],"credentials":{[REDACTED]},"n":1})"},
        TextCase{"authorization_any_scheme", "Authorization: token sk-1\nProxy-Authorization: Digest abc, x",
                 "Authorization: token [REDACTED]\nProxy-Authorization: Digest [REDACTED], x"},
        TextCase{"secret_options", "Running: tool --api-key sk-1 --token\tt-2 --password p3 --verbose",
                 "Running: tool --api-key [REDACTED] --token\t[REDACTED] --password [REDACTED] --verbose"},
        TextCase{"option_names_alone_stay", "--token-file x --passwords y --api-key", "--token-file x --passwords y --api-key"},
        TextCase{"query_parameters", "GET https://h/p?token=a&access_token=b&sig=c#frag&x=1 design=d",
                 "GET https://h/p?token=[REDACTED]&access_token=[REDACTED]&sig=[REDACTED]#frag&x=1 design=d"},
        TextCase{"credentials_in_any_scheme", "ssh://u:p@h wss://u:p@h socks5://u:p@h git+https://u:p@h",
                 "ssh://[REDACTED]@h wss://[REDACTED]@h socks5://[REDACTED]@h git+https://[REDACTED]@h"},
        TextCase{"user_alone_in_web_address", "clone https://sk-1@host/r.git failed", "clone https://[REDACTED]@host/r.git failed"},
        TextCase{"npm_auth_settings", "//r.example/:_auth=dXM6cA==\n_password=cGFzcw==",
                 "//r.example/:_auth=[REDACTED]\n_password=[REDACTED]"},
        // Inside a string of a JSON line a value ends before the quote that
        // closes the string: the line still reads, with the value masked.
        TextCase{"value_inside_a_json_string", R"({"stage":"venv","status":"error","reason":"uv rejected token=abc"})",
                 R"({"stage":"venv","status":"error","reason":"uv rejected token=[REDACTED]"})"},
        TextCase{"every_name_inside_a_json_string",
                 R"({"a":"passwd=p1","b":"x credentials=c1","c":"_auth=a1","d":"h/p?sig=s1","e":"password: p2",)"
                 R"("f":"Authorization: Basic dXM6cA==","g":"run --token t1","h":"access_token=t2"})",
                 R"({"a":"passwd=[REDACTED]","b":"x credentials=[REDACTED]","c":"_auth=[REDACTED]","d":"h/p?sig=[REDACTED]",)"
                 R"("e":"password: [REDACTED]","f":"Authorization: Basic [REDACTED]","g":"run --token [REDACTED]",)"
                 R"("h":"access_token=[REDACTED]"})"},
        TextCase{"quoted_names_inside_a_json_string", R"({"reason":"got 'token': abc","more":"{'api_key': [1, 2"})",
                 R"({"reason":"got 'token': [REDACTED]","more":"{'api_key': [[REDACTED]"})"},
        TextCase{"escaped_quote_belongs_to_the_value", R"({"reason":"token=ab\"cd"} next)",
                 R"({"reason":"token=[REDACTED]"} next)"},
        // Escaped JSON inside a string: the value runs on to the quote that
        // closes the outer string, so its secret stays masked whole.
        TextCase{"inside_an_escaped_json_string", R"({"log":"{\"reason\":\"uv rejected token=abc\"}"})",
                 R"({"log":"{\"reason\":\"uv rejected token=[REDACTED]"})"},
        TextCase{"inside_a_json_string_escaped_twice", R"("{\\\"reason\\\":\\\"token=abc\\\"}" x)",
                 R"("{\\\"reason\\\":\\\"token=[REDACTED]" x)"},
        TextCase{"quoted_value_outside_a_string", R"(token="abc" next)", R"(token=[REDACTED] next)"},
        // The four original patterns end a value only at white space, "," or
        // ";", in strings too.
        TextCase{"key_pattern_takes_the_quote", R"({"reason":"uv rejected key=abc"})",
                 R"({"reason":"uv rejected key=[REDACTED])"}),
    [](const auto& info) { return info.param.name; });

// The head of an output whose rest was dropped: an address still open at the
// end may be credentials whose "@" was cut off.
class RedactHeadTable : public ::testing::TestWithParam<TextCase> {};

// Runs the head variant, which treats the end of the text as a possible cut, so whatever runs on
// to the end may be part of a secret.
TEST_P(RedactHeadTable, MasksWhatRunsOnPastTheEnd) {
  EXPECT_EQ(redact_command_output_head(GetParam().input), GetParam().expected);
}

// An address still open at the end, with no "@", "/" or white space yet, is masked after its
// scheme; a scheme alone, an address with a path, and one ended by white space stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactHeadTable,
    ::testing::Values(
        TextCase{"password_to_the_end", "get https://user:passw", "get https://[REDACTED]"},
        TextCase{"user_to_the_end", "get https://us", "get https://[REDACTED]"},
        TextCase{"colon_at_the_end", "get https://user:", "get https://[REDACTED]"},
        TextCase{"scheme_alone", "get https://", "get https://"},
        TextCase{"closed_address_then_open_one", "http://a:b@h https://c:d", "http://[REDACTED]@h https://[REDACTED]"},
        TextCase{"address_with_path", "https://host/pa", "https://host/pa"},
        TextCase{"ended_by_white_space", "https://user:pass x", "https://user:pass x"},
        TextCase{"values_cut_at_the_end", "Bearer abc", "Bearer [REDACTED]"}),
    [](const auto& info) { return info.param.name; });

class TruncateTable : public ::testing::TestWithParam<TextCase> {};

// Output keeps at most 8192 bytes and steps back to the start of a character that the limit would
// split.
TEST_P(TruncateTable, CutsOnCharacterBoundary) {
  const std::string out = truncate_command_output(GetParam().input);
  EXPECT_EQ(out.size(), GetParam().expected.size());
  EXPECT_EQ(out, GetParam().expected);
}

// 8190 bytes plus the three-byte € would end at byte 8193, so € is dropped. 8189 plus € ends
// exactly at 8192 and is kept. The emoji is four bytes, so 8189 plus it would reach 8193 and it
// goes too.
INSTANTIATE_TEST_SUITE_P(
    Cases, TruncateTable,
    ::testing::Values(TextCase{"exact_limit", std::string(8192, 'a'), std::string(8192, 'a')},
                      TextCase{"one_over", std::string(8193, 'a'), std::string(8192, 'a')},
                      TextCase{"three_byte_char_split", std::string(8190, 'a') + "€b", std::string(8190, 'a')},
                      TextCase{"four_byte_char_split", std::string(8189, 'a') + "😀b", std::string(8189, 'a')},
                      TextCase{"char_ending_at_limit", std::string(8189, 'a') + "€b", std::string(8189, 'a') + "€"},
                      TextCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// The apostrophe and the marks U+2018 to U+201B are each doubled; backslashes, ASCII double quotes
// and U+201C/U+201D pass unchanged.
TEST(QuotePowershellLiteral, DoublesEveryKindOfSingleQuote) {
  EXPECT_EQ(quote_powershell_literal("O'Brien"), "O''Brien");
  EXPECT_EQ(quote_powershell_literal("C:\\Users\\plain \"x\""), "C:\\Users\\plain \"x\"");
  EXPECT_EQ(quote_powershell_literal("a\u2018b\u2019c\u201Ad\u201Be"),
            "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be");
  EXPECT_EQ(quote_powershell_literal("\u201C\u201D"), "\u201C\u201D");
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements follows from where each sequence breaks off. ED may only be
  // followed by 80 to 9F, so ED A0 80 gives three; C0 never begins a character, so C0 AF gives
  // two; F4 90 would pass U+10FFFF, so that sequence gives four. E2 82 is a valid start cut short
  // by x, so it gives one.
  const std::pair<std::string, std::string> cases[] = {
      {"abc 中文 😀", "abc 中文 😀"},
      {"\xFF", r},
      {"a\xC3", "a" + r},
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},  // encoded surrogate
      {"\xC0\xAF", r + r},          // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"ok\x80\x80ok", "ok" + r + r + "ok"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_utf8_lossy(in), out) << in;
}

TEST(DecodeUtf8Front, CodePointOrMaximalSubpart) {
  struct Case {
    std::string_view in;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  // For invalid input, length is the longest prefix that could still begin a character, at least 1
  // (0 only for empty). E0 needs A0 to BF next, and ED needs 80 to 9F, so each of those stops
  // after one byte; code_point is compared only for valid input.
  const Case cases[] = {
      {"", 0, 0, false},
      {"Ab", U'A', 1, true},
      {"\xC2\x85x", 0x85, 2, true},
      {"\xE4\xB8\xAD", 0x4E2D, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xF0\x9F\x98", 0, 3, false},  // cut short
      {"\xE0\x80\x80", 0, 1, false},  // overlong
      {"\xED\xA0\x80", 0, 1, false},  // surrogate
      {"\xFF", 0, 1, false},
  };
  for (const Case& c : cases) {
    const Utf8Front front = decode_utf8_front(c.in);
    EXPECT_EQ(front.valid, c.valid) << c.in;
    EXPECT_EQ(front.length, c.length) << c.in;
    if (c.valid) {
      EXPECT_EQ(std::uint32_t{front.code_point}, std::uint32_t{c.code_point}) << c.in;
    }
  }
}

// The head of a stream loses only a character its end cuts short; bytes
// that are ill-formed anyway stay for the decoder's U+FFFD.
TEST(UncutUtf8Length, DropsOnlyACharacterCutShort) {
  // A lead byte with too few continuations at the end is dropped. A byte that makes the sequence
  // ill-formed, such as 80 after E0, FF, or a stray continuation, is kept whole.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {"ab", 2},
      {"a\xC3\xA9", 3},
      {"a\xC3", 1},
      {"a\xE4\xB8", 1},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      {"a\xFF", 2},         // no character begins with this byte
      {"a\xE0\x80", 3},     // no character goes on this way
      {"a\xC3\xA9\xA9", 4}, // a stray continuation byte
  };
  for (const auto& [in, length] : cases) EXPECT_EQ(uncut_utf8_length(in), length) << in;
}

// The scanners look for rare letters several bytes at a time; a secret must
// be found wherever it falls against that stride, and near the end.
TEST(RedactOffsets, SecretsFoundAtEveryAlignment) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bearer t", "Bearer [REDACTED]"},
      {"KEY=v", "KEY=[REDACTED]"},
      {"\u212Aey:v", "\u212Aey:[REDACTED]"},
      {"/:_authToken=v", "/:_authToken=[REDACTED]"},
      {"HTTPS://u:p@h", "HTTPS://[REDACTED]@h"},
      {R"("a\"b token=v" {"x":"passwd=w"})", R"("a\"b token=[REDACTED]" {"x":"passwd=[REDACTED]"})"},
  };
  // Pads of 1 to 17 dots, with and without a three-byte character after them, move each secret
  // across the scan stride; the second check also puts text after the secret.
  for (std::size_t pad = 1; pad <= 17; ++pad) {
    for (const std::string& prefix : {std::string(pad, '.'), std::string(pad, '.') + "中"}) {
      for (const auto& [in, out] : cases) {
        EXPECT_EQ(redact_command_output(prefix + in), prefix + out) << pad << ' ' << in;
        EXPECT_EQ(redact_command_output(prefix + in + " " + prefix), prefix + out + " " + prefix) << pad << ' ' << in;
      }
    }
  }
}

TEST(DecodeUtf8Lossy, InvalidByteAtEveryAlignment) {
  // The invalid byte moves across offsets 0 to 17; the second check ends in a lead byte cut short
  // after a CJK character.
  for (std::size_t pad = 0; pad <= 17; ++pad) {
    const std::string ascii(pad, 'a');
    EXPECT_EQ(decode_utf8_lossy(ascii + "\xFF" + ascii), ascii + "\xEF\xBF\xBD" + ascii) << pad;
    EXPECT_EQ(decode_utf8_lossy(ascii + "中" + ascii + "\xC3"), ascii + "中" + ascii + "\xEF\xBF\xBD") << pad;
  }
}

// Large inputs: no recursion, no quadratic rescans.  Run under
// AddressSanitizer by scripts/test as well.
TEST(RedactLargeInput, SixteenMebibyteToken) {
  // 16u << 20 is 16 MiB of one token, as the value of each pattern in turn.
  const std::string token(16u << 20, 'x');
  EXPECT_EQ(redact_command_output("Bearer " + token + " tail"), "Bearer [REDACTED] tail");
  EXPECT_EQ(redact_command_output("api_key=" + token), "api_key=[REDACTED]");
  const std::string address = "https://user:" + token + "@host";
  EXPECT_EQ(redact_command_output(address), "https://[REDACTED]@host");
  // A token matching no pattern comes through redaction unchanged and is then cut to the 8192-byte
  // limit.
  EXPECT_EQ(truncate_command_output(redact_command_output(token)), std::string(8192, 'x'));
}

TEST(RedactLargeInput, AddressesWithoutAtStayLinear) {
  std::string text;
  while (text.size() < (4u << 20)) text += "http://a:b";
  EXPECT_EQ(redact_command_output(text), text);
}

}  // namespace
}  // namespace kinst
