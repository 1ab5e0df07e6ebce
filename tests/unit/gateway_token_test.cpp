// The gateway's access token in kestrune.json and the dashboard address.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/kestrune/gateway_token.h"
#include "installer/kestrune/config.h"
#include "installer/kestrune/config_stage.h"
#include "support/text_encoding.h"
#include "support/files.h"
#include "support/recording_app.h"
#include "support/temp_home.h"

namespace kinst::kestrune {
namespace {

namespace fs = std::filesystem;

// A random source that sets every byte to 0xFF, to show which bits the token forces; returning
// true reports success.
bool all_ones(std::span<std::byte> out) {
  std::memset(out.data(), 0xFF, out.size());
  return true;
}
// A random source that always fails, to show that nothing is made without randomness.
bool broken_source(std::span<std::byte>) { return false; }

// Every config failure in these tests must equal this: ConfigWriteFailed with the given message.
InstallError write_failed(std::string_view message) {
  return make_install_error(InstallErrorCode::ConfigWriteFailed, message);
}

// A token is 32 lower-case hex digits of a version 4 UUID without dashes: index 12 holds the
// version digit 4, and index 16 holds a variant digit of 8, 9, a or b.
bool is_token(const std::string& token) {
  return token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos &&
         token[12] == '4' && std::string_view("89ab").find(token[16]) != std::string_view::npos;
}

// A temporary home with the config file's path inside it. put writes raw text and text reads it
// back, so tests can compare bytes exactly.
struct ConfigHome {
  testing::TempHome home;
  fs::path path = kestrune_config_path(home.home());

  void put(const std::string& text) { testing::write_file(path, text); }
  std::string text() const { return testing::read_file(path); }
};

// With every source bit set, forcing the version and variant bits leaves 4 at index 12 and b at
// index 16.
TEST(GatewayToken, IsARandomVersion4Uuid) {
  auto first = make_gateway_token();
  auto second = make_gateway_token();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_TRUE(is_token(*first)) << *first;
  EXPECT_NE(*first, *second);
  // Version and variant bits are forced whatever the source gives.
  EXPECT_EQ(make_gateway_token(all_ones).value(), "ffffffffffff4fffbfffffffffffffff");
  // No random source, no token: never a weaker one.
  EXPECT_EQ(make_gateway_token(broken_source).error(),
            write_failed("无法生成包含 Gateway 访问令牌的 Kestrune 配置。"));
}

// Every byte other than letters, digits and - . _ ~ becomes %XX in upper-case hex; é is two UTF-8
// bytes, so it gives two escapes.
TEST(GatewayToken, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("a+b/c=d e"), "a%2Bb%2Fc%3Dd%20e");
  EXPECT_EQ(percent_encode("é#%"), "%C3%A9%23%25");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
}

// The inputs use unquoted keys and single quotes. The new token is trimmed, so "  T " becomes T. A
// number or a blank token is replaced. A non-blank token is kept as it stands, spaces included. In
// every case the mode becomes token.
TEST(GatewayToken, SetInText) {
  const struct {
    const char* text;
    const char* expected;  // the gateway member afterwards
  } cases[] = {
      {"{}", R"({"auth": {"mode": "token", "token": "T"}})"},
      {"{gateway: {port: 1}}", R"({"auth": {"mode": "token", "token": "T"}, "port": 1})"},
      {"{gateway: {auth: {token: 5}}}", R"({"auth": {"mode": "token", "token": "T"}})"},
      {"{gateway: {auth: {token: ' \t'}}}", R"({"auth": {"mode": "token", "token": "T"}})"},
      {"{gateway: {auth: {mode: 'password', token: ' keep '}}}", R"({"auth": {"mode": "token", "token": " keep "}})"},
  };
  for (const auto& c : cases) {
    auto text = set_gateway_token_in_text(c.text, "  T ");
    ASSERT_TRUE(text.has_value()) << c.text;
    EXPECT_EQ(SortedJson::parse(*text)["gateway"], SortedJson::parse(c.expected)) << c.text;
  }

  // Broken text, a root or gateway that is not an object, an auth that is not an object, and a NaN
  // that cannot be written out each fail with their own message.
  const struct {
    const char* text;
    const char* message;
  } errors[] = {
      {"{gateway: ", "无法解析 Kestrune 配置以准备 Gateway 访问令牌。"},
      {"[]", "Kestrune Gateway 配置结构无效。"},
      {"{gateway: []}", "Kestrune Gateway 配置结构无效。"},
      {"{gateway: null}", "Kestrune Gateway 配置结构无效。"},
      {"{gateway: {auth: 'token'}}", "Kestrune Gateway 认证配置结构无效。"},
      {"{gateway: {}, n: NaN}", "无法生成包含 Gateway 访问令牌的 Kestrune 配置。"},
  };
  for (const auto& e : errors) {
    auto text = set_gateway_token_in_text(e.text, "T");
    ASSERT_FALSE(text.has_value()) << e.text;
    EXPECT_EQ(text.error(), write_failed(e.message)) << e.text;
  }
}

// With no file, ensure_gateway_token writes one holding only the gateway auth, indented by two
// spaces, and leaves no .tmp file beside it.
TEST(GatewayToken, MissingFileIsCreatedWithAToken) {
  ConfigHome c;
  ASSERT_TRUE(ensure_gateway_token(c.path).has_value());
  const SortedJson config = SortedJson::parse(c.text());
  const std::string token = config["gateway"]["auth"]["token"];
  EXPECT_TRUE(is_token(token)) << token;
  EXPECT_EQ(c.text(), "{\n  \"gateway\": {\n    \"auth\": {\n      \"mode\": \"token\",\n      \"token\": \"" + token +
                          "\"\n    }\n  }\n}");
  EXPECT_FALSE(fs::exists(c.path.parent_path() / "kestrune.json.tmp"));
}

// A non-blank token leaves the file byte for byte, comment and trailing commas included, even with
// mode password. The dashboard address uses the configured port and the trimmed, percent-encoded
// token, so " s3cr+t " gives s3cr%2Bt.
TEST(GatewayToken, PresentTokenIsNeverRewritten) {
  ConfigHome c;
  const std::string original = "// mine\n{gateway: {auth: {mode: 'password', token: ' s3cr+t '}, port: 18790,},}";
  c.put(original);
  ASSERT_TRUE(ensure_gateway_token(c.path).has_value());
  EXPECT_EQ(c.text(), original);
  EXPECT_EQ(resolve_dashboard_url(c.path).value(), "http://127.0.0.1:18790/#token=s3cr%2Bt");
  EXPECT_EQ(c.text(), original);
}

// A numeric token and a blank one are both replaced by a fresh one, the mode becomes token, and
// the other members survive the rewrite.
TEST(GatewayToken, NumberOrBlankTokenIsReplaced) {
  for (const char* original : {"{gateway: {auth: {mode: 'none', token: 42}}, other: [1]}",
                               "{gateway: {auth: {mode: 'none', token: '  '}}, other: [1]}"}) {
    ConfigHome c;
    c.put(original);
    ASSERT_TRUE(ensure_gateway_token(c.path).has_value());
    const SortedJson config = SortedJson::parse(c.text());
    EXPECT_EQ(config["gateway"]["auth"]["mode"], "token");
    EXPECT_TRUE(is_token(config["gateway"]["auth"]["token"])) << c.text();
    EXPECT_EQ(config["other"], SortedJson::parse("[1]"));
  }
}

// In each case ensure_gateway_token and resolve_dashboard_url fail with the same error and the
// file keeps its text. The lone \xC3 byte is invalid UTF-8, so that case fails while the file is
// being read, before any parsing.
TEST(GatewayToken, FailuresLeaveTheFileAsItWas) {
  const struct {
    const char* text;
    RandomSource random;
    const char* message;
  } cases[] = {
      {"{gateway: ", os::random_bytes, "无法解析 Kestrune 配置以准备 Gateway 访问令牌。"},
      {"{gateway: 'x'}", os::random_bytes, "Kestrune Gateway 配置结构无效。"},
      {"{gateway: {auth: {token: '\xC3'}}}", os::random_bytes, "无法读取 Kestrune 配置以准备 Gateway 访问令牌。"},
      {"{}", broken_source, "无法生成包含 Gateway 访问令牌的 Kestrune 配置。"},
  };
  for (const auto& f : cases) {
    ConfigHome c;
    c.put(f.text);
    auto ensured = ensure_gateway_token(c.path, f.random);
    ASSERT_FALSE(ensured.has_value()) << f.text;
    EXPECT_EQ(ensured.error(), write_failed(f.message)) << f.text;
    auto url = resolve_dashboard_url(c.path, f.random);
    ASSERT_FALSE(url.has_value()) << f.text;
    EXPECT_EQ(url.error(), ensured.error());
    EXPECT_EQ(c.text(), f.text);
  }

  // Without a random source no file is created either.
  ConfigHome none;
  EXPECT_FALSE(ensure_gateway_token(none.path, broken_source).has_value());
  EXPECT_FALSE(fs::exists(none.path.parent_path()));
}

// A complete install request. The module id defaults to the one the config stage accepts; another
// id is passed to provoke the request error.
KestruneInstallRequest install_request(std::string module = "kestrune") {
  KestruneInstallRequest r;
  r.moduleId = std::move(module);
  r.apiKey = "sk-new";
  r.modelId = "gpt-5.6-sol";
  r.modelName = "GPT";
  r.baseUrl = "https://kairn.example/v1";
  return r;
}

// The install's config stage: merge, port and token in one write, on the
// file as the command read it at its start.
TEST(InstalledKestruneConfig, MergePortAndTokenGoIntoOneWrite) {
  // Three starting states: no file, a non-blank token to keep along with its mode, and a numeric
  // token to replace.
  const struct {
    std::optional<std::string> before;
    bool token_kept;
  } cases[] = {
      {std::nullopt, false},
      {"{gateway: {auth: {mode: 'other', token: ' kept '}}}", true},
      {"{gateway: {auth: {token: 7}}, other: 1}", false},
  };
  for (const auto& t : cases) {
    ConfigHome c;
    if (t.before) c.put(*t.before);
    // The config is loaded once and handed in, and in every state the file written afterwards
    // equals the returned config and carries port 18795 and the new api key.
    auto written = write_installed_kestrune_config(c.path, load_kestrune_config(c.path), install_request(), 18795);
    ASSERT_TRUE(written.has_value()) << t.before.value_or("no file") << ": " << written.error().message;
    const SortedJson file = SortedJson::parse(c.text());
    EXPECT_EQ(file, *written);
    EXPECT_EQ(file["gateway"]["port"], 18795);
    EXPECT_EQ(file["models"]["providers"]["tovrel"]["apiKey"], "sk-new");
    const SortedJson& auth = file["gateway"]["auth"];
    if (t.token_kept) {
      EXPECT_EQ(auth, SortedJson::parse(R"({"mode": "other", "token": " kept "})"));
    } else {
      EXPECT_EQ(auth["mode"], "token");
      EXPECT_TRUE(is_token(auth["token"].get<std::string>()));
    }
  }
}

// The rows fix the order of the checks. Unreadable bytes fail even with a wrong module, and a
// wrong module fails before a parse error. Then come the parse, the root type, the auth type,
// randomness and finally writing out NaN. No row changes the file.
TEST(InstalledKestruneConfig, FailuresComeInTheOrderOfTheStepsAndWriteNothing) {
  const struct {
    const char* text;
    std::string module;
    RandomSource random;
    InstallError error;
  } cases[] = {
      {"{a: '\xC3'}", "other", os::random_bytes, write_failed("无法读取现有 Kestrune 配置。")},
      {"{a: ", "other", os::random_bytes,
       make_install_error(InstallErrorCode::InvalidInstallRequest, "Kestrune 配置参数不完整。")},
      {"{a: ", "kestrune", os::random_bytes, write_failed("现有 Kestrune 配置无法解析。")},
      {"[]", "kestrune", os::random_bytes, write_failed("Kestrune 配置根节点必须是对象。")},
      {"{gateway: {auth: 'x'}}", "kestrune", os::random_bytes, write_failed("Kestrune Gateway 认证配置结构无效。")},
      {"{}", "kestrune", broken_source, write_failed("无法生成包含 Gateway 访问令牌的 Kestrune 配置。")},
      {"{n: NaN}", "kestrune", os::random_bytes, write_failed("无法生成 Kestrune 配置文件。")},
  };
  for (const auto& f : cases) {
    ConfigHome c;
    c.put(f.text);
    auto written =
        write_installed_kestrune_config(c.path, load_kestrune_config(c.path), install_request(f.module), 18795, f.random);
    ASSERT_FALSE(written.has_value()) << f.text;
    EXPECT_EQ(written.error(), f.error) << f.text;
    EXPECT_EQ(c.text(), f.text);
  }
}

// 0, 70000 and a quoted port all fall back to the default 18789, while the integer 18790 is used.
TEST(DashboardUrl, UsesTheConfiguredPortOrTheDefault) {
  const struct {
    const char* port;
    const char* address;
  } cases[] = {
      {"", "http://127.0.0.1:18789"},          {"port: 0,", "http://127.0.0.1:18789"},
      {"port: 70000,", "http://127.0.0.1:18789"}, {"port: '18790',", "http://127.0.0.1:18789"},
      {"port: 18790,", "http://127.0.0.1:18790"},
  };
  for (const auto& p : cases) {
    ConfigHome c;
    c.put(std::string("{gateway: {") + p.port + "auth: {token: 'abc'}}}");
    EXPECT_EQ(resolve_dashboard_url(c.path).value(), std::string(p.address) + "/#token=abc") << p.port;
  }
  EXPECT_EQ(gateway_address(1), "http://127.0.0.1:1");

  // A file without a token gets one on the first call only.
  ConfigHome c;
  c.put("{gateway: {port: 18791}}");
  // build_dashboard_url gives nothing for a file without a token. resolve_dashboard_url writes a
  // token on its first call, and its second call returns the same address without touching the
  // file.
  EXPECT_EQ(build_dashboard_url(c.path, gateway_address(18791)), std::nullopt);
  auto first = resolve_dashboard_url(c.path);
  ASSERT_TRUE(first.has_value());
  const std::string written = c.text();
  EXPECT_EQ(resolve_dashboard_url(c.path).value(), *first);
  EXPECT_EQ(c.text(), written);
  const std::string token = SortedJson::parse(written)["gateway"]["auth"]["token"];
  EXPECT_EQ(*first, "http://127.0.0.1:18791/#token=" + token);
}

TEST(DashboardUrl, WithoutAHomeFolder) {
  testing::RecordingApp app;
  const Env no_home;
  // An environment with no home folder makes dashboard_url fail with the config write error for an
  // unknown home.
  auto url = dashboard_url(make_install_context(app, no_home, Endpoints{}, http::TransportSettings{}));
  EXPECT_EQ(url, std::unexpected(config_write_error("无法确定当前用户主目录。")));
}

}  // namespace
}  // namespace kinst::kestrune
