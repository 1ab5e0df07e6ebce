/*
 * Runs http::Client against a LoopbackServer that answers each path with scripted Steps, and
 * against a ConnectProxy that records the CONNECT targets it is asked for. Clients come from
 * http::Client::create with TransportSettings that fix the CA file, the proxy choice and name
 * resolution. The client() helper turns proxies off so requests go straight to loopback. The tests
 * cover answers of any status, streamed sinks, redirect limits, failure kinds under a read limit,
 * certificate trust, https-only mode, proxy routes and credential-free error text.
 */
#include <gtest/gtest.h>

#include "support/connect_proxy.h"
#include "support/http_client.h"
#include "support/loopback_server.h"

namespace kinst {
namespace {

using testing::LoopbackServer;
using testing::Step;

// One MiB is large enough that no scripted body here reaches it, so only the explicit 4096 and
// 5000 limits test body size.
constexpr std::size_t kAnyBody = 1 << 20;

// ca is optional so the certificate test can pass no authority or another server's.
http::Client client(http::ClientOptions options = {}, std::optional<std::filesystem::path> ca = std::nullopt) {
  auto made = http::Client::create(options, http::TransportSettings{.ca_file = std::move(ca), .no_proxy = true});
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

TEST(HttpClient, AnswersStatusBodyAndSendsItsHeaders) {
  LoopbackServer server;
  server.script("/missing", {Step::answer(404, "gone")});
  server.script("/a", {Step::ok("hello")});
  auto c = client();

  // A 404 still counts as success: the call fails only on transport trouble and returns the status
  // and body of any answer.
  auto missing = c.get(server.url("/missing"), {}, kAnyBody);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "gone");

  auto ok = c.get(server.url("/a"), {{"Accept", "application/vnd.github+json"}, {"User-Agent", "KestruneInstaller"}},
                  kAnyBody);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "hello");
  // Headers are looked up by lowercase name, so the check does not depend on how the client
  // capitalised them.
  EXPECT_EQ(server.last_headers("/a")["accept"], "application/vnd.github+json");
  EXPECT_EQ(server.last_headers("/a")["user-agent"], "KestruneInstaller");
}

// The sink is never called for a 503 body, yet the status comes back, so an error page never
// reaches the caller's destination.
TEST(HttpClient, StreamedGetHandsOnlySuccessBodiesToTheSink) {
  LoopbackServer server;
  server.script("/err", {Step::answer(503, "do not store me")});
  std::string got;
  auto status = client().get_streamed(server.url("/err"), {}, [&](std::string_view p) {
    got += p;
    return true;
  });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 503);
  EXPECT_EQ(got, "");
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
  LoopbackServer server;
  // /r0 through /r10 each redirect to the next path and /r11 answers. Starting at /r1 takes ten
  // hops; starting at /r0 takes eleven.
  for (int i = 0; i < 11; ++i) server.script("/r" + std::to_string(i), {Step::redirect("/r" + std::to_string(i + 1))});
  server.script("/r11", {Step::ok("end")});
  auto c = client();

  auto ten = c.get(server.url("/r1"), {}, kAnyBody);  // r1 -> ... -> r11: ten redirects
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->body, "end");

  auto eleven = c.get(server.url("/r0"), {}, kAnyBody);
  ASSERT_FALSE(eleven);
  // Going past the redirect limit is reported as NoResponse, not as a status.
  EXPECT_EQ(eleven.error().kind, http::FailureKind::NoResponse);
}

TEST(HttpClient, ClassifiesTransportFailures) {
  LoopbackServer server;
  server.script("/refuse", {Step::refuse()});
  server.script("/short", {Step::short_body("abc", 100)});
  server.script("/short-403", {Step::short_body("abc", 100, 403)});
  server.script("/long", {Step::ok(std::string(5000, 'x'))});
  server.script("/hang", {Step::hang()});
  // The 300 ms total timeout makes /hang end quickly as NoResponse.
  auto c = client(http::ClientOptions{.total_timeout = std::chrono::milliseconds(300)});

  struct Case {
    const char* path;
    http::FailureKind kind;
    long status;  // of the answer that had begun
  } cases[] = {{"/refuse", http::FailureKind::NoResponse, 0},
               {"/short", http::FailureKind::BodyIncomplete, 200},
               {"/short-403", http::FailureKind::BodyIncomplete, 403},
               {"/long", http::FailureKind::BodyIncomplete, 200},  // longer than the caller reads
               {"/hang", http::FailureKind::NoResponse, 0}};
  for (const auto& tc : cases) {
    // With a 4096 limit, the 5000-byte /long body counts as BodyIncomplete, and the status that
    // had begun (200) is kept.
    auto got = c.get(server.url(tc.path), {}, 4096);
    ASSERT_FALSE(got) << tc.path;
    EXPECT_EQ(got.error().kind, tc.kind) << tc.path << ": " << got.error().text;
    EXPECT_EQ(got.error().status, tc.status) << tc.path;
    EXPECT_FALSE(got.error().text.empty());
    // Exactly one request per path shows that failures are not retried.
    EXPECT_EQ(server.requests(tc.path), 1) << tc.path;
  }
  // A body exactly as long as the limit, 5000 of 5000, is accepted.
  auto at_limit = c.get(server.url("/long"), {}, 5000);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->body.size(), 5000u);
}

TEST(HttpClient, VerifiesCertificatesAgainstTheGivenAuthorityOnly) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/f", {Step::ok("secure")});

  auto trusted = client({}, server.ca_file()).get(server.url("/f"), {}, kAnyBody);
  ASSERT_TRUE(trusted) << trusted.error().text;
  EXPECT_EQ(trusted->body, "secure");

  LoopbackServer other(LoopbackServer::Scheme::Https);
  // With no CA file, or with a foreign server's CA, the handshake is refused and reported as
  // NoResponse.
  for (auto ca : {std::optional<std::filesystem::path>(), std::optional(other.ca_file())}) {
    auto refused = client({}, ca).get(server.url("/f"), {}, kAnyBody);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, http::FailureKind::NoResponse);
  }
}

TEST(HttpClient, HttpsOnlyRefusesPlainAddressesAndRedirects) {
  LoopbackServer plain;
  plain.script("/f", {Step::ok("plain")});
  LoopbackServer secure(LoopbackServer::Scheme::Https);
  secure.script("/down", {Step::redirect(plain.url("/f"))});
  auto c = client(http::ClientOptions{.https_only = true}, secure.ca_file());

  // Both the plain URL and the redirect to it fail, and the plain server records no request.
  EXPECT_FALSE(c.get(plain.url("/f"), {}, kAnyBody));
  EXPECT_FALSE(c.get(secure.url("/down"), {}, kAnyBody));
  EXPECT_EQ(plain.requests("/f"), 0);
}

// The route the transport's chooser names is the one taken: through the
// proxy (a CONNECT tunnel, TLS verified end to end) or straight to the
// server, with a test name resolved before the system is asked.
TEST(HttpClient, TakesTheRouteTheChooserNames) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/f", {Step::ok("secure")});
  testing::ConnectProxy proxy;
  // port is the text after the last colon of the base URL; resolve maps node.kinst.test at that
  // port to 127.0.0.1.
  const std::string port = server.base_url().substr(server.base_url().rfind(':') + 1);
  const std::string named = "https://node.kinst.test:" + port + "/f";
  const std::string resolve = "node.kinst.test:" + port + ":127.0.0.1";

  const struct {
    const char* name;
    std::string url;
    http::ProxyRoute route;
    // These are the CONNECT targets the proxy should see. It gets the host name unresolved when
    // the URL uses the name, and nothing on the direct route.
    std::vector<std::string> asked;
  } cases[] = {
      {"proxy", server.url("/f"), http::ProxyRoute::through("http://" + proxy.address()), {"127.0.0.1:" + port}},
      {"proxy, by name", named, http::ProxyRoute::through("http://" + proxy.address()), {"node.kinst.test:" + port}},
      {"direct, by name", named, http::ProxyRoute::direct(), {}},
  };
  // proxy.requests() accumulates across cases, so before marks where this case's entries begin.
  std::size_t before = 0;
  for (const auto& c : cases) {
    std::vector<std::string> chosen_for;
    http::TransportSettings transport{.ca_file = server.ca_file(),
                                      .choose_proxy =
                                          [&](std::string_view url) {
                                            chosen_for.emplace_back(url);
                                            return c.route;
                                          },
                                      .resolve = {resolve}};
    auto made = http::Client::create({}, transport);
    ASSERT_TRUE(made);
    auto got = made->get(c.url, {}, kAnyBody);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    EXPECT_EQ(got->body, "secure") << c.name;
    // The chooser is consulted once per request with the full URL.
    EXPECT_EQ(chosen_for, std::vector<std::string>{c.url}) << c.name;
    const auto asked = proxy.requests();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()), c.asked)
        << c.name;
    before = asked.size();
  }
}

// no_proxy wins: the chooser is never called, even though it names an unreachable proxy.
TEST(HttpClient, NoProxyOverridesTheChooser) {
  LoopbackServer server;
  server.script("/f", {Step::ok("plain")});
  bool asked = false;
  auto made = http::Client::create({}, http::TransportSettings{.no_proxy = true, .choose_proxy = [&](std::string_view) {
                                                                 asked = true;
                                                                 return http::ProxyRoute::through("http://127.0.0.1:1");
                                                               }});
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->get(server.url("/f"), {}, kAnyBody));
  EXPECT_FALSE(asked);
}

// A proxy that refuses the tunnel is no answer from the server; a proxy
// address the library cannot use is reported without its credentials.
TEST(HttpClient, ProxyFailuresAreNoAnswerAndKeepCredentialsOut) {
  LoopbackServer server(LoopbackServer::Scheme::Https);
  server.script("/f", {Step::ok("secure")});
  testing::ConnectProxy refusing(testing::ConnectProxy::Mode::Refuse);
  const struct {
    const char* name;
    std::string proxy;
  } cases[] = {
      {"refused", "http://" + refusing.address()},
      {"unsupported scheme", "gopher://user:s3cret@" + refusing.address()},
      {"unusable syntax", "http://user:s3cret@[bad"},
  };
  // Each case fails as NoResponse with status 0, and the password never appears in the error text.
  for (const auto& c : cases) {
    auto made = http::Client::create(
        {}, http::TransportSettings{.ca_file = server.ca_file(), .choose_proxy = [&](std::string_view) {
                                      return http::ProxyRoute::through(c.proxy);
                                    }});
    ASSERT_TRUE(made);
    auto got = made->get(server.url("/f"), {}, kAnyBody);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, http::FailureKind::NoResponse) << c.name << ": " << got.error().text;
    EXPECT_EQ(got.error().status, 0) << c.name;
    EXPECT_EQ(got.error().text.find("s3cret"), std::string::npos) << c.name << ": " << got.error().text;
  }
  // Only the refused case reaches the proxy; the other two fail without connecting, and the server
  // sees no request in any case.
  EXPECT_EQ(refusing.requests().size(), 1u);
  EXPECT_EQ(server.requests("/f"), 0);
}

// The code is prefixed to its standard reason phrase, and "<unknown status code>" is used when no
// phrase exists.
TEST(HttpClient, StatusTextUsesTheStandardPhrase) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(403), "403 Forbidden");
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace kinst
