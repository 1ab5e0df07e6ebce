// The account service's answers read into the account record or a sign-in
// error, the record's JSON form, the page's request and the sign-in bounds.
#include <gtest/gtest.h>

#include <string>

#include "commands/tovrel.h"

namespace kinst {
namespace {

std::string outcome_text(const std::expected<TovrelAccount, TovrelLoginError>& outcome) {
  return outcome ? to_json(*outcome).dump() : std::string(to_text(outcome.error().code));
}

std::string account(const char* name, const char* rest = R"("userId":null,"quota":null,"usedQuota":null,"remainingQuota":null)") {
  return std::string(R"({"accountName":")") + name + "\"," + rest + "}";
}

struct AnswerCase {
  const char* what;
  int status;
  std::string body;
  std::string expected;  // the account's JSON, or the error code
};

TEST(TovrelAnswers, SignInAnswer) {
  const std::string ok = R"({"success":true,"data":)";
  const AnswerCase cases[] = {
      {"second factor before the status", 401, R"({"success":false,"data":{"require_2fa":true}})",
       "TWO_FACTOR_REQUIRED"},
      {"second factor whatever success says", 200, ok + R"({"require_2fa":true,"username":"a"}})",
       "TWO_FACTOR_REQUIRED"},
      {"second factor as a text does not count", 401, R"({"data":{"require_2fa":"true"}})", "AUTH_INVALID"},
      {"success as a text", 200, R"({"success":"true","data":{"username":"a"}})", "AUTH_INVALID"},
      {"success missing", 200, R"({"data":{"username":"a"}})", "AUTH_INVALID"},
      {"status 500 with success", 500, ok + R"({"username":"a"}})", "AUTH_INVALID"},
      {"status 302 with success", 302, ok + R"({"username":"a"}})", "AUTH_INVALID"},
      {"empty body", 200, "", "AUTH_RESPONSE_INVALID"},
      {"HTML with a 401", 401, "<html>Unauthorized</html>", "AUTH_RESPONSE_INVALID"},
      {"JSON cut short", 200, ok + R"({"username":"a")", "AUTH_RESPONSE_INVALID"},
      {"JSON and then more", 200, ok + R"({}} x)", "AUTH_RESPONSE_INVALID"},
      {"no data", 200, R"({"success":true})", account("")},
      {"data not an object", 200, ok + "[1,2]}", account("")},
      {"blank display name, username between blanks", 200,
       ok + R"({"user":{"display_name":"  ","username":"\t alice \u3000"}}})", account("alice")},
      {"display name wins", 200, ok + R"({"display_name":" Alice A ","username":"alice"}})", account("Alice A")},
      {"names of other types are passed over", 200, ok + R"({"display_name":5,"username":["x"]}})", account("")},
      {"user null hides what data carries", 200,
       ok + R"({"user":null,"username":"a","id":1,"quota":5,"used_quota":1}})", account("")},
      {"data itself is the record", 200, ok + R"({"username":"a","id":42,"quota":100,"used_quota":40}})",
       account("a", R"("userId":"42","quota":100,"usedQuota":40,"remainingQuota":60)")},
      {"invalid UTF-8 is replaced, not refused", 200, ok + "{\"username\":\"a\xff\"}}", account("a\xEF\xBF\xBD")},
      {"repeated key: the last one counts", 200, ok + R"({"username":"a","username":"b"}})", account("b")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_text(parse_login_answer(static_cast<std::uint16_t>(c.status), c.body)), c.expected) << c.what;
  }
}

TEST(TovrelAnswers, IdsAndQuotaFigures) {
  struct Case {
    const char* record;
    const char* expected;  // userId, quota, usedQuota, remainingQuota
  } cases[] = {
      {R"("id":42)", R"("userId":"42")"},
      {R"("id":"  u-7 ")", R"("userId":"u-7")"},
      {R"("id":18446744073709551615)", R"("userId":"18446744073709551615")"},
      {R"("id":18446744073709551616)", R"("userId":null)"},
      {R"("id":-5)", R"("userId":null)"},
      {R"("id":-0)", R"("userId":null)"},
      {R"("id":4.0)", R"("userId":null)"},
      {R"("id":1e2)", R"("userId":null)"},
      {R"("id":" ")", R"("userId":null)"},
      {R"("id":true)", R"("userId":null)"},
      {R"("quota":" +100 ","used_quota":"40")", R"("quota":100,"usedQuota":40,"remainingQuota":60)"},
      {R"("quota":100,"used_quota":150)", R"("quota":100,"usedQuota":150,"remainingQuota":0)"},
      {R"("quota":0,"used_quota":0)", R"("quota":0,"usedQuota":0,"remainingQuota":0)"},
      {R"("quota":"18446744073709551615","used_quota":1)",
       R"("quota":18446744073709551615,"usedQuota":1,"remainingQuota":18446744073709551614)"},
      {R"("quota":100)", R"("quota":null,"usedQuota":null,"remainingQuota":null)"},
      {R"("used_quota":1)", R"("quota":null,"usedQuota":null,"remainingQuota":null)"},
  };
  for (const auto& c : cases) {
    auto got = parse_login_answer(200, std::string(R"({"success":true,"data":{)") + c.record + "}}");
    ASSERT_TRUE(got) << c.record;
    const Json j = to_json(*got);
    const Json want = Json::parse(std::string("{") + c.expected + "}");
    for (const auto& [key, value] : want.items()) EXPECT_EQ(j[key], value) << c.record << " " << key;
  }

  // Quota values that give none, so all three figures are null.
  for (const char* quota : {"1e3", "100.0", "-1", "null", "true", "[1]", "{}", "\"\"", "\"  \"", "\"+\"", "\"++1\"",
                            "\"-1\"", "\"12a\"", "\"1 2\"", "\"0x10\"", "\"\\uff11\"", "\"18446744073709551616\""}) {
    const Json record = Json::parse(std::string(R"({"quota":)") + quota + R"(,"used_quota":1})");
    EXPECT_EQ(read_quota_number(&record, "quota"), std::nullopt) << quota;
    EXPECT_EQ(read_account_fields("a", &record).quota, std::nullopt) << quota;
  }
  EXPECT_EQ(read_quota_number(nullptr, "quota"), std::nullopt);
}

TEST(TovrelAnswers, UserRecordAnswer) {
  const std::string ok = R"({"success":true,"data":)";
  const AnswerCase cases[] = {
      {"complete", 200, ok + R"({"display_name":"Alice","id":"9","quota":"10","used_quota":4}})",
       account("Alice", R"("userId":"9","quota":10,"usedQuota":4,"remainingQuota":6)")},
      {"a name but no quota figures", 200, ok + R"({"username":"a","quota":10}})", "AUTH_RESPONSE_INVALID"},
      {"quota figures but no name", 200, ok + R"({"username":" ","quota":10,"used_quota":1}})",
       "AUTH_RESPONSE_INVALID"},
      {"a used quota that does not read", 200, ok + R"({"username":"a","quota":10,"used_quota":"x"}})",
       "AUTH_RESPONSE_INVALID"},
      {"the record under user is not read", 200, ok + R"({"user":{"username":"a","quota":1,"used_quota":1}}})",
       "AUTH_RESPONSE_INVALID"},
      {"failure status", 403, ok + R"({"username":"a","quota":1,"used_quota":1}})", "AUTH_RESPONSE_INVALID"},
      {"success missing", 200, R"({"data":{"username":"a","quota":1,"used_quota":1}})", "AUTH_RESPONSE_INVALID"},
      {"second factor is no special case here", 401, R"({"data":{"require_2fa":true}})", "AUTH_RESPONSE_INVALID"},
      {"not JSON", 200, "<html></html>", "AUTH_RESPONSE_INVALID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_text(parse_user_record_answer(static_cast<std::uint16_t>(c.status), c.body)), c.expected)
        << c.what;
  }
}

TEST(TovrelAnswers, DeeplyNestedBodiesAreReadWithoutRecursion) {
  // A bounded body can still nest a million levels: reading and dropping it
  // must not take the stack with it.
  const std::size_t depth = 1'000'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(outcome_text(parse_login_answer(200, R"({"success":true,"data":)" + nested + "}")), account(""));
  EXPECT_EQ(outcome_text(parse_login_answer(200, std::string(depth, '['))), "AUTH_RESPONSE_INVALID");
  EXPECT_EQ(outcome_text(parse_user_record_answer(200, R"({"success":true,"data":{"username":)" + nested + "}}")),
            "AUTH_RESPONSE_INVALID");
}

TEST(TovrelAnswers, JsonForms) {
  EXPECT_EQ(to_json(TovrelAccount{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt}).dump(),
            R"({"accountName":"a","userId":null,"quota":null,"usedQuota":null,"remainingQuota":null})");
  EXPECT_EQ(to_json(TovrelLoginError{TovrelLoginErrorCode::TwoFactorRequired, "m"}).dump(),
            R"({"code":"TWO_FACTOR_REQUIRED","message":"m"})");
  for (auto [code, text] : {std::pair{TovrelLoginErrorCode::InvalidInput, "INVALID_INPUT"},
                            std::pair{TovrelLoginErrorCode::AuthInvalid, "AUTH_INVALID"},
                            std::pair{TovrelLoginErrorCode::NetworkError, "NETWORK_ERROR"},
                            std::pair{TovrelLoginErrorCode::AuthResponseInvalid, "AUTH_RESPONSE_INVALID"}}) {
    EXPECT_EQ(to_text(code), text);
  }
}

TEST(TovrelRequest, ReadsBothFormsAndNeverRepeatsThePassword) {
  struct Case {
    const char* json;
    const char* error;  // empty: reads as alice / " pw "
  } cases[] = {
      {R"({"username":"alice","password":" pw ","remember":true})", ""},
      {R"({"password":" pw ","username":"alice"})", ""},
      {R"(["alice"," pw "])", ""},
      {R"({"username":"alice"})", "missing field `password`"},
      {R"({"username":"alice","password":"a","password":"b"})", "duplicate field `password`"},
      {R"({"username":7,"password":"p"})", "invalid type: integer `7`, expected a string"},
      {R"({"username":"alice","password":8675309})", "invalid type: integer, expected a string"},
      {R"(["alice",867.5309])", "invalid type: floating point, expected a string"},
      {R"({"username":"alice","password":null})", "invalid type: null, expected a string"},
      {R"(["alice"])", "invalid length 1, expected struct TovrelLoginRequest with 2 elements"},
      {R"(["alice","p","x"])", "invalid length 3, expected fewer elements in array"},
      {R"("alice")", "invalid type: string \"alice\", expected struct TovrelLoginRequest"},
  };
  for (const auto& c : cases) {
    auto value = parse_json_keeping_duplicates(c.json);
    ASSERT_TRUE(value) << c.json;
    auto request = read_login_request(*value);
    if (*c.error == '\0') {
      ASSERT_TRUE(request) << c.json << ": " << request.error();
      EXPECT_EQ(request->username, "alice");
      EXPECT_EQ(request->password, " pw ");
    } else {
      ASSERT_FALSE(request) << c.json;
      EXPECT_EQ(request.error(), c.error);
    }
  }
}

TEST(TovrelSignInLimits, Defaults) {
  const SignInLimits limits;
  EXPECT_EQ(limits.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(limits.request_timeout, std::chrono::seconds(60));
  EXPECT_EQ(limits.max_body_bytes, std::size_t{1} << 20);
}

}  // namespace
}  // namespace kinst
