// The installer's own requests under the current user's proxy settings, as
// the Internet Options write them into the registry and WinHTTP reports them:
// the headless host signs in and downloads Node.js while a loopback CONNECT
// proxy of the test notes what it is asked.  No HTTPS server can be started
// here, so the tunnels end at a listener that closes each connection: what
// is shown is the route each request takes and the answer when the proxy
// refuses.  Every setting is restored after each test.
#include <gtest/gtest.h>

// Asio's socket headers go before windows.h, which would bring the old ones.
#include <asio.hpp>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "support/connect_proxy.h"
#include "support/headless_host.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

using testing::ConnectProxy;
using testing::TempHome;

constexpr const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// One registry value of the current user as it was, put back on destruction.
class SavedValue {
 public:
  SavedValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<BYTE> data(size);
      if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, data.data(), &size) == ERROR_SUCCESS) {
        data.resize(size);
        saved_ = std::make_pair(type, std::move(data));
      }
    }
  }
  ~SavedValue() {
    if (saved_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, saved_->first, saved_->second.data(),
                        static_cast<DWORD>(saved_->second.size()));
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
    }
  }
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

 private:
  const wchar_t* key_;
  const wchar_t* name_;
  std::optional<std::pair<DWORD, std::vector<BYTE>>> saved_;
};

// The user's fixed proxy and bypass list, written as the Internet Options
// write them: the three values of Internet Settings, and the connection
// settings record that WinHTTP reads (a version, a counter, the flags, then
// each text with its length in front).
class UserProxySetting {
 public:
  UserProxySetting(const std::string& proxy, const std::string& bypass) {
    const DWORD enable = 1;
    const std::wstring server = widen(proxy);
    const std::wstring override_list = widen(bypass);
    set(kInternetSettings, L"ProxyEnable", REG_DWORD, &enable, sizeof(enable));
    set(kInternetSettings, L"ProxyServer", REG_SZ, server.c_str(), (server.size() + 1) * sizeof(wchar_t));
    set(kInternetSettings, L"ProxyOverride", REG_SZ, override_list.c_str(),
        (override_list.size() + 1) * sizeof(wchar_t));
    std::vector<BYTE> record;
    const auto dword = [&](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    const auto text = [&](const std::string& value) {
      dword(static_cast<std::uint32_t>(value.size()));
      record.insert(record.end(), value.begin(), value.end());
    };
    dword(0x46);     // the record's version
    dword(1);        // changed once
    dword(0x1 | 0x2);  // direct, and the proxy
    text(proxy);
    text(bypass);
    text("");        // no configuration script
    for (int i = 0; i < 8; ++i) dword(0);
    set(kConnections, L"DefaultConnectionSettings", REG_BINARY, record.data(), record.size());
  }

 private:
  void set(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, std::size_t size) {
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data, static_cast<DWORD>(size)), ERROR_SUCCESS);
  }

  SavedValue enable_{kInternetSettings, L"ProxyEnable"};
  SavedValue server_{kInternetSettings, L"ProxyServer"};
  SavedValue override_{kInternetSettings, L"ProxyOverride"};
  SavedValue connection_{kConnections, L"DefaultConnectionSettings"};
};

// A loopback port that takes each connection and closes it at once: the end
// of a route, counting who arrived.
class ClosingListener {
 public:
  ClosingListener() {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ClosingListener() {
    io_.stop();
    thread_.join();
  }
  std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }
  int connections() const { return connections_; }

 private:
  void accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      ++connections_;
      std::error_code ignored;
      socket.close(ignored);
      accept();
    });
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::thread thread_;
  std::atomic<int> connections_{0};
};

struct ProxyWorld {
  TempHome home;
  ClosingListener service;

  // Runs one command with the product's own transport (no --ca-file): the
  // remote addresses are `endpoints`, and names under kinst.test resolve to
  // the loopback listener when a request goes direct.
  testing::HeadlessRun run(const Json& endpoints, const std::vector<std::string>& command) {
    const auto file = home.root() / "endpoints.json";
    std::ofstream(file) << endpoints.dump();
    std::vector<std::string> args = {"--endpoints", path_to_utf8(file)};
    for (const char* name : {"accounts.kinst.test", "accounts.direct.kinst.test", "nodejs.kinst.test"}) {
      args.insert(args.end(), {"--resolve", std::string(name) + ":" + service.port() + ":127.0.0.1"});
    }
    args.insert(args.end(), command.begin(), command.end());
    return testing::run_headless(home.env(), args);
  }
  testing::HeadlessRun sign_in(const std::string& base_url) {
    return run(Json{{"account_base_url", base_url}},
               {"login_tovrel", R"({"request":{"username":"alice","password":"pw"}})"});
  }
  std::string at(const std::string& host) const { return "https://" + host + ":" + service.port(); }
};

const Json kNoConnection = {{"reject", {{"code", "NETWORK_ERROR"}, {"message", "无法连接 Kairn，请检查网络后重试。"}}}};

TEST(UserProxy, SignInGoesThroughTheUsersProxyAndTheBypassListGoesDirect) {
  ProxyWorld w;
  ConnectProxy proxy;
  UserProxySetting setting(proxy.address(), "<local>;*.direct.kinst.test");

  // Through the proxy: the tunnel is asked for the service by its name.
  auto through = w.sign_in(w.at("accounts.kinst.test"));
  EXPECT_EQ(through.answer["reject"]["code"], "NETWORK_ERROR") << through.out;
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{"accounts.kinst.test:" + w.service.port()});
  const int tunnelled = w.service.connections();
  EXPECT_GE(tunnelled, 1);

  // In the bypass list, and on loopback: straight to the service.
  for (const auto& base : {w.at("accounts.direct.kinst.test"), "https://127.0.0.1:" + w.service.port()}) {
    const int before = w.service.connections();
    auto direct = w.sign_in(base);
    EXPECT_EQ(direct.answer["reject"]["code"], "NETWORK_ERROR") << direct.out;
    EXPECT_GT(w.service.connections(), before) << base;
    EXPECT_EQ(proxy.requests().size(), 1u) << base;
  }
}

TEST(UserProxy, TheNodeDownloadGoesThroughTheUsersProxy) {
  ProxyWorld w;
  ConnectProxy proxy;
  UserProxySetting setting(proxy.address(), "<local>");
  auto download = w.run(Json{{"node_site_url", w.at("nodejs.kinst.test")}}, {"install_node_dependency"});
  ASSERT_TRUE(download.answer.contains("reject")) << download.out;
  const auto asked = proxy.requests();
  ASSERT_FALSE(asked.empty());
  for (const auto& target : asked) EXPECT_EQ(target, "nodejs.kinst.test:" + w.service.port());
}

// A proxy that refuses the tunnel is a connection that failed: sign-in says
// so, and the download names its page after its last try.
TEST(UserProxy, AProxyThatRefusesGivesTheNetworkFailure) {
  ProxyWorld w;
  ConnectProxy refusing(ConnectProxy::Mode::Refuse);
  UserProxySetting setting(refusing.address(), "<local>");

  EXPECT_EQ(w.sign_in(w.at("accounts.kinst.test")).answer, kNoConnection);
  EXPECT_EQ(refusing.requests().size(), 1u);

  const std::string site = w.at("nodejs.kinst.test");
  auto download = w.run(Json{{"node_site_url", site}}, {"install_node_dependency"});
  const std::string expected = "Node.js 运行时 官方安装器下载失败，请检查网络后重试或打开官方下载页：" + site +
                               "/en/download（";
  ASSERT_TRUE(download.answer["reject"].is_string()) << download.out;
  EXPECT_TRUE(download.answer["reject"].get<std::string>().starts_with(expected)) << download.out;
  EXPECT_EQ(refusing.requests().size(), 4u) << "one sign-in, then three tries of the download";
  EXPECT_EQ(w.service.connections(), 0);
}

// A proxy named by the environment wins over the user's settings.
TEST(UserProxy, AProxyOfTheEnvironmentWins) {
  ProxyWorld w;
  ConnectProxy system;
  ConnectProxy environment;
  UserProxySetting setting(system.address(), "<local>");
  w.home.env().set("HTTPS_PROXY", "http://" + environment.address());
  (void)w.sign_in(w.at("accounts.kinst.test"));
  EXPECT_EQ(environment.requests(), std::vector<std::string>{"accounts.kinst.test:" + w.service.port()});
  EXPECT_TRUE(system.requests().empty());
}

}  // namespace
}  // namespace kinst
