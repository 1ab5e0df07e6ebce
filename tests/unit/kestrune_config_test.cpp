// The merge of an install request into kestrune.json, the reading and
// rewriting of the gateway port, and where the file lives.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "installer/kestrune/config.h"
#include "installer/kestrune/gateway_token.h"
#include "support/temp_home.h"
#include "platform/folders.h"

namespace kinst::kestrune {
namespace {

namespace fs = std::filesystem;

// Builds a request from the given fields and leaves allowOverwrite at its default. The default
// arguments give a kestrune request with a blank API key.
KestruneInstallRequest request(std::string model_id, std::string model_name = "Model", std::string api_key = "",
                               std::string base_url = "https://kairn.example/v1", std::string module = "kestrune") {
  KestruneInstallRequest r;
  r.moduleId = std::move(module);
  r.apiKey = std::move(api_key);
  r.modelId = std::move(model_id);
  r.modelName = std::move(model_name);
  r.baseUrl = std::move(base_url);
  return r;
}

// Merges and parses the result for comparison by value. A failed merge fails the test with its
// message and yields a null value, so the caller's lookups still run.
SortedJson merged(std::optional<std::string_view> existing, const KestruneInstallRequest& r) {
  auto text = merge_kestrune_config(existing, r);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  return text ? SortedJson::parse(*text) : SortedJson();
}

// The structural, file and size failures below all use ConfigWriteFailed, so those cases differ
// only in message.
InstallError write_failed(std::string_view message) {
  return make_install_error(InstallErrorCode::ConfigWriteFailed, message);
}

// With no existing file the text holds only what the installer owns: the provider entry with its
// one model, the agent default pointing at provider/model id, and the gateway bound to loopback on
// 18789. A blank API key writes no apiKey member. The text is sorted, indented by two spaces, and
// has no final newline.
TEST(KestruneMerge, NewFileHoldsExactlyTheInstallersMembers) {
  auto text = merge_kestrune_config(std::nullopt, request("gpt-5.6-sol", "GPT-5.6 Sol", ""));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({
  "agents": {
    "defaults": {
      "model": {
        "primary": "tovrel/gpt-5.6-sol"
      },
      "models": {
        "tovrel/gpt-5.6-sol": {}
      }
    }
  },
  "gateway": {
    "bind": "loopback",
    "port": 18789
  },
  "models": {
    "providers": {
      "tovrel": {
        "api": "openai-completions",
        "baseUrl": "https://kairn.example/v1",
        "models": [
          {
            "id": "gpt-5.6-sol",
            "name": "GPT-5.6 Sol"
          }
        ]
      }
    }
  }
})");
}

TEST(KestruneMerge, ForeignMembersSurviveAndEverythingIsSorted) {
  const std::string existing = R"(// written by hand
{
  models: {
    providers: {
      other: {baseUrl: 'https://other.example', apiKey: 'k2',},
      tovrel: {apiKey: 'old-key', extra: true, models: [{id: 'a'}, {id: 'b'}]},
    },
    mode: 'merge',
  },
  gateway: {auth: {mode: 'token', token: 'abc'}, port: 20000, custom: 1},
  agents: {
    defaults: {model: {primary: 'x/y', fallback: 'z'}, models: {'x/y': {alias: 'old'}}, workspace: '~/w'},
    list: [],
  },
  plugins: {enabled: false, offset: -0, /* trailing */},
}
)";
  // The model id is trimmed, and the blank key keeps the old one. Members the installer owns are
  // replaced whole: the provider's model list drops a and b, the default model loses its fallback,
  // the defaults' models map loses x/y, and the gateway port goes back to 18789. Everything else
  // is kept, such as workspace, models.mode, the other provider and gateway.auth.
  auto text = merge_kestrune_config(existing, request(" gpt-5.6-sol ", "GPT", "   "));
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(SortedJson::parse(*text), SortedJson::parse(R"({
    "agents": {"defaults": {"model": {"primary": "tovrel/gpt-5.6-sol"},
                            "models": {"tovrel/gpt-5.6-sol": {}}, "workspace": "~/w"},
               "list": []},
    "gateway": {"auth": {"mode": "token", "token": "abc"}, "bind": "loopback", "custom": 1, "port": 18789},
    "models": {"mode": "merge",
               "providers": {"other": {"apiKey": "k2", "baseUrl": "https://other.example"},
                             "tovrel": {"api": "openai-completions", "apiKey": "old-key",
                                        "baseUrl": "https://kairn.example/v1", "extra": true,
                                        "models": [{"id": "gpt-5.6-sol", "name": "GPT"}]}}},
    "plugins": {"enabled": false, "offset": -0.0}})"));
  // A number the installer does not own keeps its sign.
  EXPECT_NE(text->find("\"offset\": -0.0"), std::string::npos);
  // Written in name order, without the comments.
  EXPECT_LT(text->find("\n  \"agents\""), text->find("\n  \"gateway\""));
  EXPECT_LT(text->find("\n  \"gateway\""), text->find("\n  \"models\""));
  EXPECT_LT(text->find("\n  \"models\""), text->find("\n  \"plugins\""));
  EXPECT_LT(text->find("\"api\""), text->find("\"apiKey\": \"old-key\""));
  EXPECT_LT(text->find("\"apiKey\": \"old-key\""), text->find("\"baseUrl\": \"https://kairn"));
  EXPECT_EQ(text->find("written by hand"), std::string::npos);
  EXPECT_EQ(text->find("trailing"), std::string::npos);

  // The port rewrite leaves gateway.auth as it is, too.
  auto moved = set_gateway_port(*text, 18790);
  ASSERT_TRUE(moved.has_value());
  const SortedJson gateway = SortedJson::parse(*moved)["gateway"];
  // Only the port changes, and bind, custom and auth come through the rewrite as they were.
  EXPECT_EQ(gateway, SortedJson::parse(R"({"auth": {"mode": "token", "token": "abc"}, "bind": "loopback",
                                          "custom": 1, "port": 18790})"));
}

// A blank key, whether empty or only blanks, keeps an existing apiKey and writes none when there
// was none. A key with blanks around it, including a tab and U+3000, is written trimmed.
TEST(KestruneMerge, ApiKeyIsWrittenOnlyWhenNotBlank) {
  const struct {
    const char* existing;
    const char* key;
    const char* expected;  // nullptr: no apiKey member
  } cases[] = {
      {R"({models: {providers: {tovrel: {apiKey: 'old'}}}})", "   ", "old"},
      {R"({models: {providers: {tovrel: {apiKey: 'old'}}}})", "", "old"},
      {R"({models: {providers: {tovrel: {apiKey: 'old'}}}})", "\t new-key \u3000", "new-key"},
      {"{}", " ", nullptr},
      {"{}", "sk-1", "sk-1"},
  };
  for (const auto& c : cases) {
    const SortedJson provider = merged(c.existing, request("m", "M", c.key))["models"]["providers"]["tovrel"];
    if (c.expected) {
      EXPECT_EQ(provider.value("apiKey", ""), c.expected) << c.existing << " / '" << c.key << "'";
    } else {
      EXPECT_FALSE(provider.contains("apiKey")) << c.existing;
    }
  }
}

// The table fixes where is_messages_api_model draws its lines. Case and surrounding blanks are
// ignored. An id matches with a dashed suffix on the first word but not as the bare word, and the
// second word matches only exactly. A model name matches when a space follows the word but not a
// dash.
TEST(KestruneMerge, ClaudeModelsSpeakTheMessagesApi) {
  const struct {
    const char* id;
    const char* name;
    bool messages;
  } cases[] = {
      {" Claude-Opus ", "", true},  {"anthropic", "", true},    {"ANTHROPIC", "x", true},
      {"gpt", "Claude 4", true},    {"gpt", " claude x", true}, {"gpt", "claude-x", false},
      {"claude", "", false},        {"anthropic-2", "", false}, {"gpt-5", "GPT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_messages_api_model(request(c.id, c.name)), c.messages) << c.id << " / " << c.name;
  }
  // Such a model switches the provider's api to the messages value. The trimmed id is used both in
  // the model list and in the agent's primary reference.
  const SortedJson config = merged(std::nullopt, request(" Claude-Opus ", "Opus"));
  EXPECT_EQ(config["models"]["providers"]["tovrel"]["api"], "anthropic-messages");
  EXPECT_EQ(config["models"]["providers"]["tovrel"]["models"][0]["id"], "Claude-Opus");
  EXPECT_EQ(config["agents"]["defaults"]["model"]["primary"], "tovrel/Claude-Opus");
}

// moduleId must match exactly, so a different case or a trailing blank is refused. A blank model
// id or base URL is refused too, all with one message under InvalidInstallRequest.
TEST(KestruneMerge, IncompleteRequestsAreRefused) {
  const InstallError incomplete =
      make_install_error(InstallErrorCode::InvalidInstallRequest, "Kestrune 配置参数不完整。");
  const KestruneInstallRequest refused[] = {
      request("m", "M", "", "https://b", "Kestrune"), request("m", "M", "", "https://b", "kestrune "),
      request("m", "M", "", "https://b", "hermes"),   request(" \t", "M"),
      request("m", "M", "", "  "),
  };
  for (const auto& r : refused) {
    auto text = merge_kestrune_config(std::nullopt, r);
    ASSERT_FALSE(text.has_value()) << r.moduleId << "/" << r.modelId << "/" << r.baseUrl;
    EXPECT_EQ(text.error(), incomplete);
  }
  // A blank model name is not refused; it is trimmed and written as an empty name.
  EXPECT_EQ(merged(std::nullopt, request("m", "  "))["models"]["providers"]["tovrel"]["models"][0]["name"], "");
}

// Messages grow more specific with depth. A non-object root, a wrong kind for a top-level member,
// providers, the provider entry and the agent defaults each have their own message. Empty text is
// unparsable rather than taken as no file, since no file is passed as nullopt.
TEST(KestruneMerge, StructuralErrorsNameWhatIsWrong) {
  const struct {
    const char* existing;
    const char* message;
  } cases[] = {
      {"[]", "Kestrune 配置根节点必须是对象。"},
      {"null", "Kestrune 配置根节点必须是对象。"},
      {"'text'", "Kestrune 配置根节点必须是对象。"},
      {"18789", "Kestrune 配置根节点必须是对象。"},
      {"{models: []}", "Kestrune 配置结构与预期不一致。"},
      {"{gateway: null}", "Kestrune 配置结构与预期不一致。"},
      {"{agents: 1}", "Kestrune 配置结构与预期不一致。"},
      {"{models: {providers: []}}", "模型供应商配置结构无效。"},
      {"{models: {providers: {tovrel: 'x'}}}", "TOVREL 供应商配置结构无效。"},
      {"{agents: {defaults: null}}", "默认代理配置结构无效。"},
      {"", "现有 Kestrune 配置无法解析。"},
      {"{models: {}", "现有 Kestrune 配置无法解析。"},
      {"model = 'x'", "现有 Kestrune 配置无法解析。"},
      // A foreign value JSON cannot hold cannot be written back.
      {"{limits: {max: Infinity}}", "无法生成 Kestrune 配置文件。"},
  };
  for (const auto& c : cases) {
    auto text = merge_kestrune_config(c.existing, request("m"));
    ASSERT_FALSE(text.has_value()) << c.existing;
    EXPECT_EQ(text.error(), write_failed(c.message)) << c.existing;
  }
}

// USERPROFILE wins over HOME even when it is empty, which gives an empty home. With neither set,
// the error is ConfigWriteFailed.
TEST(KestruneConfigFile, HomeFolderAndPath) {
  const struct {
    EnvEntries env;
    std::optional<fs::path> home;
  } cases[] = {
      {{{"USERPROFILE", "/u"}, {"HOME", "/h"}}, fs::path("/u")},
      {{{"HOME", "/h"}}, fs::path("/h")},
      {{{"USERPROFILE", ""}, {"HOME", "/h"}}, fs::path("")},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto home = resolve_home_dir(Env(c.env));
    if (c.home) {
      ASSERT_TRUE(home.has_value());
      EXPECT_EQ(*home, *c.home);
    } else {
      ASSERT_FALSE(home.has_value());
      EXPECT_EQ(home.error(), write_failed("无法确定当前用户主目录。"));
    }
  }
  EXPECT_EQ(kestrune_config_path("/u"), fs::path("/u") / ".kestrune" / "kestrune.json");
}

// A missing file is a success holding no text, distinct from an error. An existing file's bytes
// come back unchanged.
TEST(KestruneConfigFile, ReadsTheExistingText) {
  testing::TempHome home;
  const fs::path path = kestrune_config_path(home.home());
  auto missing = read_existing_config(path);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "{a: 'é'}";
  EXPECT_EQ(read_existing_config(path).value(), "{a: 'é'}");

  // Ill-formed UTF-8 in the file and a folder standing at the path both give the same unreadable
  // error.
  const InstallError unreadable = write_failed("无法读取现有 Kestrune 配置。");
  std::ofstream(path, std::ios::binary) << "{a: '\xC3'}";
  EXPECT_EQ(read_existing_config(path).error(), unreadable);
  fs::remove(path);
  fs::create_directories(path);
  EXPECT_EQ(read_existing_config(path).error(), unreadable);
}

// Only an integer from 1 to 65535 counts, so hex 0x4E20 gives 20000. 18789.0 and 1e3, which read
// as floating point, a string, 0, negatives, 70000 and the largest unsigned value all give
// nullopt. Any failure to read the file, such as ill-formed UTF-8 elsewhere in it, also gives
// nullopt rather than an error.
TEST(KestruneConfigFile, GatewayPortIsAnIntegerFrom1To65535) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"{gateway: {port: 18789}}", 18789},
      {"{gateway: {port: 1}}", 1},
      {"{gateway: {port: 65535}}", 65535},
      {"{gateway: {port: 0x4E20}}", 20000},
      {"{gateway: {port: 18789.0}}", std::nullopt},
      {"{gateway: {port: '18789'}}", std::nullopt},
      {"{gateway: {port: 70000}}", std::nullopt},
      {"{gateway: {port: 0}}", std::nullopt},
      {"{gateway: {port: -1}}", std::nullopt},
      {"{gateway: {port: 1e3}}", std::nullopt},
      {"{gateway: {port: 18446744073709551615}}", std::nullopt},
      {"{gateway: {}}", std::nullopt},
      {"{gateway: [18789]}", std::nullopt},
      {"[]", std::nullopt},
      {"not json", std::nullopt},
      {"{gateway: {port: 18789}, x: '\xC3'}", std::nullopt},
  };
  testing::TempHome home;
  const fs::path path = kestrune_config_path(home.home());
  // Before the file exists there is no port either.
  EXPECT_EQ(read_gateway_port(path), std::nullopt);
  fs::create_directories(path.parent_path());
  for (const auto& c : cases) {
    // Each case replaces the whole file, so no earlier text is left behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(read_gateway_port(path), c.port) << c.text;
  }
}

// Failures here carry English messages: for unparsable text, for a missing or non-object gateway,
// and for a foreign NaN that cannot be written back.
TEST(KestruneConfigFile, PortRewriteNeedsAGatewayObject) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{gateway: ", "Unable to parse the generated Kestrune configuration."},
      {"{}", "Unable to set the Kestrune Gateway port in the configuration."},
      {"[]", "Unable to set the Kestrune Gateway port in the configuration."},
      {"{gateway: 1}", "Unable to set the Kestrune Gateway port in the configuration."},
      {"{gateway: {}, n: NaN}", "Unable to serialize the Kestrune configuration."},
  };
  for (const auto& c : cases) {
    auto text = set_gateway_port(c.text, 18790);
    ASSERT_FALSE(text.has_value()) << c.text;
    EXPECT_EQ(text.error(), write_failed(c.message)) << c.text;
  }
  // A port of the wrong kind is overwritten rather than refused, and the result is the full pretty
  // form.
  EXPECT_EQ(set_gateway_port("{gateway: {port: '1'}}", 18790).value(), "{\n  \"gateway\": {\n    \"port\": 18790\n  }\n}");
}

// Every writer of kestrune.json indents its text by depth, so short elements
// deep down come out hundreds of times larger than they were read.  Each
// builds its text only up to its bound and refuses a longer one as the write
// refuses it; a text of exactly the bound is given whole.
TEST(KestruneConfigFile, EveryWriterRefusesATextPastItsBound) {
  // Sixty levels of arrays around a hundred short elements: small when read, but over forty times
  // larger once indented.
  std::string existing = "{gateway: {}, deep: " + std::string(60, '[');
  for (int i = 0; i < 100; ++i) existing += "1,";
  existing += std::string(60, ']') + "}";
  const struct {
    const char* writer;
    std::function<std::expected<std::string, InstallError>(std::size_t)> write;
  } writers[] = {
      {"the merge", [&](std::size_t bound) { return merge_kestrune_config(existing, request("m1"), bound); }},
      {"the port rewrite", [&](std::size_t bound) { return set_gateway_port(existing, 18790, bound); }},
      {"the token", [&](std::size_t bound) { return set_gateway_token_in_text(existing, "0123abcd", bound); }},
  };
  for (const auto& w : writers) {
    // kConfigMaxBytes is the bound used to get the whole text. The assertion that follows checks
    // that the fixture really grows more than forty times.
    const std::string whole = w.write(kConfigMaxBytes).value();
    ASSERT_GT(whole.size(), 40 * existing.size()) << w.writer;
    EXPECT_EQ(w.write(whole.size()), whole) << w.writer;
    // A bound one byte short and a bound as small as the input each refuse with the same
    // replace-file error for every writer.
    for (std::size_t bound : {whole.size() - 1, existing.size()}) {
      auto past = w.write(bound);
      ASSERT_FALSE(past.has_value()) << w.writer << " at " << bound;
      EXPECT_EQ(past.error(), write_failed("无法替换 Kestrune 配置文件。")) << w.writer << " at " << bound;
    }
  }
}

}  // namespace
}  // namespace kinst::kestrune
