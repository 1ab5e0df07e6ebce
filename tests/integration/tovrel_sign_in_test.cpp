// Sign-in against a loopback HTTPS account service scripted per test: the
// requests the command sends, the answers it reads, the user record that
// refines the account, the failures and the bounds on a silent or flooding
// service; then the command through the headless host, searched for secrets.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "commands/tovrel.h"
#include "install_types.h"
#include "platform/user_proxy.h"
#include "platform/utf8_path.h"
#include "support/connect_proxy.h"
#include "support/headless_host.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using kinst::testing::HeadlessRun;
using kinst::testing::LoopbackServer;
using kinst::testing::run_headless;
using kinst::testing::SilentListener;
using kinst::testing::Step;
using kinst::testing::TempHome;

// The two paths the scripted service answers: the sign-in POST, then the user record GET.
constexpr const char* kLogin = "/api/user/login";
constexpr const char* kSelf = "/api/user/self";

// A sign-in answer that sets a session cookie and hands out an access token;
// the user record demands both, as the real service does.
Step login_ok(std::string data = R"({"access_token":"tok-1","user":{"id":42,"username":"alice"}})") {
  // Wraps the data in the success envelope and sets the session cookie that the user-record steps
  // made by self_ok require.
  return Step::ok(R"({"success":true,"data":)" + data + "}")
      .with_header("Set-Cookie", "kairn_session=s-1; Path=/; Secure; HttpOnly");
}
Step self_ok(std::string data) {
  // Ties the user record to the session cookie that login_ok sets, so a user-record request that
  // does not carry it cannot be answered by this step.
  return Step::ok(R"({"success":true,"data":)" + data + "}").requiring_header("cookie", "kairn_session=s-1");
}

// One HTTPS loopback service per test; sign_in hands the call the server's CA file and turns off
// any proxy, so each request goes straight to the scripted server.
struct AccountService {
  LoopbackServer server{LoopbackServer::Scheme::Https};

  std::expected<TovrelAccount, TovrelLoginError> sign_in(std::string username, std::string password,
                                                         SignInLimits limits = {}) const {
    return sign_in_to_tovrel({std::move(username), std::move(password)}, server.base_url(),
                             http::TransportSettings{.ca_file = server.ca_file(), .no_proxy = true}, limits);
  }
};

// Renders a success or an error as JSON text, so a single string comparison checks either outcome.
std::string outcome_text(const std::expected<TovrelAccount, TovrelLoginError>& outcome) {
  return outcome ? to_json(*outcome).dump() : to_json(outcome.error()).dump();
}

std::string error_json(const char* code, const char* message) {
  return Json{{"code", code}, {"message", message}}.dump();
}

// Reported when no answer arrives: refused connections, refused or endless redirects, a refusing
// proxy, a silent service.
const std::string kNoConnection = error_json("NETWORK_ERROR", "无法连接 Kairn，请检查网络后重试。");
// Reported when an answer starts but cannot be read to its end: a body cut off, stalled or past
// the bound.
const std::string kUnreadable = error_json("NETWORK_ERROR", "无法读取 Kairn 响应，请检查网络后重试。");

TEST(TovrelSignIn, BlankNameOrEmptyPasswordSendsNothing) {
  AccountService s;
  s.server.script(kLogin, {login_ok()});
  // The first name is only blanks, among them a tab and U+3000, so trimming treats full-width
  // blanks as blanks too.
  for (auto [name, password] : {std::pair{" \t\u3000", "pw"}, std::pair{"alice", ""}, std::pair{"", ""}}) {
    EXPECT_EQ(outcome_text(s.sign_in(name, password)),
              error_json("INVALID_INPUT", "请输入 Kairn 账号和密码。"))
        << name;
  }
  EXPECT_EQ(s.server.requests(kLogin), 0);
  // A password of blanks is a password.
  EXPECT_TRUE(s.sign_in("alice", "   "));
  EXPECT_EQ(s.server.requests(kLogin), 1);
}

// A password is counted in characters as typed, blanks and all: one past the
// longest a command takes is refused and sends nothing; the longest is sent.
TEST(TovrelSignIn, PasswordPastTheLongestSendsNothing) {
  AccountService s;
  s.server.script(kLogin, {login_ok()});
  std::string wide;
  // wide holds kLongestSecret multi-byte characters, several times that many bytes, so it passes
  // only because the limit counts characters.
  for (std::size_t i = 0; i < kLongestSecret; ++i) wide += "密";
  // One character past the limit, either as a trailing space on wide or as kLongestSecret + 1
  // ASCII bytes, is refused, just as 10 MiB is.
  for (const std::string& password : {wide + " ", std::string(kLongestSecret + 1, 'p'), std::string(10u << 20, 'p')}) {
    EXPECT_EQ(outcome_text(s.sign_in("alice", password)),
              error_json("INVALID_INPUT", "Kairn 密码过长（最多 8192 个字符），请检查后重新输入。"));
  }
  EXPECT_EQ(s.server.requests(kLogin), 0);
  EXPECT_TRUE(s.sign_in("alice", wide));
  EXPECT_EQ(s.server.requests(kLogin), 1);
}

TEST(TovrelSignIn, SendsTrimmedNamePasswordAsTypedThenTheUserRecordWithSessionAndToken) {
  AccountService s;
  s.server.script(kLogin, {login_ok(R"({"access_token":"  tok-1 ","user":{"id":42,"username":"alice",)"
                                    R"("quota":10,"used_quota":3}})")});
  s.server.script(kSelf, {self_ok(R"({"id":"u-42","display_name":"Alice A","quota":"1000","used_quota":250})")
                              .requiring_header("authorization", "Bearer tok-1")});

  // The name loses its blanks and line break, while the password, quote and spaces included, is
  // sent exactly as typed.
  auto account = s.sign_in("  alice \n", " p\"w ");
  EXPECT_EQ(outcome_text(account),
            R"({"accountName":"Alice A","userId":"u-42","quota":1000,"usedQuota":250,"remainingQuota":750})");

  EXPECT_EQ(s.server.last_method(kLogin), "POST");
  // The body's keys come out in sorted order, with the quote escaped.
  EXPECT_EQ(s.server.last_body(kLogin), R"({"password":" p\"w ","username":"alice"})");
  auto login = s.server.last_headers(kLogin);
  EXPECT_EQ(login["accept"], "application/json");
  EXPECT_EQ(login["content-type"], "application/json");
  auto self = s.server.last_headers(kSelf);
  EXPECT_EQ(s.server.last_method(kSelf), "GET");
  EXPECT_EQ(self["accept"], "application/json");
  // The token "  tok-1 " is trimmed before it goes into the Bearer header.
  EXPECT_EQ(self["authorization"], "Bearer tok-1");
  // The sign-in answer's user id 42 goes out as the new-api-user header.
  EXPECT_EQ(self["new-api-user"], "42");
}

TEST(TovrelSignIn, SignInAnswersThatEndTheCall) {
  struct Case {
    const char* what;
    Step login;
    std::string expected;
  } cases[] = {
      {"second factor on a 401", Step::answer(401, R"({"success":false,"data":{"require_2fa":true}})"),
       error_json("TWO_FACTOR_REQUIRED", "该账号启用了二次验证，请先在 Kairn 网页完成验证。")},
      {"wrong credentials", Step::answer(401, R"({"success":false,"message":"bad password"})"),
       error_json("AUTH_INVALID", "Kairn 登录失败，请检查账号和密码。")},
      {"a 503 that says success", Step::answer(503, R"({"success":true,"data":{"username":"alice"}})"),
       error_json("AUTH_INVALID", "Kairn 登录失败，请检查账号和密码。")},
      {"HTML from a 502", Step::answer(502, "<html><body>Bad Gateway</body></html>"),
       error_json("AUTH_RESPONSE_INVALID", "Kairn 返回的账户信息不完整，请稍后重试。")},
      {"half a JSON body", Step::ok(R"({"success":true,"data":{"user":{"username":"ali)"),
       error_json("AUTH_RESPONSE_INVALID", "Kairn 返回的账户信息不完整，请稍后重试。")},
      {"connection closed mid-body", Step::short_body(R"({"success":true,"da)", 4096), kUnreadable},
      {"connection closed before an answer", Step::refuse(), kNoConnection},
      // Valid JSON that only a reader without a bound would accept.
      {"a body past the bound", Step::large_body(R"({"success":true,"data":{"username":"alice"}})", 64u << 20),
       kUnreadable},
  };
  // Every case ends the call at the sign-in request: the user record is never asked for.
  for (const auto& c : cases) {
    AccountService s;
    s.server.script(kLogin, {c.login});
    s.server.script(kSelf, {self_ok(R"({"username":"alice","quota":1,"used_quota":0})")});
    // Of the cases: a 401 is a second-factor demand only with require_2fa; a 503 is a refusal even
    // when its body claims success; a complete body that is not whole JSON is an incomplete
    // answer, while a connection closed mid-body or a 64 MiB body cannot be read.
    EXPECT_EQ(outcome_text(s.sign_in("alice", "pw")), c.expected) << c.what;
    EXPECT_EQ(s.server.requests(kSelf), 0) << c.what;
  }
}

TEST(TovrelSignIn, UserRecordFailuresKeepTheSignInAccount) {
  // Field order: connect bound, request bound, body bound; the hanging case ends at the 2 s
  // request bound and the 8 MiB body exceeds the 1 MiB bound.
  const SignInLimits quick{std::chrono::seconds(5), std::chrono::seconds(2), std::size_t{1} << 20};
  struct Case {
    const char* what;
    Step self;
  } cases[] = {
      {"no session cookie", Step::ok(R"({"success":true,"data":{"username":"x","quota":1,"used_quota":1}})")
                                .requiring_header("cookie", "other_session=")},
      {"server error", Step::answer(500, R"({"success":true,"data":{"username":"x","quota":1,"used_quota":1}})")},
      {"not JSON", Step::ok("<html></html>")},
      {"a name but no quota", self_ok(R"({"display_name":"Other","quota":5})")},
      {"quota but no name", self_ok(R"({"display_name":" ","quota":5,"used_quota":1})")},
      {"success missing", Step::ok(R"({"data":{"username":"x","quota":1,"used_quota":1}})")},
      {"closed mid-body", Step::short_body(R"({"success":true)", 4096)},
      {"closed before an answer", Step::refuse()},
      {"silent until the request bound", Step::hang()},
      {"a body past the bound",
       Step::large_body(R"({"success":true,"data":{"username":"x","quota":1,"used_quota":1}})", 8u << 20)},
  };
  for (const auto& c : cases) {
    AccountService s;
    // No name in the sign-in answer: the typed name stands in.
    s.server.script(kLogin, {login_ok(R"({"id":7,"quota":"100","used_quota":150})")});
    s.server.script(kSelf, {c.self});
    EXPECT_EQ(outcome_text(s.sign_in(" alice ", "pw", quick)),
              R"({"accountName":"alice","userId":"7","quota":100,"usedQuota":150,"remainingQuota":0})")
        << c.what;
    // Each failure still made exactly one user-record request, and the call returned the account
    // built from the sign-in answer.
    EXPECT_EQ(s.server.requests(kSelf), 1) << c.what;
  }

  AccountService s;
  s.server.script(kLogin, {login_ok(R"({"user":{"username":"bob"}})")});
  s.server.script(kSelf, {Step::answer(404)});
  // The user record answers 404, so the sign-in answer's username bob replaces the typed alice,
  // and the missing id and quotas come out as null.
  EXPECT_EQ(outcome_text(s.sign_in("alice", "pw")),
            R"({"accountName":"bob","userId":null,"quota":null,"usedQuota":null,"remainingQuota":null})");
}

TEST(TovrelSignIn, OptionalHeadersAreLeftOutWhenAbsentOrUnsafe) {
  struct Case {
    const char* what;
    std::string data;
    const char* authorization;  // expected, or null for none
    const char* user;
  } cases[] = {
      {"no token, no id", R"({"username":"alice"})", nullptr, nullptr},
      {"blank token", R"({"access_token":"  ","user":{"id":" 9 "}})", nullptr, "9"},
      {"token not a text", R"({"access_token":17,"user":{"id":5}})", nullptr, "5"},
      {"line break inside the token", R"({"access_token":"t\r\nX-Injected: 1","user":{"id":"1\n2"}})", nullptr,
       nullptr},
      {"control character in the id", R"({"access_token":"ok","user":{"id":"7\u0000"}})", "Bearer ok", nullptr},
  };
  for (const auto& c : cases) {
    AccountService s;
    s.server.script(kLogin, {login_ok(c.data)});
    // The user record answers 401, yet the sign-in still succeeds; only the headers of that
    // request matter here.
    s.server.script(kSelf, {Step::answer(401)});
    ASSERT_TRUE(s.sign_in("alice", "pw")) << c.what;
    ASSERT_EQ(s.server.requests(kSelf), 1) << c.what;
    auto headers = s.server.last_headers(kSelf);
    // The token carries CR LF and a header line, so this checks that no extra header was made from
    // it.
    EXPECT_FALSE(headers.contains("x-injected")) << c.what;
    if (c.authorization) {
      // Traces: the id " 9 " goes out trimmed to "9" and the number 5 as "5"; a blank or non-text
      // token, or ids holding a line break or NUL, leave their header out entirely.
      EXPECT_EQ(headers["authorization"], c.authorization) << c.what;
    } else {
      EXPECT_FALSE(headers.contains("authorization")) << c.what;
    }
    if (c.user) {
      EXPECT_EQ(headers["new-api-user"], c.user) << c.what;
    } else {
      EXPECT_FALSE(headers.contains("new-api-user")) << c.what;
    }
  }
}

TEST(TovrelSignIn, FollowsHttpsRedirectsOnlyAndKeepsNoCookiesBetweenCalls) {
  AccountService s;
  // 307 and 308 keep the POST and its body.
  s.server.script(kLogin, {Step::redirect("/hop", 307)});
  s.server.script("/hop", {Step::redirect(s.server.url("/api/v2/login"), 308)});
  s.server.script("/api/v2/login", {login_ok(), login_ok().with_header("Set-Cookie", "unused=1")});
  s.server.script(kSelf, {self_ok(R"({"username":"alice","quota":5,"used_quota":1})")});
  auto first = s.sign_in("alice", "pw");
  EXPECT_EQ(outcome_text(first),
            R"({"accountName":"alice","userId":null,"quota":5,"usedQuota":1,"remainingQuota":4})");
  EXPECT_EQ(s.server.last_method("/api/v2/login"), "POST");
  EXPECT_EQ(s.server.last_body("/api/v2/login"), R"({"password":"pw","username":"alice"})");

  // A second call starts with an empty cookie store.
  ASSERT_TRUE(s.sign_in("alice", "pw"));
  // No cookie from the first call, neither the session nor unused=1, goes out with the second
  // call's sign-in request.
  EXPECT_FALSE(s.server.last_headers("/api/v2/login").contains("cookie"));

  // A plain http address anywhere on the way would carry the password in
  // the clear: the redirect is refused before anything is sent there.
  LoopbackServer plain;
  plain.script(kLogin, {login_ok()});
  AccountService down;
  down.server.script(kLogin, {Step::redirect(plain.url(kLogin), 307)});
  // The redirect to plain http fails as no connection, and the plain server's count of 0 shows the
  // password never left.
  EXPECT_EQ(outcome_text(down.sign_in("alice", "pw")), kNoConnection);
  EXPECT_EQ(plain.requests(kLogin), 0);

  // More than ten redirects.
  AccountService loop;
  // The path redirects to itself, so the chain never ends and is cut off as no connection.
  loop.server.script(kLogin, {Step::redirect("/api/user/login", 307)});
  EXPECT_EQ(outcome_text(loop.sign_in("alice", "pw")), kNoConnection);
}

// With the user's proxy set, sign-in travels through it (the service is named
// as a remote one would be); an address in the bypass list goes straight to
// the service; a proxy that refuses is a connection that failed.
TEST(TovrelSignIn, GoesThroughTheUsersProxy) {
  AccountService s;
  s.server.script(kLogin, {login_ok()});
  s.server.script(kSelf, {self_ok(R"({"username":"alice","quota":5,"used_quota":1})")});
  // The port is whatever follows the last colon of the base URL; host pairs a made-up name with
  // that port.
  const std::string port = s.server.base_url().substr(s.server.base_url().rfind(':') + 1);
  const std::string host = "accounts.kinst.test:" + port;
  testing::ConnectProxy tunnel;
  testing::ConnectProxy refusing(testing::ConnectProxy::Mode::Refuse);
  const struct {
    const char* name;
    const testing::ConnectProxy& proxy;
    std::string bypass;
    std::string outcome;
    bool via_proxy;
  } cases[] = {
      {"through", tunnel, "<local>", R"({"accountName":"alice","userId":null,"quota":5,"usedQuota":1,"remainingQuota":4})",
       true},
      {"bypassed", tunnel, "<local>;*.kinst.test",
       R"({"accountName":"alice","userId":null,"quota":5,"usedQuota":1,"remainingQuota":4})", false},
      {"refused", refusing, "<local>", kNoConnection, true},
  };
  for (const auto& c : cases) {
    const auto before = c.proxy.requests().size();
    // The proxy address and bypass list come from the case; the choose_proxy callback reads these
    // settings with an empty Env.
    const os::UserProxySettings settings{false, "", c.proxy.address(), c.bypass};
    const http::TransportSettings transport{
        .ca_file = s.server.ca_file(),
        .choose_proxy = [&](std::string_view url) { return os::choose_user_proxy(url, Env(), {[&] { return settings; }, {}}); },
        .resolve = {host + ":127.0.0.1"}};
    auto outcome = sign_in_to_tovrel({"alice", "pw"}, "https://" + host, transport, {});
    EXPECT_EQ(outcome_text(outcome), c.outcome) << c.name;
    // The tunnel may carry both requests or one each: every one is noted.
    const auto all = c.proxy.requests();
    // The tunnel proxy is shared by two cases, so only the requests added during this case are
    // compared.
    const std::vector<std::string> asked(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // In the bypassed case, "*.kinst.test" matches the name, so the proxy sees no request at all.
    EXPECT_EQ(asked.empty(), !c.via_proxy) << c.name;
    for (const auto& target : asked) EXPECT_EQ(target, host) << c.name;
  }
}

TEST(TovrelSignIn, SilentServicesEndWithinTheBounds) {
  // A service that completes the TCP handshake and then says nothing ends at
  // the connect bound; one that takes the request and never answers, or
  // stops in the middle of the body, at the request bound.  A call that
  // never ends fails the wait below.
  SilentListener silent;
  AccountService hanging;
  hanging.server.script(kLogin, {Step::hang()});
  AccountService stalling;
  stalling.server.script(kLogin, {Step::stalled_body(R"({"success":true,"da)", 4096)});
  const std::size_t body_bound = std::size_t{1} << 20;
  struct Case {
    const char* what;
    std::string base_url;
    fs::path ca;  // the silent port never gets as far as a certificate
    SignInLimits limits;
    std::string expected;
  } cases[] = {
      {"silent after the TCP handshake", silent.base_url(), hanging.server.ca_file(),
       SignInLimits{std::chrono::milliseconds(300), std::chrono::minutes(10), body_bound}, kNoConnection},
      {"silent after the request", hanging.server.base_url(), hanging.server.ca_file(),
       SignInLimits{std::chrono::seconds(10), std::chrono::milliseconds(300), body_bound}, kNoConnection},
      {"silent in the middle of the body", stalling.server.base_url(), stalling.server.ca_file(),
       SignInLimits{std::chrono::seconds(10), std::chrono::milliseconds(300), body_bound}, kUnreadable},
  };
  for (const auto& c : cases) {
    // Each call runs on its own thread, so a call that ignores its bounds fails the 60 s wait
    // below instead of stalling the suite.
    auto call = std::async(std::launch::async, [&] {
      return sign_in_to_tovrel({"alice", "pw"}, c.base_url, http::TransportSettings{.ca_file = c.ca, .no_proxy = true}, c.limits);
    });
    // Only one bound is short in each case: 300 ms to connect with a 10 min request bound, or 10 s
    // to connect with a 300 ms request bound, so each case shows which bound ended it.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
    EXPECT_EQ(outcome_text(call.get()), c.expected) << c.what;
  }
}

// ---- through the headless host ---------------------------------------------

TEST(TovrelSignIn, HeadlessHostSignsInAndNoSecretLeavesTheCall) {
  // Distinct marked values, so any trace of them in output or files can be found by a plain
  // search.
  const std::string password = "pw-Secret-9d41";
  const std::string token = "tok-Secret-77ab";
  const std::string cookie = "ck-Secret-c3e0";
  TempHome home;
  AccountService s;
  // The sign-in step requires this exact body, so it answers only when the password arrives
  // unchanged.
  s.server.script(kLogin, {Step::ok(R"({"success":true,"data":{"access_token":")" + token +
                                    R"(","user":{"id":3,"username":"alice"}}})")
                               .with_header("Set-Cookie", "kairn_session=" + cookie + "; Path=/; Secure")
                               .requiring_body(R"({"password":")" + password + R"(","username":"alice"})")});
  s.server.script(kSelf, {Step::ok(R"({"success":true,"data":{"display_name":"Alice","quota":9,"used_quota":2}})")
                              .requiring_header("cookie", "kairn_session=" + cookie)
                              .requiring_header("authorization", "Bearer " + token)});
  const fs::path endpoints = home.root() / "endpoints.json";
  // The endpoints file points the host's account base URL at the loopback server; --ca-file hands
  // over the server's CA.
  std::ofstream(endpoints) << Json{{"account_base_url", s.server.base_url()}}.dump();
  const std::vector<std::string> host = {"--endpoints", path_to_utf8(endpoints), "--ca-file",
                                         path_to_utf8(s.server.ca_file()), "login_tovrel"};
  // Appends the request JSON as the one argument after the command name.
  auto call = [&](const Json& request) {
    auto args = host;
    args.push_back(Json{{"request", request}}.dump());
    return run_headless(home.env(), args);
  };

  HeadlessRun ok = call(Json{{"username", " alice "}, {"password", password}, {"remember", true}});
  // A successful user record supplies the account on its own: it has no id, so userId is null
  // although the sign-in answer gave id 3.
  EXPECT_EQ(ok.out, R"({"resolve":{"accountName":"Alice","userId":null,"quota":9,"usedQuota":2,"remainingQuota":7}})"
                    "\n")
      << ok.err;
  EXPECT_EQ(s.server.requests(kSelf), 1);

  // Every other way out: the service refusing, the user record failing, the
  // argument refused with the password in the wrong shape.
  s.server.script(kSelf, {Step::answer(500, "Bearer " + token)});
  // The request also works as a positional array of name and password, and the failed user record
  // falls back to the typed name.
  HeadlessRun fallback = call(Json::array({"alice", password}));
  EXPECT_NE(fallback.out.find(R"({"resolve":{"accountName":"alice")"), std::string::npos) << fallback.out;
  // The refusal message carries the password, which must not reach the output.
  s.server.script(kLogin, {Step::answer(401, R"({"success":false,"message":")" + password + "\"}")});
  HeadlessRun refused = call(Json{{"username", "alice"}, {"password", password}});
  EXPECT_NE(refused.out.find("AUTH_INVALID"), std::string::npos) << refused.out;
  // A number in the password place is rejected; the rejection names the types involved, and the
  // number itself is searched for below like the secrets.
  HeadlessRun malformed = call(Json::array({"alice", 31415926535}));
  EXPECT_EQ(malformed.out, R"({"reject":"invalid args `request` for command `login_tovrel`: invalid type: integer, )"
                           R"(expected a string"})"
                           "\n");

  // Standard output and standard error of all four runs are searched.
  for (const HeadlessRun* run : {&ok, &fallback, &refused, &malformed}) {
    for (const std::string& secret : {password, token, cookie, std::string("31415926535")}) {
      EXPECT_EQ(run->out.find(secret), std::string::npos) << secret << " in " << run->out;
      EXPECT_EQ(run->err.find(secret), std::string::npos) << secret << " in " << run->err;
    }
  }
  // Nothing is written to disk: no cookie jar, no token.
  for (const std::string& secret : {password, token, cookie}) {
    // files_holding searches the temporary home for any file that contains the value.
    EXPECT_EQ(home.files_holding(secret), std::vector<fs::path>{}) << secret;
  }
}

}  // namespace
}  // namespace kinst
