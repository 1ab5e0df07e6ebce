// The rules that choose the proxy of the installer's own requests from the
// user's settings, the environment and the address.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/user_proxy.h"

namespace kinst::os {
namespace {

using http::ProxyRoute;

TEST(UserProxy, PicksTheListsEntryForTheScheme) {
  const struct {
    std::string list;
    std::string scheme;
    std::optional<std::string> proxy;
  } cases[] = {
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"proxy.corp", "https", "http://proxy.corp:80"},
      {"http=web:3128;https=secure:8443;ftp=files:21", "https", "http://secure:8443"},
      {"http=web:3128;https=secure:8443", "http", "http://web:3128"},
      {"HTTPS=secure:8443", "https", "http://secure:8443"},
      {"http=web:3128", "https", std::nullopt},
      {"ftp=files:21;every:9000", "https", "http://every:9000"},
      {"socks=sock:1081", "https", "socks4://sock:1081"},
      {"socks=sock", "https", "socks4://sock:1080"},
      {"https=secure:8443;socks=sock:1081", "https", "http://secure:8443"},
      {"http://proxy.corp:8080/", "https", "http://proxy.corp:8080"},
      {"socks5://sock:1080", "https", "socks5://sock:1080"},
      {"first:1; second:2", "https", "http://first:1"},
      {"[fd00::1]:3128", "https", "http://[fd00::1]:3128"},
      {"[fd00::1]", "https", "http://[fd00::1]:80"},
      {"user:secret@proxy.corp", "https", "http://user:secret@proxy.corp:80"},
      {"", "https", std::nullopt},
      {" ; ", "https", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_for_scheme(c.list, c.scheme), c.proxy) << c.list;
}

TEST(UserProxy, MatchesTheBypassList) {
  const auto at = [](std::string host, int port = 443, std::string scheme = "https") {
    return http::AddressParts{std::move(scheme), std::move(host), port};
  };
  const struct {
    std::string list;
    http::AddressParts address;
    bool bypassed;
  } cases[] = {
      {"<local>", at("intranet"), true},
      {"<LOCAL>", at("intranet"), true},
      {"<local>", at("nodejs.example"), false},
      {"<local>", at("fd00::1"), false},
      {"*.corp.example", at("git.corp.example"), true},
      {"*.corp.example", at("corp.example"), false},
      {"*.CORP.example", at("git.corp.example"), true},
      {"corp.example", at("git.corp.example"), false},
      {"corp.example", at("corp.example"), true},
      {"10.*", at("10.1.2.3"), true},
      {"10.*", at("110.1.2.3"), false},
      {"*", at("anything.example"), true},
      {"a.example;b.example", at("b.example"), true},
      {"a.example b.example", at("b.example"), true},
      {"b.example:8443", at("b.example", 443), false},
      {"b.example:8443", at("b.example", 8443), true},
      {"b.example:*", at("b.example", 8443), true},
      {"http://b.example", at("b.example"), false},
      {"https://b.example", at("b.example"), true},
      {"[fd00::1]", at("fd00::1"), true},
      {"[fd00::1]:443", at("fd00::1"), true},
      {"", at("b.example"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(bypassed(c.list, c.address), c.bypassed) << c.list << " / " << c.address.host;
}

TEST(UserProxy, KnowsLoopbackHosts) {
  for (const char* host : {"localhost", "LocalHost", "localhost.", "127.0.0.1", "127.1.2.3", "::1", "0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"127.example", "127.0.0", "127.0.0.256", "128.0.0.1", "localhost.example", "::2", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(UserProxy, SplitsAnAddressIntoTheDecidingParts) {
  EXPECT_EQ(http::address_parts("https://Nodejs.Example/dist/v1.zip"),
            (http::AddressParts{"https", "nodejs.example", 443}));
  EXPECT_EQ(http::address_parts("http://user:pw@[::1]:8080/x"), (http::AddressParts{"http", "::1", 8080}));
  EXPECT_EQ(http::address_parts("not an address"), std::nullopt);
}

// A source whose settings and automatic answer are given, and which notes
// whether it was asked at all.
struct FakeSource {
  std::optional<UserProxySettings> settings;
  std::optional<std::string> automatic;
  int reads = 0;
  UserProxySource source() {
    return {[this] {
              ++reads;
              return settings;
            },
            [this](std::string_view, const UserProxySettings&) { return automatic; }};
  }
};

TEST(UserProxy, ChoosesTheRouteOfARequest) {
  const UserProxySettings fixed{false, "", "proxy.corp:8080", "<local>;*.intra.example"};
  const UserProxySettings script{false, "http://wpad.corp/proxy.pac", "", ""};
  const UserProxySettings script_and_fixed{false, "http://wpad.corp/proxy.pac", "fallback.corp:3128", ""};
  const UserProxySettings detect{true, "", "", ""};
  const struct {
    const char* name;
    std::optional<UserProxySettings> settings;
    std::optional<std::string> automatic;
    EnvEntries env;
    std::string url;
    ProxyRoute route;
  } cases[] = {
      {"fixed proxy", fixed, {}, {}, "https://nodejs.example/a.zip", ProxyRoute::through("http://proxy.corp:8080")},
      {"bypass pattern", fixed, {}, {}, "https://git.intra.example/", ProxyRoute::direct()},
      {"bypass local", fixed, {}, {}, "https://intranet/", ProxyRoute::direct()},
      {"loopback", fixed, {}, {}, "https://127.0.0.1:9/", ProxyRoute::direct()},
      {"loopback by name", fixed, {}, {{"HTTPS_PROXY", "http://env:1"}}, "https://localhost:9/",
       ProxyRoute::direct()},
      {"no proxy set", UserProxySettings{}, {}, {}, "https://nodejs.example/", ProxyRoute::direct()},
      {"settings unreadable", std::nullopt, {}, {}, "https://nodejs.example/", ProxyRoute::library()},
      {"environment wins", fixed, {}, {{"HTTPS_PROXY", "http://env:1"}}, "https://nodejs.example/",
       ProxyRoute::library()},
      {"environment for every scheme", fixed, {}, {{"all_proxy", "http://env:1"}}, "https://nodejs.example/",
       ProxyRoute::library()},
      {"environment for another scheme", fixed, {}, {{"http_proxy", "http://env:1"}}, "https://nodejs.example/",
       ProxyRoute::through("http://proxy.corp:8080")},
      {"empty environment value", fixed, {}, {{"HTTPS_PROXY", ""}}, "https://nodejs.example/",
       ProxyRoute::through("http://proxy.corp:8080")},
      {"script names a proxy", script, "pac.corp:8081", {}, "https://nodejs.example/",
       ProxyRoute::through("http://pac.corp:8081")},
      {"script says direct", script, "", {}, "https://nodejs.example/", ProxyRoute::direct()},
      {"script fails", script, std::nullopt, {}, "https://nodejs.example/", ProxyRoute::direct()},
      {"script fails, fixed proxy left", script_and_fixed, std::nullopt, {}, "https://nodejs.example/",
       ProxyRoute::through("http://fallback.corp:3128")},
      {"script wins over fixed", script_and_fixed, "pac.corp:8081", {}, "https://nodejs.example/",
       ProxyRoute::through("http://pac.corp:8081")},
      {"detection", detect, "pac.corp:8081", {}, "https://nodejs.example/",
       ProxyRoute::through("http://pac.corp:8081")},
      {"not an address", fixed, {}, {}, "::", ProxyRoute::library()},
  };
  for (const auto& c : cases) {
    FakeSource fake{c.settings, c.automatic};
    EXPECT_EQ(choose_user_proxy(c.url, Env(c.env), fake.source()), c.route) << c.name;
  }
}

TEST(UserProxy, LoopbackAndTheEnvironmentDecideBeforeTheSettingsAreRead) {
  FakeSource fake{UserProxySettings{false, "", "proxy.corp:8080", ""}, {}};
  (void)choose_user_proxy("https://127.0.0.1:9/", Env(), fake.source());
  (void)choose_user_proxy("https://nodejs.example/", Env(EnvEntries{{"https_proxy", "http://env:1"}}), fake.source());
  EXPECT_EQ(fake.reads, 0);
}

}  // namespace
}  // namespace kinst::os
