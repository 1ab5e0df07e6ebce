/*
 * Pins the wire forms of the installer's request, error, result and progress types, and of the
 * JSON readers beneath them. Each install request is read by read_install_request from a value
 * made by parse_json_keeping_duplicates. That reader keeps a repeated key as two members, so the
 * request reader can refuse a repeated known field. Error texts are compared whole. Errors,
 * results and enum values go through to_json and to_text and are compared as exact dumps, so
 * member order and the choice between omitting and writing null are both checked. The parse_json
 * and parse_json_pruned tests bound nesting depth and show how a pruned value records where it was
 * cut.
 */
#include <gtest/gtest.h>

#include "install_types.h"

using namespace kinst;

namespace {

// Fails the current test, naming the fixture text, when the text does not parse. It still returns
// a default Json, so the case runs on and reports its own mismatch instead of stopping the loop.
Json parse(std::string_view text) {
  auto v = parse_json_keeping_duplicates(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// One row of the reading table: a label for failure output, the request text, and the exact error
// expected.
struct ReadCase {
  const char* what;
  const char* json;
  const char* error;  // empty: reads
};

// In the object form the five text fields are required, and allowOverwrite may be left out but not
// null. Keys match case-sensitively, and a repeated known key is refused while a repeated unknown
// one is ignored. A missing field is reported by the first absent name, so leaving out apiKey and
// baseUrl names apiKey. In the array form five or six elements read by position. Four or zero
// elements report the expected six, seven reports too many, and a wrong element type is reported
// before the short length is.
TEST(InstallRequestReading, TableOfForms) {
  const ReadCase cases[] = {
      {"object, all six", R"({"moduleId":"kestrune","apiKey":"","modelId":"m","modelName":"M","baseUrl":"https://x/v1","allowOverwrite":true})", ""},
      {"object, extra key with object value is skipped", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b","allowOverwrite":false,"extra":{"x":[1,2]}})", ""},
      {"object, allowOverwrite left out", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b"})", ""},
      {"object, allowOverwrite null", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b","allowOverwrite":null})", "invalid type: null, expected a boolean"},
      {"object, allowOverwrite as text", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b","allowOverwrite":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"object, apiKey and baseUrl missing", R"({"moduleId":"k","modelId":"m","modelName":"M"})", "missing field `apiKey`"},
      {"object, modelId a number", R"({"moduleId":"k","apiKey":"a","modelId":5,"modelName":"M","baseUrl":"b"})", "invalid type: integer `5`, expected a string"},
      {"object, modelName null", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":null,"baseUrl":"b"})", "invalid type: null, expected a string"},
      {"object, baseUrl a float", R"({"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":2.0})", "invalid type: floating point `2.0`, expected a string"},
      {"object, moduleId repeated", R"({"moduleId":"k","moduleId":"h","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b"})", "duplicate field `moduleId`"},
      {"object, unknown key repeated is fine", R"({"x":1,"x":2,"moduleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b"})", ""},
      {"object, keys match case-sensitively", R"({"ModuleId":"k","apiKey":"a","modelId":"m","modelName":"M","baseUrl":"b"})", "missing field `moduleId`"},
      {"empty object", R"({})", "missing field `moduleId`"},
      {"array, six", R"(["k","a","m","M","b",true])", ""},
      {"array, five", R"(["k","a","m","M","b"])", ""},
      {"array, four", R"(["k","a","m","M"])", "invalid length 4, expected struct KestruneInstallRequest with 6 elements"},
      {"array, empty", R"([])", "invalid length 0, expected struct KestruneInstallRequest with 6 elements"},
      {"array, seven", R"(["k","a","m","M","b",true,1])", "invalid length 7, expected fewer elements in array"},
      {"array, sixth not boolean", R"(["k","a","m","M","b","yes"])", "invalid type: string \"yes\", expected a boolean"},
      {"array, wrong type before short end", R"(["k",1])", "invalid type: integer `1`, expected a string"},
      {"text", R"("request")", "invalid type: string \"request\", expected struct KestruneInstallRequest"},
      {"null", R"(null)", "invalid type: null, expected struct KestruneInstallRequest"},
      {"boolean", R"(false)", "invalid type: boolean `false`, expected struct KestruneInstallRequest"},
      {"negative number", R"(-3)", "invalid type: integer `-3`, expected struct KestruneInstallRequest"},
  };
  for (const auto& c : cases) {
    auto r = read_install_request<KestruneInstallRequest>(parse(c.json));
    // The std::string is needed to test the const char* for emptiness. The streamed error shows
    // why a case that should read did not.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

// Object keys given in reverse order still land in their own fields, and leaving allowOverwrite
// out gives false.
TEST(InstallRequestReading, ValuesLandInTheirFields) {
  auto obj = read_install_request<HermesInstallRequest>(
      parse(R"({"baseUrl":"b","modelName":"M","modelId":"m","apiKey":"","moduleId":"hermes"})"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->moduleId, "hermes");
  EXPECT_EQ(obj->apiKey, "");
  EXPECT_EQ(obj->modelId, "m");
  EXPECT_EQ(obj->modelName, "M");
  EXPECT_EQ(obj->baseUrl, "b");
  EXPECT_FALSE(obj->allowOverwrite);

  // The array form is positional: the first element goes to moduleId and the sixth to
  // allowOverwrite.
  auto arr = read_install_request<CodexInstallRequest>(parse(R"(["codex","k","m","M","b",true])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->moduleId, "codex");
  EXPECT_TRUE(arr->allowOverwrite);

  // The length error names the template argument's struct, CodexInstallRequest here, not the
  // struct named in the table.
  auto named = read_install_request<CodexInstallRequest>(parse("[]"));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(), "invalid length 0, expected struct CodexInstallRequest with 6 elements");
}

// A key is counted in characters once trimmed: as long as a key may be
// passes, in wide characters and among blanks too; one character more
// does not, and the refusal says how long a key may be.
TEST(InstallRequestReading, ApiKeyLength) {
  // Repeats a multi-byte piece, so a key's byte length grows while its character count stays at
  // times.
  const auto repeated = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // With three-byte characters the longest passing key is three times kLongestSecret bytes, which
  // a byte count would refuse. ten_mebibytes is 10u << 20, that is 10,485,760 bytes, refused like
  // the one-more cases.
  struct Case {
    const char* name;
    std::string key;
    bool passes;
  } cases[] = {
      {"empty", "", true},
      {"longest", std::string(kLongestSecret, 'k'), true},
      {"longest_of_three_bytes", repeated("钥", kLongestSecret), true},
      {"longest_of_four_bytes", repeated("\xF0\x9F\x94\x91", kLongestSecret), true},
      {"longest_among_blanks", " \t" + std::string(kLongestSecret, 'k') + "\u3000\n", true},
      {"one_more", std::string(kLongestSecret + 1, 'k'), false},
      {"one_more_of_three_bytes", repeated("钥", kLongestSecret + 1), false},
      {"ten_mebibytes", std::string(10u << 20, 'k'), false},
  };
  // The refusal is compared whole, code and message, so every too-long key gets this same fixed
  // error however far it overflows.
  const InstallError too_long = make_install_error(InstallErrorCode::InvalidInstallRequest,
                                                   "API Key 过长（最多 8192 个字符），请检查是否粘贴了多余的内容。");
  for (const Case& c : cases) {
    const auto checked = check_api_key_length(c.key);
    EXPECT_EQ(checked.has_value(), c.passes) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error(), too_long) << c.name;
    }
  }
}

// Absent versions are left out of the written error rather than written as null.
TEST(InstallError, VersionsAreOmittedNotNull) {
  auto e = make_install_error(InstallErrorCode::ToolMissing, "缺少工具");
  EXPECT_EQ(to_json(e).dump(), R"({"code":"TOOL_MISSING","message":"缺少工具"})");

  // Only currentVersion is given here, so targetVersion stays absent and does not appear in the
  // dump.
  auto conflict = with_versions(make_install_error_with_text(InstallErrorCode::VersionConflict, std::string("x")),
                                std::string_view("1.2.0"), std::nullopt);
  EXPECT_EQ(to_json(conflict).dump(), R"({"code":"VERSION_CONFLICT","message":"x","currentVersion":"1.2.0"})");

  auto both = with_versions(conflict, std::string_view("1.0"), std::string_view("2.0"));
  EXPECT_EQ(*both.currentVersion, "1.0");
  EXPECT_EQ(*both.targetVersion, "2.0");
  // with_versions replaces both versions, so nullopt does not keep the old value: it clears the
  // version both carried.
  EXPECT_FALSE(with_versions(both, std::nullopt, std::nullopt).currentVersion.has_value());
}

// Twenty texts with UnsupportedModule at 19, the last index, show that each enum value indexes
// kInstallErrorCodeTexts in declaration order.
TEST(InstallErrorCode, TextsInTableOrder) {
  EXPECT_EQ(kInstallErrorCodeTexts.size(), 20u);
  EXPECT_EQ(to_text(InstallErrorCode::InvalidInstallRequest), "INVALID_INSTALL_REQUEST");
  EXPECT_EQ(to_text(InstallErrorCode::PortOccupied), "PORT_OCCUPIED");
  EXPECT_EQ(to_text(InstallErrorCode::CodexDesktopDownloadRequired), "CODEX_DESKTOP_DOWNLOAD_REQUIRED");
  EXPECT_EQ(to_text(InstallErrorCode::UnsupportedModule), "UNSUPPORTED_MODULE");
  EXPECT_EQ(static_cast<int>(InstallErrorCode::UnsupportedModule), 19);
}

// Unlike InstallError, results write absent optionals as null, and members come out in declaration
// order, not sorted.
TEST(InstallResults, AbsentOptionalsAreNullAndKeysInOrder) {
  KestruneInstallResult k{"2026.7.1-2", "http://127.0.0.1:18789", 18789, std::nullopt, std::nullopt};
  EXPECT_EQ(to_json(k).dump(),
            R"({"version":"2026.7.1-2","address":"http://127.0.0.1:18789","port":18789,"dashboardUrl":null,"backupPath":null})");

  // Backslashes in the Windows paths are escaped in the dump, so the raw literal shows them
  // doubled.
  HermesInstallResult h{"0.4.0", "C:\\cfg.yaml", "C:\\cfg.yaml.bak-1"};
  EXPECT_EQ(to_json(h).dump(), R"({"version":"0.4.0","configPath":"C:\\cfg.yaml","backupPath":"C:\\cfg.yaml.bak-1"})");

  // A default CodexInstallResult still writes the whole nested desktop object, with each unset
  // member as null.
  CodexInstallResult c;
  c.version = "0.1";
  c.configPath = "p";
  c.compatibility = CodexCompatibility::AuthRejected;
  c.desktop.status = CodexDesktopStatus::Failed;
  c.desktop.errorCode = "CODEX_DESKTOP_INSTALL_FAILED";
  EXPECT_EQ(to_json(c).dump(),
            R"({"version":"0.1","configPath":"p","backupPath":null,"compatibility":"auth-rejected","desktop":{"status":"failed","packageName":null,"version":null,"applicationUserModelId":null,"storeUri":null,"actionKind":null,"downloadUrl":null,"errorCode":"CODEX_DESKTOP_INSTALL_FAILED","message":null}})");

  // Progress records carry plain strings, so status is written as given.
  EXPECT_EQ(to_json(InstallProgress{"package", "running", "m"}).dump(),
            R"({"taskId":"package","status":"running","message":"m"})");
  EXPECT_EQ(to_json(ModuleInstallProgress{"codex", "config", "success", "m"}).dump(),
            R"({"moduleId":"codex","taskId":"config","status":"success","message":"m"})");
}

// Enum texts are lower case, with words joined by hyphens.
TEST(EnumTexts, InOrder) {
  EXPECT_EQ(to_text(CodexCompatibility::Compatible), "compatible");
  EXPECT_EQ(to_text(CodexCompatibility::AuthRequired), "auth-required");
  EXPECT_EQ(to_text(CodexCompatibility::Unverified), "unverified");
  EXPECT_EQ(to_text(CodexDesktopStatus::AlreadyInstalled), "already-installed");
  EXPECT_EQ(to_text(CodexDesktopStatus::NeedsUserAction), "needs-user-action");
}

// Size 3 for an object with keys a, a and d shows that both a members are kept. The first item
// being 1 shows they stay in text order, and lookup by name still works for the unrepeated d.
TEST(JsonReader, KeepsRepeatedKeysAndRefusesBadText) {
  auto v = parse_json_keeping_duplicates(R"({"a":1,"a":{"b":[1,{"c":2}]},"d":"e"})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 3u);
  EXPECT_EQ(v->items().begin().value(), 1);
  EXPECT_EQ((*v)["d"], "e");
  // An unfinished object, empty text, and text trailing a complete value are each refused.
  EXPECT_FALSE(parse_json_keeping_duplicates("{\"a\":").has_value());
  EXPECT_FALSE(parse_json_keeping_duplicates("").has_value());
  EXPECT_FALSE(parse_json_keeping_duplicates("[1] x").has_value());
}

// The reading of answers and status documents: what nlohmann's own parser
// gives, built without looking keys up (a repeated key keeps its place and
// takes the later value), and with any depth unless a limit is given.
TEST(JsonReader, PlainReadingMatchesTheLibrarysParser) {
  // The loop variable is a std::string copy of each literal. Each result is compared as a dump
  // against the library's own parse of the same text.
  for (const std::string text : {R"({"b":1,"a":{"x":[1,{"c":2,"c":3}],"y":null},"b":{"z":true},"d":"e"})",
                                 R"([{"a":1},{"a":2,"a":[3]},[],{}])", R"( "text" )", "1.5e3", "null"}) {
    auto v = parse_json(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->dump(), Json::parse(text).dump()) << text;
  }
  // nested(n) gives n opening and n closing brackets, so nested(3) is [[[]]] at depth 3.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(100'000)));
  // With a limit given, a depth equal to it reads, and one level more is refused with
  // kJsonTooDeepMessage.
  EXPECT_TRUE(parse_json(nested(kJsonDepthLimit), kJsonDepthLimit));
  EXPECT_EQ(parse_json(nested(kJsonDepthLimit + 1), kJsonDepthLimit).error(), kJsonTooDeepMessage);
  // A trailing comma and a lone high-surrogate escape are refused, along with unfinished and
  // trailing text.
  for (const char* bad : {"", "{\"a\":", "[1] x", "{\"a\":1,}", "\"\\ud800\""}) EXPECT_FALSE(parse_json(bad)) << bad;
}

TEST(JsonReader, NestingIsBounded) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // parse_json_keeping_duplicates applies kJsonDepthLimit without being asked. Depth under an
  // object member counts the same as bare arrays.
  EXPECT_TRUE(parse_json_keeping_duplicates(nested(kJsonDepthLimit)));
  EXPECT_EQ(parse_json_keeping_duplicates(nested(kJsonDepthLimit + 1)).error(), kJsonTooDeepMessage);
  EXPECT_EQ(parse_json_keeping_duplicates(R"({"a":)" + nested(100'000) + "}").error(), kJsonTooDeepMessage);

  // Pruning leaves the deep part out, names where it was and reads on.
  auto pruned = parse_json_pruned(R"({"a":[1,{"b":[[2]],"c":[[3]]}],"d":"e","a":{}})", 3);
  ASSERT_TRUE(pruned);
  // With limit 3 the outer object is depth 1, the array 2 and the inner object 3. The arrays under
  // b and c would be depth 4, so each becomes null, and the repeated a stays as its own later
  // member.
  EXPECT_EQ(pruned->value.dump(), R"({"a":[1,{"b":null,"c":null}],"d":"e","a":{}})");
  // Only the first cut is named, as a path of member names and array indexes, so c is not
  // reported.
  EXPECT_EQ(pruned->first_pruned, (std::vector<std::string>{"a", "1", "b"}));
  // {"a":[[1]]} reaches exactly depth 3, so nothing is cut and first_pruned is empty.
  EXPECT_FALSE(parse_json_pruned(R"({"a":[[1]]})", 3)->first_pruned);
  EXPECT_FALSE(parse_json_pruned(R"({"a":[[1]})", 1)) << "bad text is refused inside a left-out part too";
}

}  // namespace
