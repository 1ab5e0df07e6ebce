// The Codex config.toml: reading the file, and merging the install request
// into what the user already has without losing any of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <toml++/toml.h>

#include "installer/codex/config_toml.h"
#include "support/toml_nesting.h"
#include "support/temp_home.h"

namespace kinst::codex {
namespace {

CodexInstallRequest request(std::string model_id = "tovrel-large", std::string base_url = "https://api.example/v1") {
  CodexInstallRequest r;
  r.moduleId = "codex";
  r.apiKey = "sk-secret-key";
  r.modelId = std::move(model_id);
  r.modelName = "Tovrel Large";
  r.baseUrl = std::move(base_url);
  return r;
}

std::string merged(std::optional<std::string_view> existing, const CodexInstallRequest& r = request()) {
  auto text = merge_codex_config(existing, r);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  return text.value_or("");
}

toml::table parsed(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << "not TOML: " << e.description() << "\n" << text;
    return {};
  }
}

constexpr std::string_view kFreshConfig =
    "model = \"tovrel-large\"\n"
    "model_provider = \"tovrel\"\n"
    "\n"
    "[model_providers.tovrel]\n"
    "base_url = \"https://api.example/v1\"\n"
    "env_key = \"CODEX_API_KEY\"\n"
    "name = \"TOVREL\"\n"
    "requires_openai_auth = false\n"
    "wire_api = \"responses\"\n";

TEST(CodexConfigMerge, NoFileOrAnEmptyOneGivesTheProviderAlone) {
  EXPECT_EQ(merged(std::nullopt), kFreshConfig);
  EXPECT_EQ(merged(""), kFreshConfig);
  EXPECT_EQ(merged("\xEF\xBB\xBF"), kFreshConfig);  // a byte-order mark alone
  EXPECT_EQ(merged("# only a comment\n\n"), kFreshConfig);
}

// A user's file with comments, dotted keys, an inline provider table and a
// value of every TOML type: after the merge each value the installer does not
// own reads back the same, with its type.
TEST(CodexConfigMerge, KeepsEveryValueItDoesNotOwn) {
  const std::string_view user_file = R"(# my settings
zeta = "last"   # trailing comment
approval_policy = "on-request"
model = "gpt-old"
model_provider = "openai"
sandbox.mode = "workspace-write"
sandbox.network = { allowed = true, hosts = ["a.example", "b.example"] }
big = 9223372036854775807
least = -9223372036854775808
hex = 0xDEADBEEF
ratio = 0.1
huge = 1e300
negative_zero = -0.0
endless = -inf
flags = [true, false]
mixed = [1, "two", 3.5, [4], { five = 5 }]
empty_array = []
empty_inline = {}
'key with spaces' = "quoted key"
"O'Brien" = "apostrophe key"
multi = """
first line
second line"""
windows = 'C:\Users\me'
when = 1979-05-27T00:32:00.999999-07:00
when_utc = 1979-05-27T07:32:00Z
local_when = 1979-05-27T07:32:00
day = 1979-05-27
clock = 00:32:00.5

[model_providers]
openai = { name = "OpenAI", base_url = "https://api.openai.example/v1" }
tovrel = { name = "old", base_url = "https://old.example", custom_header = "kept" }

[[mcp_servers.tools]]
command = "npx"
args = ["-y", "server"]
[mcp_servers.tools.env]
TOKEN_NAME = "X"

[[mcp_servers.tools]]
command = "second"

[projects.'C:\work\repo']
trust_level = "trusted"
)";
  const std::string out = merged(user_file, request(" tovrel-large ", "https://api.example/v1///"));

  // What the installer owns, and the rest as it was.
  toml::table expected = parsed(user_file);
  expected.insert_or_assign("model", "tovrel-large");
  expected.insert_or_assign("model_provider", "tovrel");
  auto& tovrel = *expected["model_providers"]["tovrel"].as_table();
  tovrel.insert_or_assign("name", "TOVREL");
  tovrel.insert_or_assign("base_url", "https://api.example/v1");
  tovrel.insert_or_assign("env_key", "CODEX_API_KEY");
  tovrel.insert_or_assign("wire_api", "responses");
  tovrel.insert_or_assign("requires_openai_auth", false);
  const toml::table got = parsed(out);
  EXPECT_EQ(got, expected) << out;
  EXPECT_TRUE(std::signbit(got["negative_zero"].value_or(1.0)));

  // Comments are gone, the secret and the model name never appear, numbers
  // are written as exactly as they read.
  EXPECT_EQ(out.find('#'), std::string::npos) << out;
  EXPECT_EQ(out.find("sk-secret-key"), std::string::npos);
  EXPECT_EQ(out.find("Tovrel Large"), std::string::npos);
  for (std::string_view text : {"big = 9223372036854775807\n", "least = -9223372036854775808\n", "ratio = 0.1\n",
                                "when = 1979-05-27T00:32:00.999999-07:00\n", "clock = 00:32:00.5\n"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }

  // Plain values first, in byte order (upper case before lower case), then
  // the sections, also in byte order.
  std::vector<std::string_view> order = {"\"O'Brien\" = ", "approval_policy = ", "big = ", "model = ",
                                         "model_provider = ", "zeta = ", "\n[[mcp_servers.tools]]\n",
                                         "\n[model_providers]\n", "\n[model_providers.tovrel]\n",
                                         "\n[projects.\"C:\\\\work\\\\repo\"]\n", "\n[sandbox]\n"};
  std::vector<std::size_t> at;
  for (auto piece : order) at.push_back(out.find(piece));
  EXPECT_TRUE(std::ranges::is_sorted(at) && at.back() != std::string::npos) << out;
}

TEST(CodexConfigMerge, ReplacesOwnedKeysOfAnyType) {
  struct Case {
    const char* what;
    const char* existing;
    const char* providers;  // model_providers as it reads back, in TOML's inline form
  } cases[] = {
      {"model_providers a string", "model_providers = \"oops\"", "{ tovrel = { base_url = 'https://api.example/v1', env_key = 'CODEX_API_KEY', name = 'TOVREL', requires_openai_auth = false, wire_api = 'responses' } }"},
      {"model_providers an array of tables", "[[model_providers]]\nname = \"x\"", "{ tovrel = { base_url = 'https://api.example/v1', env_key = 'CODEX_API_KEY', name = 'TOVREL', requires_openai_auth = false, wire_api = 'responses' } }"},
      {"tovrel a number, a sibling kept", "[model_providers]\ntovrel = 5\nother = { name = \"o\" }", "{ other = { name = 'o' }, tovrel = { base_url = 'https://api.example/v1', env_key = 'CODEX_API_KEY', name = 'TOVREL', requires_openai_auth = false, wire_api = 'responses' } }"},
      {"owned keys of other types, a sixth key kept", "model = 42\nmodel_provider = [1]\n[model_providers.tovrel]\nname = 1\nrequires_openai_auth = \"yes\"\nwire_api = {}\nextra = 1979-05-27", "{ tovrel = { base_url = 'https://api.example/v1', env_key = 'CODEX_API_KEY', extra = 1979-05-27, name = 'TOVREL', requires_openai_auth = false, wire_api = 'responses' } }"},
  };
  for (const auto& c : cases) {
    toml::table got = parsed(merged(c.existing));
    toml::table want = parsed(std::string("p = ") + c.providers);
    EXPECT_EQ(*got["model_providers"].as_table(), *want["p"].as_table()) << c.what;
    EXPECT_EQ(got["model"].value_or(std::string()), "tovrel-large") << c.what;
    EXPECT_EQ(got["model_provider"].value_or(std::string()), "tovrel") << c.what;
  }
}

TEST(CodexConfigMerge, ModelAndBaseAddressAsWritten) {
  struct Case {
    std::string model_id, base_url;
    std::string model, written_base_url;
  } cases[] = {
      {" m1 ", "https://x.example/v1", "m1", "https://x.example/v1"},
      {"m", "https://x.example/v1///", "m", "https://x.example/v1"},
      {"m", "https://x.example/v1/ ", "m", "https://x.example/v1/ "},  // only closing slashes go
      {"m", " https://x.example/v1", "m", " https://x.example/v1"},
      {"line\nbreak", "https://x.example/\"quoted\"\\", "line\nbreak", "https://x.example/\"quoted\"\\"},
  };
  for (const auto& c : cases) {
    toml::table got = parsed(merged(std::nullopt, request(c.model_id, c.base_url)));
    EXPECT_EQ(got["model"].value_or(std::string()), c.model);
    EXPECT_EQ(got["model_providers"]["tovrel"]["base_url"].value_or(std::string()), c.written_base_url);
  }
}

TEST(CodexConfigMerge, RefusesBadRequestsAndTextThatIsNotToml) {
  auto bad_request = request();
  bad_request.moduleId = "Codex";
  struct Case {
    const char* what;
    std::optional<std::string_view> existing;
    CodexInstallRequest request;
    const char* code;
    const char* message;
  } cases[] = {
      {"request checked before the file", "not = = toml", bad_request, "INVALID_INSTALL_REQUEST", "Codex 安装参数不完整。"},
      {"syntax error", "model = ", request(), "CONFIG_WRITE_FAILED", "现有 Codex 配置无法解析。"},
      {"integer beyond 64 bits", "n = 9223372036854775808", request(), "CONFIG_WRITE_FAILED", "现有 Codex 配置无法解析。"},
      {"key defined twice", "a = 1\na = 2", request(), "CONFIG_WRITE_FAILED", "现有 Codex 配置无法解析。"},
      {"bytes that are not UTF-8", "a = \"\xff\"", request(), "CONFIG_WRITE_FAILED", "现有 Codex 配置无法解析。"},
  };
  for (const auto& c : cases) {
    auto got = merge_codex_config(c.existing, c.request);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().code, c.code) << c.what;
    EXPECT_EQ(got.error().message, c.message) << c.what;
  }
}

// A table's name is repeated in the header of every table below it, so a
// long name and many dotted keys make a text far larger than the file.  The
// merge builds it only up to its bound and refuses it as the write would: a
// text of exactly the bound is given whole.
TEST(CodexConfigMerge, ATextPastTheBoundIsRefusedAsTheWriteRefusesIt) {
  std::string existing = "[" + std::string(200, 'a') + "]\n";
  for (int i = 0; i < 30; ++i) existing += "k" + std::to_string(i) + ".x=1\n";
  const std::string whole = merged(existing);
  ASSERT_GT(whole.size(), 30u * 200u);
  auto at_bound = merge_codex_config(existing, request(), whole.size());
  ASSERT_TRUE(at_bound.has_value());
  EXPECT_EQ(*at_bound, whole);
  for (std::size_t bound : {whole.size() - 1, existing.size()}) {
    auto past = merge_codex_config(existing, request(), bound);
    ASSERT_FALSE(past.has_value()) << bound;
    EXPECT_EQ(past.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, "无法替换 Codex 配置文件。"));
  }
}

// toml++ recurses once per part of a key or header: 40,000 parts overflow
// Linux's 8 MB stack, 12,000 the 2 MB of a Windows program.  Such files are
// refused unparsed; a file at the bound is merged.
TEST(CodexConfigMerge, KeysAndHeadersNestedPastTheBoundAreRefused) {
  auto dotted = [](std::size_t parts) {
    std::string key = "k";
    for (std::size_t i = 1; i < parts; ++i) key += ".k";
    return key;
  };
  // "[[a]]", "[[a.a]]", ...: the header of n parts lies 2n levels down.
  auto array_chain = [&](std::size_t headers) {
    std::string text;
    for (std::size_t n = 1; n <= headers; ++n) text += "[[" + dotted(n) + "]]\n";
    return text;
  };
  struct Case {
    std::string what;
    std::string text;
    bool merged;
  } cases[] = {
      {"254 arrays of tables, one in the other", array_chain(254), false},
      {"arrays of tables one past the bound", array_chain(kTomlMaxDepth / 2 + 1), false},
      {"arrays of tables at the bound", array_chain(kTomlMaxDepth / 2), true},
      {"key of 40,000 parts", dotted(40000) + " = 1\n", false},
      {"header of 40,000 parts", "[" + dotted(40000) + "]\n", false},
      {"key of 12,000 parts", dotted(12000) + " = 1\n", false},
      {"header of 12,000 parts", "[[" + dotted(12000) + "]]\nx = 1\n", false},
      {"header and key adding up past the bound", "[" + dotted(200) + "]\n" + dotted(100) + " = 1\n", false},
      {"key at the bound", dotted(kTomlMaxDepth) + " = 1\n", true},
      {"header and key at the bound", "[" + dotted(200) + "]\n" + dotted(kTomlMaxDepth - 200) + " = 1\n", true},
  };
  for (const Case& c : cases) {
    auto got = merge_codex_config(c.text, request());
    EXPECT_EQ(got.has_value(), c.merged) << c.what;
    if (!got) {
      EXPECT_EQ(got.error().message, "现有 Codex 配置无法解析。") << c.what;
    }
  }
}

// toml++ spends up to some 230 bytes on a node, and short keys make one of
// every two bytes of text.  A text whose tree would pass the node bound is
// refused unparsed, whichever nodes it is made of; one at the bound is
// merged.
TEST(CodexConfigMerge, TextsOfMoreNodesThanTheBoundAreRefused) {
  // Each of `count` lines (or items) from `line(i)`.
  const auto lines = [](std::size_t count, const std::function<std::string(std::size_t)>& line) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line(i);
    return text;
  };
  const auto array_of = [&](std::size_t elements, std::string_view element) {
    return "a = [" + lines(elements, [&](std::size_t) { return std::string(element) + ","; }) + "]\n";
  };
  const std::size_t past = kTomlMaxNodes + 1;
  struct Case {
    std::string what;
    std::string text;
    bool merged;
  } cases[] = {
      {"an array and its values at the bound", array_of(kTomlMaxNodes - 1, "1"), true},
      {"an array and its values one past the bound", array_of(kTomlMaxNodes, "1"), false},
      {"empty arrays in an array", array_of(kTomlMaxNodes, "[]"), false},
      {"inline tables in an array", array_of(kTomlMaxNodes / 2, "{a=1}"), false},
      // Four tables and a value a line.
      {"dotted keys", lines(past / 5 + 1, [](std::size_t i) { return "k" + std::to_string(i) + ".a.a.a.a = 1\n"; }),
       false},
      {"headers", lines(past / 4 + 1, [](std::size_t i) { return "[t" + std::to_string(i) + ".a.a.a]\n"; }), false},
      // The array, then an element a header.
      {"arrays of tables", lines(past, [](std::size_t) { return "[[a]]\n"; }), false},
  };
  for (const Case& c : cases) {
    auto got = merge_codex_config(c.text, request());
    EXPECT_EQ(got.has_value(), c.merged) << c.what;
    if (!got) {
      EXPECT_EQ(got.error().message, "现有 Codex 配置无法解析。") << c.what;
    }
  }
}

TEST(CodexConfigFile, ReadsWhatIsThereAndLeavesAnUnreadableFileAlone) {
  testing::TempHome home;
  const auto path = codex_config_path(home.home());
  EXPECT_EQ(path, home.home() / ".codex" / "config.toml");

  auto missing = read_codex_config(path);  // not even the folder exists
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  std::filesystem::create_directories(path.parent_path());
  const auto write = [&](std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  write("model = \"x\"\n");
  auto text = read_codex_config(path);
  ASSERT_TRUE(text.has_value() && text->has_value());
  EXPECT_EQ(**text, "model = \"x\"\n");

  write("model = \"\xc3\x28\"\n");
  auto not_utf8 = read_codex_config(path);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().code, "CONFIG_WRITE_FAILED");
  EXPECT_EQ(not_utf8.error().message, "无法读取现有 Codex 配置。");

  const std::string broken = "[model_providers\nmodel = 1\n";
  write(broken);
  auto read = read_codex_config(path);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_FALSE(merge_codex_config(**read, request()).has_value());
  {
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  }

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // a folder where the file should be
  EXPECT_FALSE(read_codex_config(path).has_value());
}

}  // namespace
}  // namespace kinst::codex
