// The model endpoint check against a loopback HTTPS server: what it sends,
// and how every kind of answer (or none) is classified.
#include <gtest/gtest.h>

#include "installer/codex/endpoint_check.h"
#include "support/loopback_server.h"

namespace kinst::codex {
namespace {

using testing::LoopbackServer;
using testing::Step;

// Points the transport at the loopback server's own CA file and turns proxies off, so verification
// succeeds and the request reaches the server. The 15-second default matches
// ResponsesCheckSettings' own default.
ResponsesCheckSettings trusting(const LoopbackServer& server,
                                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return ResponsesCheckSettings{timeout, http::TransportSettings{.ca_file = server.ca_file(), .no_proxy = true}};
}

TEST(CodexEndpointCheck, EndpointAddressAndDefaults) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://a.example/v1", "https://a.example/v1/responses"},
      {"https://a.example/v1/", "https://a.example/v1/responses"},
      {"https://a.example/v1//", "https://a.example/v1/responses"},
      {"https://a.example/v1/ ", "https://a.example/v1/ /responses"},
      {"///", "/responses"},
      {"", "/responses"},
  };
  // All closing slashes are stripped and then "/responses" is appended. A trailing space stops the
  // stripping, and an empty or all-slash base gives just "/responses".
  for (const auto& c : cases) EXPECT_EQ(responses_endpoint_url(c.base), c.url) << c.base;
  EXPECT_EQ(ResponsesCheckSettings{}.timeout, std::chrono::seconds(15));
}

TEST(CodexEndpointCheck, SendsOneSmallPostWithTheTrimmedKey) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/v1/responses", {Step::answer(200, "{}")});

  // The base "/v1//" also exercises slash stripping: the request lands on "/v1/responses". The key
  // is trimmed, but the model id is sent untouched, spaces and all.
  EXPECT_EQ(check_responses_endpoint(server.url("/v1//"), " model-x ", "  sk-key \n", trusting(server)),
            CodexCompatibility::Compatible);
  EXPECT_EQ(server.requests("/v1/responses"), 1);
  EXPECT_EQ(server.last_method("/v1/responses"), "POST");
  // The body is compared as an exact string, which fixes its key order and compact form.
  EXPECT_EQ(server.last_body("/v1/responses"), R"({"input":[],"model":" model-x ","stream":false})");
  auto headers = server.last_headers("/v1/responses");
  EXPECT_EQ(headers["authorization"], "Bearer sk-key");
  EXPECT_EQ(headers["accept"], "application/json");
  EXPECT_EQ(headers["content-type"], "application/json");
  for (const char* absent : {"user-agent", "cookie", "expect"}) EXPECT_EQ(headers.count(absent), 0u) << absent;

  // A blank key sends no Authorization header at all.
  EXPECT_EQ(check_responses_endpoint(server.url("/v1"), "m", " \t", trusting(server)), CodexCompatibility::Compatible);
  EXPECT_EQ(server.last_headers("/v1/responses").count("authorization"), 0u);
}

// 2xx, 400 and 422 count as compatible, since the endpoint answered and at most refused the empty
// input. 404 and 405 count as incompatible. Authorisation refusals, rate limits, server errors,
// redirects and transport failures stay unverified.
TEST(CodexEndpointCheck, ClassifiesEveryAnswer) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/elsewhere/responses", {Step::ok("{}")});
  struct Case {
    const char* what;
    Step step;
    CodexCompatibility outcome;
  } cases[] = {
      {"200 with any body", Step::answer(200, "not even json"), CodexCompatibility::Compatible},
      {"204", Step::answer(204), CodexCompatibility::Compatible},
      {"299", Step::answer(299), CodexCompatibility::Compatible},
      {"400 to the empty input", Step::answer(400, R"({"error":"input"})"), CodexCompatibility::Compatible},
      {"422", Step::answer(422), CodexCompatibility::Compatible},
      {"404", Step::answer(404), CodexCompatibility::Incompatible},
      {"405", Step::answer(405), CodexCompatibility::Incompatible},
      {"401", Step::answer(401), CodexCompatibility::Unverified},
      {"403", Step::answer(403), CodexCompatibility::Unverified},
      {"429", Step::answer(429), CodexCompatibility::Unverified},
      {"500", Step::answer(500), CodexCompatibility::Unverified},
      {"503", Step::answer(503), CodexCompatibility::Unverified},
      {"redirect, not followed", Step::redirect("/elsewhere/responses", 307), CodexCompatibility::Unverified},
      {"body cut short: only the status counts", Step::short_body("{", 100), CodexCompatibility::Compatible},
      {"connection closed without an answer", Step::refuse(), CodexCompatibility::Unverified},
      {"silent until the limit", Step::hang(), CodexCompatibility::Unverified},
  };
  // Each case gets its own "/caseN/responses" path, so one case's scripted step and request count
  // cannot leak into another.
  int path = 0;
  for (const auto& c : cases) {
    const std::string base = "/case" + std::to_string(path++);
    server.script(base + "/responses", {c.step});
    // The 500 ms limit keeps the hanging case short while leaving the other cases enough time.
    EXPECT_EQ(check_responses_endpoint(server.url(base), "m", "k", trusting(server, std::chrono::milliseconds(500))),
              c.outcome)
        << c.what;
    // Exactly one request per case: nothing is retried, not after 429 or 503, and not after a
    // timeout.
    EXPECT_EQ(server.requests(base + "/responses"), 1) << c.what;
  }
  // The redirect is never followed, so its target stays untouched.
  EXPECT_EQ(server.requests("/elsewhere/responses"), 0);
}

TEST(CodexEndpointCheck, NoAnswerIsUnverified) {
  LoopbackServer https(LoopbackServer::Scheme::Https);
  LoopbackServer http;
  https.script("/v1/responses", {Step::ok("{}")});
  http.script("/v1/responses", {Step::ok("{}")});
  // No CA file is given, so the loopback certificate cannot be verified.
  const auto untrusted = ResponsesCheckSettings{std::chrono::seconds(5), http::TransportSettings{.no_proxy = true}};
  struct Case {
    const char* what;
    std::string base;
    std::string key;
    ResponsesCheckSettings settings;
  } cases[] = {
      {"certificate from an authority the client does not trust", https.url("/v1"), "k", untrusted},
      {"plain http: the key never travels unencrypted", http.url("/v1"), "k", trusting(https)},
      {"a key that would break its header line", https.url("/v1"), "sk\r\nX-Injected: 1", trusting(https)},
      {"nothing listening", "https://127.0.0.1:1/v1", "k", trusting(https)},
      {"not an address", "https://exa mple/v1", "k", trusting(https)},
      {"no host", "https://", "k", trusting(https)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_responses_endpoint(c.base, "m", c.key, c.settings), CodexCompatibility::Unverified) << c.what;
  }
  EXPECT_EQ(https.requests("/v1/responses"), 0);
  // Both servers saw no request at all. The plain-http base and the key containing CR LF are
  // refused before anything is sent.
  EXPECT_EQ(http.requests("/v1/responses"), 0);
}

}  // namespace
}  // namespace kinst::codex
