// config.yaml of Hermes: the merge of the request, checked against the text
// it must give, against the trees that libfyaml reads from the input and from
// the result, and against hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "support/yaml_emit.h"
#include "support/yaml_tree.h"
#include "support/utf8_lossy.h"
#include "installer/hermes/config_yaml.h"
#include "platform/threads.h"
#include "support/temp_home.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;

HermesInstallRequest request(std::string api_key = " sk-1 ") {
  HermesInstallRequest r;
  r.moduleId = "hermes";
  r.apiKey = std::move(api_key);
  r.modelId = "m1";
  r.modelName = "M";
  r.baseUrl = "https://x/v1";
  return r;
}

std::string merged(const std::optional<std::string>& text, const HermesInstallRequest& r = request()) {
  auto out = merge_hermes_config(text, r);
  return out ? *out : "ERROR " + out.error().message;
}

constexpr const char* kOwned =
    "  provider: \"custom\"\n  default: \"m1\"\n  base_url: \"https://x/v1\"\n  api_key: \"sk-1\"\n";

TEST(HermesConfigMerge, WritesTheFourKeysAndKeepsTheRestInPlace) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    HermesInstallRequest request;
    std::string expected;
  } cases[] = {
      {"no_file", std::nullopt, request(), std::string("model:\n") + kOwned},
      {"no_file_blank_key", std::nullopt, request(" \t "),
       "model:\n  provider: \"custom\"\n  default: \"m1\"\n  base_url: \"https://x/v1\"\n"},
      {"keys_around_model_keep_order_and_model_its_place", "a: 1\nmodel: gpt-4  # old\nz: [2]\n", request(),
       std::string("a: 1\nmodel:\n") + kOwned + "z:\n  - 2\n"},
      {"model_mapping_keeps_other_keys_and_updates_in_place",
       "model:\n  temperature: 0.7\n  default: old\n  top: x\n", request(),
       "model:\n  temperature: 0.7\n  default: \"m1\"\n  top: x\n  provider: \"custom\"\n"
       "  base_url: \"https://x/v1\"\n  api_key: \"sk-1\"\n"},
      {"blank_key_keeps_existing_api_key", "model:\n  api_key: keep\n", request(""),
       "model:\n  api_key: keep\n  provider: \"custom\"\n  default: \"m1\"\n  base_url: \"https://x/v1\"\n"},
      {"model_added_at_the_end", "# comment\nb: true\n", request(), std::string("b: true\nmodel:\n") + kOwned},
      {"tags_on_root_and_model_stay", "--- !cfg\nmodel: !m\n  x: 1\n", request(),
       std::string("--- !cfg\nmodel: !m\n  x: 1\n") + kOwned},
  };
  for (const Case& c : cases) EXPECT_EQ(merged(c.text, c.request), c.expected) << c.name;
}

TEST(HermesConfigMerge, RequestValuesAsWritten) {
  struct Case {
    const char* model_id;
    const char* base_url;
    const char* api_key;
    const char* expected_model;
  } cases[] = {
      {"  m1\u3000", "https://x/v1///", "\tsk\n", "default: \"m1\"\n  base_url: \"https://x/v1\"\n  api_key: \"sk\"\n"},
      // Only slashes come off the base address: a trailing blank keeps them.
      {"m1", " https://x/v1/ ", "k", "default: \"m1\"\n  base_url: \" https://x/v1/ \"\n  api_key: \"k\"\n"},
      // Whatever the text, it reads back as that string.
      {"true", "https://x/\"q\"#", "1.0", "default: \"true\"\n  base_url: \"https://x/\\\"q\\\"#\"\n  api_key: \"1.0\"\n"},
  };
  for (const auto& c : cases) {
    HermesInstallRequest r = request(c.api_key);
    r.modelId = c.model_id;
    r.baseUrl = c.base_url;
    EXPECT_EQ(merged(std::nullopt, r), std::string("model:\n  provider: \"custom\"\n  ") + c.expected_model)
        << c.base_url;
  }
}

TEST(HermesConfigMerge, RefusedInputs) {
  HermesInstallRequest wrong_module = request();
  wrong_module.moduleId = "Hermes";
  const std::string too_big(YamlLimits{}.max_bytes + 1, '#');
  struct Case {
    const char* name;
    std::optional<std::string> text;
    HermesInstallRequest request;
    const char* code;
    std::string_view message;
  } cases[] = {
      {"request", "a: 1\n", wrong_module, "INVALID_INSTALL_REQUEST", "Hermes 安装参数不完整。"},
      {"empty", "", request(), "CONFIG_WRITE_FAILED", kHermesConfigRootMessage},
      {"comments_only", "# just this\n\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigRootMessage},
      {"list", "- a\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigRootMessage},
      {"scalar", "hello\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigRootMessage},
      {"tagged_list", "!cfg [1]\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigRootMessage},
      {"two_documents", "a: 1\n---\nb: 2\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"empty_second_document", "a: 1\n---\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"broken", "a: [1\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"unknown_alias", "a: *nowhere\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"not_utf8", "a: \xff\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"nul", std::string("a: b\0c\n", 7), request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"too_big", too_big, request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      // Readers differ on which of two equal keys counts.
      {"model_twice", "model: {}\n\"model\": {}\n", request(), "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
      {"owned_key_twice", "model:\n  provider: a\n  provider: b\n", request(), "CONFIG_WRITE_FAILED",
       kHermesConfigUnparsableMessage},
      // Line breaks that libfyaml folds unlike YAML 1.1.
      {"line_separators_of_yaml_1_1", "%YAML 1.1\n---\nmodel: {}\na: w1\u2028 x\u2028 y\n", request(),
       "CONFIG_WRITE_FAILED", kHermesConfigUnparsableMessage},
  };
  for (const Case& c : cases) {
    auto out = merge_hermes_config(c.text, c.request);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().code, c.code) << c.name;
    EXPECT_EQ(out.error().message, c.message) << c.name;
  }
}

// ---------------------------------------------------------------- round trip

// A document as read, with its anchors, so that aliases can be looked through.
struct ReadBack {
  YamlDocument doc;
  std::unique_ptr<YamlAnchors> anchors;
};

ReadBack read_back(const std::string& text) {
  auto doc = read_yaml_document(text);
  if (!doc) return {};
  ReadBack out{std::move(*doc), nullptr};
  out.anchors = std::make_unique<YamlAnchors>(out.doc.root);
  return out;
}

// How a node says what it is: its tag, or for an untagged scalar whether it
// was quoted (a string) or plain (read by its text).
std::string how(const YamlNode& node) {
  if (node.tag) return "tag <" + *node.tag + ">";
  return node.quoted ? "quoted" : "plain";
}

// The first difference between two trees, aliases looked through; empty
// when they hold the same data (kinds, tags, texts, order).
std::string difference(const YamlNode& a_node, const YamlAnchors& a_anchors, const YamlNode& b_node,
                       const YamlAnchors& b_anchors, const std::string& at) {
  const YamlNode& a = a_anchors.resolve(a_node);
  const YamlNode& b = b_anchors.resolve(b_node);
  if (a.kind != b.kind) return at + ": kind";
  if (how(a) != how(b)) return at + ": " + how(a) + " / " + how(b);
  if (a.text != b.text) return at + ": \"" + a.text + "\" / \"" + b.text + "\"";
  if (a.items.size() != b.items.size()) return at + ": size";
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const std::string step = a.is_mapping() ? (i % 2 ? "/" + a_anchors.resolve(a.items[i - 1]).text : "/key")
                                            : "/" + std::to_string(i);
    if (auto d = difference(a.items[i], a_anchors, b.items[i], b_anchors, at + step); !d.empty()) return d;
  }
  return "";
}

// The merged file must hold the input's data with only model's four keys
// set: in place when present, appended in order when not.
std::string merge_difference(const ReadBack& in_doc, const ReadBack& out_doc) {
  const YamlAnchors& ia = *in_doc.anchors;
  const YamlAnchors& oa = *out_doc.anchors;
  const YamlNode& in = ia.resolve(in_doc.doc.root);
  const YamlNode& out = oa.resolve(out_doc.doc.root);
  const std::vector<std::pair<std::string, std::string>> owned = {
      {"provider", "custom"}, {"default", "m1"}, {"base_url", "https://x/v1"}, {"api_key", "sk-1"}};
  if (!in.is_mapping() || !out.is_mapping()) return "root kind";
  if (in.tag != out.tag) return "root tag";
  auto check_model = [&](const YamlNode* in_model, const YamlNode& out_model) -> std::string {
    if (!out_model.is_mapping()) return "model kind";
    std::vector<std::string> keys_seen;
    std::size_t mo = 0;
    if (in_model && in_model->is_mapping()) {
      if (in_model->tag != out_model.tag) return "model tag";
      for (std::size_t mi = 0; mi < in_model->entry_count(); ++mi, ++mo) {
        if (mo == out_model.entry_count()) return "model too short";
        if (auto d = difference(in_model->key(mi), ia, out_model.key(mo), oa, "model/key"); !d.empty()) return d;
        const std::string key = ia.resolve(in_model->key(mi)).text;
        auto own = std::find_if(owned.begin(), owned.end(), [&](const auto& o) { return o.first == key; });
        if (own == owned.end()) {
          if (auto d = difference(in_model->value(mi), ia, out_model.value(mo), oa, "model/" + key); !d.empty()) {
            return d;
          }
        } else {
          const YamlNode& value = oa.resolve(out_model.value(mo));
          if (value.text != own->second || how(value) != "quoted") return "model/" + key + " value";
          keys_seen.push_back(key);
        }
      }
    }
    for (const auto& [key, value] : owned) {
      if (std::find(keys_seen.begin(), keys_seen.end(), key) != keys_seen.end()) continue;
      if (mo == out_model.entry_count()) return "model lacks " + key;
      if (out_model.key(mo).text != key || out_model.value(mo).text != value ||
          how(out_model.value(mo)) != "quoted") {
        return "model appended " + key;
      }
      ++mo;
    }
    return mo == out_model.entry_count() ? "" : "model too long";
  };
  auto is_model_key = [](const YamlNode& key) { return key.kind == YamlNode::Kind::Scalar && key.text == "model"; };
  bool had_model = false;
  std::size_t io = 0;
  for (std::size_t ii = 0; ii < in.entry_count(); ++ii, ++io) {
    if (io == out.entry_count()) return "root too short";
    if (auto d = difference(in.key(ii), ia, out.key(io), oa, "/key"); !d.empty()) return d;
    if (is_model_key(ia.resolve(in.key(ii)))) {
      had_model = true;
      const YamlNode& in_model = ia.resolve(in.value(ii));
      if (auto d = check_model(&in_model, oa.resolve(out.value(io))); !d.empty()) return d;
      continue;
    }
    const std::string key = ia.resolve(in.key(ii)).text;
    if (auto d = difference(in.value(ii), ia, out.value(io), oa, "/" + key); !d.empty()) return d;
  }
  if (!had_model) {
    if (io == out.entry_count() || !is_model_key(out.key(io))) return "model not appended";
    if (auto d = check_model(nullptr, oa.resolve(out.value(io))); !d.empty()) return d;
    ++io;
  }
  return io == out.entry_count() ? "" : "root too long";
}

TEST(HermesConfigMerge, RoundTripKeepsEveryValueItDoesNotOwn) {
  const std::string long_key(1500, 'k');
  // As a program writes it: JSON on one line, of more tokens than libfyaml
  // may hold while the line's flow mapping could still be a key.
  std::string json_line = R"({"model":{"provider":"old","t":0.5},"mcp_servers":{)";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    json_line += (i ? ",\"s" : "\"s") + n + R"(":{"command":"npx","args":["-y","@x/s)" + n + R"("],"on":true})";
  }
  json_line += "},\"after\":[1.50,-0,null,\"\\u00e9\"]}";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"numbers_plain_and_quoted",
       "a: 1.0\nb: \"1.0\"\nc: '1.0'\nd: 0x10\ne: 1e3\nf: .inf\ng: -.5\nh: 012\ni: 0o17\nj: +1\nk: 2001-12-14\n"},
      {"booleans", "b: [yes, Yes, \"yes\", no, 'No', true, \"true\", TRUE, on, 'off', y, n]\n"},
      {"nulls", "a: ~\nb: null\nc:\nd: \"null\"\ne: ''\nf: [~, null, \"~\"]\n? g\n~: tilde key\n"},
      {"multi_line_strings",
       "lit: |\n  one\n    indented\n\n  after blank\nfold: >\n  folded\n  text\n\n  para\nkeep: |+\n  kept\n\n"
       "strip: |-\n  stripped\nplain: first\n  second\n\n\n  third\nquoted: \"a\n  b\\n  c\"\n"
       "lead: |2\n    leading\ntrail: \"trailing  \\nline\"\nonly_breaks: \"\\n\\n\"\ncr: \"a\\r\\nb\"\n"
       "first_empty: \"\\nx\"\nblank_line: \"a\\n  \\nb\"\n"},
      {"anchors_and_aliases",
       "base: &base {temperature: 0.5, provider: basep}\nlist: &l [a, b, &inner c]\nref_list: *l\n"
       "ref_inner: *inner\nmerge:\n  <<: *base\n  extra: 1\nk: &k key\n*k : aliased key\n"},
      {"model_is_an_alias", "base: &base {temperature: 0.5, provider: basep, n: &n [1]}\nmodel: *base\nother: *base\n"},
      {"model_anchored_and_aliased_later",
       "model: &m\n  provider: &p old\n  default: keep\n  t: 0.9\n  nested: &n {x: 1}\nafter: *m\nprov: *p\n"
       "nest: *n\nagain: *m\n"},
      {"replaced_model_value_aliased_later", "model: &s [a, &t b]\nlater: *s\nlatest: *t\n"},
      {"anchor_defined_twice", "a: &x 1\nb: *x\nc: &x 2\nd: *x\n"},
      {"model_key_is_an_alias", "k: &k model\n*k : {provider: old, t: 1}\n"},
      {"tags", "--- !cfg\nmodel: !m\n  provider: x\n  extra: !env HOME\nstr: !!str 123\nint: !!int \"42\"\n"
               "bin: !!binary aGVsbG8=\nset: !!set {a, b}\nomap: !!omap [a: 1, b: 2]\n"
               "verb: !<tag:example.com,2000:app/foo> bar\nlocal: !foo%20bar baz\nempty: !e\nflow: ! {a: 1}\n"},
      {"directives_and_markers", "%YAML 1.2\n%TAG !e! tag:example.com,2000:\n---\na: !e!x 1\n...\n"},
      {"flow_collections", "{a: [1, 2, {b: c}], d: {}, e: [], model: {provider: x}, f: [[], [[]]]}\n"},
      {"keys_numbers_and_collections",
       "1: a\n\"1\": b\n1.5: c\n? [x, y]\n: z\n? {k: v}\n: w\n? |\n  block key\n: bk\n? - s\n: seq\n"},
      {"nested_sequences", "s:\n- - a\n  - b\n- - - c\n- {}\n- k: v\n  k2: [v2]\n-\n"},
      {"unicode", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87: \xE5\x80\xBC \xF0\x9F\x98\x80\nnbsp: a\xC2\xA0" "b\n"
                  "esc: \"\\u00e9\\U0001F600\"\nmodel:\n  \xE5\x90\x8D: x\n"},
      {"control_characters", "c: \"\\a\\0\\e\\x7f\\x85\\u00a0\\L\\P\\uFEFF\\t\\b\\v\\f\\x01\\x9f\\N\\_\"\n"},
      {"crlf_lines", "a: 1\r\nmodel:\r\n  provider: x\r\nb: \"two\r\n  lines\"\r\n"},
      {"tricky_plain_text",
       "a: x:y\nb: a#b\nc: -1\nd: ?x\ne: \"- x\"\nf: \": x\"\ng: \"#x\"\nh: \"x #y\"\ni: \"key: v\"\nj: \"@x\"\n"
       "k: \"---\"\nl: \"...\"\nm: it's\nn: \"x:\"\no: \" lead\"\np: [\"a,b\", '{c}']\nq: 'it''s'\n"},
      {"long_keys", "? " + long_key + "\n: plain\n? \"" + long_key + "\"\n: quoted\n"},
      {"model_null", "model:\nafter: 1\n"},
      {"json_on_one_line", json_line},
      {"json_indented", "{\n  \"model\": {\n    \"provider\": \"old\"\n  },\n  \"n\": [\n    1,\n    \"2\"\n  ]\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge_hermes_config(c.text, request());
    ASSERT_TRUE(out) << out.error().message;
    const ReadBack in_tree = read_back(c.text);
    const ReadBack out_tree = read_back(*out);
    ASSERT_TRUE(in_tree.anchors && out_tree.anchors) << *out;
    EXPECT_EQ(merge_difference(in_tree, out_tree), "") << *out;
    // A second merge finds its own output already merged.
    EXPECT_EQ(merged(*out), *out);
  }
}

// The node at a path of mapping keys and sequence indexes ("s/1"), aliases
// looked through; nullptr when there is none.
const YamlNode* node_at(const ReadBack& tree, std::string_view path) {
  const YamlNode* node = &tree.anchors->resolve(tree.doc.root);
  while (node && !path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    const std::string step(path.substr(0, slash));
    path.remove_prefix(std::min(slash + 1, path.size()));
    const YamlNode* next = nullptr;
    if (node->is_mapping()) {
      for (std::size_t i = 0; i < node->entry_count() && !next; ++i) {
        if (tree.anchors->resolve(node->key(i)).text == step) next = &tree.anchors->resolve(node->value(i));
      }
    } else if (node->kind == YamlNode::Kind::Sequence && std::stoul(step) < node->items.size()) {
      next = &tree.anchors->resolve(node->items[std::stoul(step)]);
    }
    node = next;
  }
  return node;
}

// A value expected at a path of the file, and how it is written ("plain",
// "quoted", "tag <...>").
struct KeptValue {
  const char* path;
  std::string text;
  std::string how;
};

// The file reads each value as given, its merge keeps every value of the
// file, and the merged file reads each value back the same.
void expect_values_kept(const std::string& text, const std::vector<KeptValue>& values) {
  const ReadBack in = read_back(text);
  ASSERT_TRUE(in.anchors);
  auto out = merge_hermes_config(text, request());
  ASSERT_TRUE(out) << out.error().message;
  const ReadBack merged_tree = read_back(*out);
  ASSERT_TRUE(merged_tree.anchors) << *out;
  EXPECT_EQ(merge_difference(in, merged_tree), "") << *out;
  // The next install writes the same bytes again.
  EXPECT_EQ(merge_hermes_config(*out, request()), out);
  for (const KeptValue& v : values) {
    for (const ReadBack* tree : {&in, &merged_tree}) {
      const YamlNode* node = node_at(*tree, v.path);
      ASSERT_NE(node, nullptr) << v.path << "\n" << *out;
      EXPECT_EQ(node->text, v.text) << v.path << "\n" << *out;
      EXPECT_EQ(how(*node), v.how) << v.path << "\n" << *out;
    }
  }
}

// Files as other tools and editors leave them: each value is read as YAML
// defines it, and reads back the same from the merged file.
TEST(HermesConfigMerge, ReadsWhatOtherToolsWriteAndKeepsItsValues) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<KeptValue> values;
  } cases[] = {
      // PyYAML's default output for "\n" and "bye\n\n".
      {"quoted_line_breaks_only", "a: '\n\n  '\nb: 'bye\n\n\n  '\nc: x\n",
       {{"a", "\n", "quoted"}, {"b", "bye\n\n", "quoted"}, {"c", "x", "plain"}}},
      {"quoted_line_breaks_in_a_list", "l:\n- '\n\n\n  '\n- 'bye\n\n\n\n  '\n",
       {{"l/0", "\n\n", "quoted"}, {"l/1", "bye\n\n\n", "quoted"}}},
      {"literal_last_line_only_indentation", "a: |\n  x\n  ", {{"a", "x\n", "quoted"}}},
      {"literal_last_line_one_blank_more", "a: |-\n  x\n   ", {{"a", "x\n ", "quoted"}}},
      {"blank_line_holds_a_tab", "a: 1\n\t\nm:\n  x: \"q\"\n  \t \n  y: 2\n",
       {{"a", "1", "plain"}, {"m/x", "q", "quoted"}, {"m/y", "2", "plain"}}},
      {"comment_indented_with_a_tab", "\xEF\xBB\xBF" "a: 1\n\t# one\nm:\n  x: 1\n \t# two\n  y: 2\nl: |\n  lit\n\t# three\nz: 3\n",
       {{"a", "1", "plain"}, {"m/y", "2", "plain"}, {"l", "lit\n", "quoted"}, {"z", "3", "plain"}}},
      {"tagged_block_scalars_in_block_lists", "s:\n- !t |\n  x\n- !!str >\n  y\n  z\nn:\n  - !e |-\n    a\n    b\n",
       {{"s/0", "x\n", "tag <!t>"}, {"s/1", "y z\n", "tag <tag:yaml.org,2002:str>"}, {"n/0", "a\nb", "tag <!e>"}}},
      // A tab inside a literal after its indentation is content.
      {"tab_content_in_a_literal", "a: |\n  x\n  \t\n  y\n", {{"a", "x\n\t\ny\n", "quoted"}}},
      {"null_like_plain_scalars_keep_their_text", "a: ~\nb: Null\nc:\n", {{"a", "~", "plain"}, {"b", "Null", "plain"}}},
      // Saved without a line break after the last line: the block scalar
      // ending the file gains none.
      {"literal_ending_the_file_without_a_line_break", "model:\n  default: old\nk: |\n  line one\n  line two",
       {{"k", "line one\nline two", "quoted"}}},
      {"folded_ending_the_file_without_a_line_break", "k: >\n  line one\n  line two", {{"k", "line one line two", "quoted"}}},
      {"nested_literal_ending_the_file_without_a_line_break", "a:\n  k: |2\n     x\n    y",
       {{"a/k", " x\ny", "quoted"}}},
      {"literal_ending_a_crlf_file_without_a_line_break", "k: |\r\n  line one\r\n  line two",
       {{"k", "line one\nline two", "quoted"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_values_kept(c.text, c.values);
  }
}

// Valid shapes an older reader refused or read wrong, and verbatim tags
// that name the tree's own words: each value is read as YAML defines it, the
// merge keeps every value, and the merged file reads back the same.
TEST(HermesConfigMerge, ReadsEveryValidShapeAndKeepsItsValues) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<KeptValue> values;
  } cases[] = {
      {"flow_key_on_its_own_line", "m: {foo\n  : bar}\n", {{"m/foo", "bar", "plain"}}},
      {"quoted_flow_key_on_its_own_line", "m: {\"foo\"\n  : bar}\n", {{"m/foo", "bar", "plain"}}},
      {"flow_key_comment_then_colon", "{ \"foo\" # c\n  :bar }\n", {{"foo", "bar", "plain"}}},
      {"flow_value_starting_with_colon", "{x: :x}\n", {{"x", ":x", "plain"}}},
      {"comment_inside_a_flow_mapping", "f: { a # c\n  : b }\n", {{"f/a", "b", "plain"}}},
      {"tab_after_dash", "l:\n-\tfoo\n-\tbar\n", {{"l/0", "foo", "plain"}, {"l/1", "bar", "plain"}}},
      {"tab_after_the_colon_of_an_explicit_value", "? key\n:\tvalue\n", {{"key", "value", "plain"}}},
      {"tab_after_question_mark", "b: 1\n?\tkey\n", {{"key", "", "plain"}, {"b", "1", "plain"}}},
      {"tabs_after_colon_and_dash_in_lists", "s:\n- foo:\t bar\n- - baz\n  -\tqux\n",
       {{"s/0/foo", "bar", "plain"}, {"s/1/0", "baz", "plain"}, {"s/1/1", "qux", "plain"}}},
      {"tab_after_dash_in_explicit_value", "? a\n: -\tb\n  -  -\tc\n     - d\n",
       {{"a/0", "b", "plain"}, {"a/1/0", "c", "plain"}, {"a/1/1", "d", "plain"}}},
      {"tab_before_a_flow_root", "\t{a: b}\n", {{"a", "b", "plain"}}},
      {"anchor_holding_a_colon", "a: &a:b 1\nb: *a:b\n", {{"a", "1", "plain"}, {"b", "1", "plain"}}},
      {"anchor_holding_other_allowed_characters", "a: &:@*!$\"<foo>: scalar a\nb: *:@*!$\"<foo>:\n",
       {{"a", "scalar a", "plain"}, {"b", "scalar a", "plain"}}},
      {"anchor_ending_in_a_colon_on_a_key", "&a: key: &a value\nfoo:\n  *a:\n", {{"key", "value", "plain"}, {"foo", "key", "plain"}}},
      {"empty_entries_of_a_list_under_its_key", "s:\n- a\n-\n- # none\nt: 1\n",
       {{"s/0", "a", "plain"}, {"s/1", "", "plain"}, {"s/2", "", "plain"}, {"t", "1", "plain"}}},
      {"anchor_with_a_colon_before_a_plain_value", "key: &an:chor value\nref: *an:chor\n",
       {{"key", "value", "plain"}, {"ref", "value", "plain"}}},
      {"flow_key_starting_with_a_question_mark", "{ ?foo : bar }\n", {{"?foo", "bar", "plain"}}},
      {"literal_whose_last_line_holds_blanks_only", "foo: |\n  x\n   ", {{"foo", "x\n ", "quoted"}}},
      {"verbatim_tags_naming_the_tree_words", "x: !<?> \"123\"\ny: !<!> 123\nz: !<> 1\nw: ! 2\n",
       {{"x", "123", "tag <?>"}, {"y", "123", "tag <!>"}, {"z", "1", "tag <>"}, {"w", "2", "tag <!>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_values_kept(c.text, c.values);
  }
}

TEST(HermesConfigMerge, RefusesTextThatIsNotYaml) {
  for (const std::string text : {
           "a: 1\nb\nc: 2\n",        // a line without its colon
           "a: 'x\nb: 1\n",           // quotes never closed
           "a: \"x\nb: 1\n",
           "a: [1, 2\n",
           "a: |\n  x\n\t\n  y\n",    // a tab where the literal's indentation stands
           "a: 1\n\tb: 2\n",           // a tab as indentation
           "%TAG !e! x\xE4\xB8\xAD:\n---\na: !e!y 1\n",  // a tag prefix that is no URI
           "model:\n  default: old\nkeep: me\n%APPDATA%/hermes/cache: 1\n",  // a directive after the content
       }) {
    auto out = merge_hermes_config(text, request());
    ASSERT_FALSE(out) << text;
    EXPECT_EQ(out.error().message, kHermesConfigUnparsableMessage) << text;
  }
}

// The merged text is held to the bound of a configuration file: one past it
// is refused as the atomic write would refuse it, before all of it is made
// (the block layout writes flow lists 98 deep some 60 times larger than
// they were read); one of exactly the bound is written.
TEST(HermesConfigMerge, RefusesATextPastTheBound) {
  const InstallError past_the_bound =
      make_install_error(InstallErrorCode::ConfigWriteFailed, "无法替换 Hermes 配置文件。");
  const std::string text = "x: [[[a, b], [c]]]\nmodel: {t: 1}\n";
  auto whole = merge_hermes_config(text, request());
  ASSERT_TRUE(whole);
  EXPECT_EQ(merge_hermes_config(text, request(), whole->size()), whole);
  EXPECT_EQ(merge_hermes_config(text, request(), whole->size() - 1), std::unexpected(past_the_bound));

  std::string deep = "x: " + std::string(98, '[');
  for (int i = 0; i < 25000; ++i) deep += i % 30 ? " a," : "\n a,";
  deep += " " + std::string(98, ']') + "\n";
  ASSERT_LT(deep.size(), 100'000u);
  EXPECT_EQ(merge_hermes_config(deep, request()), std::unexpected(past_the_bound));
}

// The nodes of a tree, aliases one each, as a reading counts them.
std::size_t node_count(const YamlNode& node) {
  std::size_t count = 1;
  for (const YamlNode& item : node.items) count += node_count(item);
  return count;
}

// Where the root, `model` or an owned key's value is anchored and aliased,
// each alias reads what it read before: the first becomes a copy of the node
// as it was, later ones stay its aliases.  The merged file is one the next
// reading takes: copies that would make it more nodes than that reading
// accepts are refused.
TEST(HermesConfigMerge, AliasesOfWhatItChangesReadAsBefore) {
  const InstallError unwritable = make_install_error(InstallErrorCode::ConfigWriteFailed, kHermesConfigWriteMessage);
  const std::string after_provider = "  default: \"m1\"\n  base_url: \"https://x/v1\"\n  api_key: \"sk-1\"\n";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"model_aliased_after_it", "model: &m\n  provider: old\n  t: [1, 2]\nx: *m\ny: [*m, *m]\n",
       std::string("model:\n  provider: \"custom\"\n  t:\n    - 1\n    - 2\n") + after_provider +
           "x: &m\n  provider: old\n  t:\n    - 1\n    - 2\ny:\n  - *m\n  - *m\n"},
      {"model_an_alias_of_a_mapping_before_it", "x: &m\n  provider: old\n  t: &t [1]\nmodel: *m\ny: *t\n",
       std::string("x: &m\n  provider: old\n  t: &t\n    - 1\nmodel:\n  provider: \"custom\"\n  t: *t\n") +
           after_provider + "y: *t\n"},
      {"root_aliased_inside_it", "--- &r\na: 1\nmodel: {t: 1}\nx: *r\n",
       std::string("a: 1\nmodel:\n  t: 1\n") + kOwned + "x: &r\n  a: 1\n  model:\n    t: 1\n  x: *r\n"},
      {"model_an_alias_of_the_root", "--- &r\na: &a 1\nmodel: *r\nb: *a\n",
       std::string("a: &a 1\nmodel:\n  a: *a\n  model: &r\n    a: *a\n    model: *r\n    b: *a\n  b: *a\n") + kOwned +
           "b: *a\n"},
      {"anchors_inside_model_aliased_outside", "model: &m\n  l: &l [1, 2]\n  default: &d old\nx: *m\ny: *l\nz: *d\n",
       "model:\n  l: &l\n    - 1\n    - 2\n  default: \"m1\"\n  provider: \"custom\"\n  base_url: \"https://x/v1\"\n"
       "  api_key: \"sk-1\"\nx: &m\n  l: *l\n  default: &d old\ny: *l\nz: *d\n"},
      {"owned_value_aliased_inside_model_and_after", "model:\n  provider: &p [a, &q b]\n  t: *p\nx: *p\ny: *q\n",
       std::string("model:\n  provider: \"custom\"\n  t: &p\n    - a\n    - &q b\n") + after_provider +
           "x: *p\ny: *q\n"},
      {"owned_key_an_alias", "k: &k provider\nmodel: &m\n  *k : old\nx: *m\n",
       std::string("k: &k provider\nmodel:\n  *k : \"custom\"\n") + after_provider + "x: &m\n  *k : old\n"},
      {"replaced_model_value_aliased", "model: &s [a]\nx: *s\n",
       std::string("model:\n") + kOwned + "x: &s\n  - a\n"},
      {"model_aliased_inside_itself", "model: &m\n  t: [*m]\n  provider: x\n",
       std::string("model:\n  t:\n    - &m\n      t:\n        - *m\n      provider: x\n") + kOwned},
      // What `model` names stands inside `a`, which the copy of the root at
      // `x` holds first: `a` becomes an alias, `model` a copy of that node.
      {"model_an_alias_of_a_node_inside_a_copy", "--- &r\nx: *r\na: &o\n  b: &i\n    provider: 1\nmodel: *i\ny: *o\n",
       std::string("x: &r\n  x: *r\n  a: &o\n    b: &i\n      provider: 1\n  model: *i\n  y: *o\na: *o\nmodel:\n") +
           kOwned + "y: *o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge_hermes_config(c.text, request());
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, c.expected);
    auto doc = read_yaml_document(*out);
    ASSERT_TRUE(doc);
    // As many nodes as the next reading counts, and no fewer: the bound is
    // the one that reading keeps.
    const std::size_t nodes = node_count(doc->root);
    EXPECT_TRUE(read_yaml_document(*out, {.max_nodes = nodes}));
    EXPECT_FALSE(read_yaml_document(*out, {.max_nodes = nodes - 1}));
    EXPECT_EQ(merge_hermes_config(c.text, request(), kConfigMaxBytes, {.max_nodes = nodes}), out);
    EXPECT_EQ(merge_hermes_config(c.text, request(), kConfigMaxBytes, {.max_nodes = nodes - 1}),
              std::unexpected(unwritable));
  }
}

// Anchor names may hold any character but blanks and flow indicators, of 2,
// 3 and 4 bytes in UTF-8, invisible and right-to-left ones too.  Files that
// name anchors so are merged with every anchor and alias kept, and a second
// install writes the same bytes again.
TEST(HermesConfigMerge, AnchorNamesPastAsciiAreKept) {
  const std::string model = std::string("model:\n") + kOwned;
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"scalar_3_byte_name", "proxy: &代理 http://127.0.0.1:7890\nhttp_proxy: *代理\n",
       "proxy: &代理 http://127.0.0.1:7890\nhttp_proxy: *代理\n" + model},
      {"scalar_2_byte_name", "k1: &ä w1\nk2: *ä\n", "k1: &ä w1\nk2: *ä\n" + model},
      {"mapping_of_a_merge_key", "base: &défaut {timeout: 30}\nother:\n  <<: *défaut\n",
       "base: &défaut\n  timeout: 30\nother:\n  <<: *défaut\n" + model},
      {"sequence", "list: &列表\n  - a\n  - b\nagain: *列表\n", "list: &列表\n  - a\n  - b\nagain: *列表\n" + model},
      {"owned_value_4_byte_name", "model:\n  default: &😀 old\nk: *😀\n",
       "model:\n  default: \"m1\"\n  provider: \"custom\"\n  base_url: \"https://x/v1\"\n  api_key: \"sk-1\"\nk: &😀 old\n"},
      {"combining_accent", "a: &e\xCC\x81 1\nb: *e\xCC\x81\n", "a: &e\xCC\x81 1\nb: *e\xCC\x81\n" + model},
      {"right_to_left_letters", "a: &שלום x\nb: *שלום\n", "a: &שלום x\nb: *שלום\n" + model},
      {"zero_width_space", "a: &x\xE2\x80\x8By 1\nb: *x\xE2\x80\x8By\n", "a: &x\xE2\x80\x8By 1\nb: *x\xE2\x80\x8By\n" + model},
      {"name_defined_twice", "a: &ä 1\nb: *ä\nc: &ä 2\nd: *ä\n", "a: &ä 1\nb: *ä\nc: &ä_2 2\nd: *ä_2\n" + model},
      {"name_defined_twice_past_one_of_the_file", "a: &ä 1\nb: &ä_2 2\nc: &ä 3\nd: [*ä, *ä_2]\n",
       "a: &ä 1\nb: &ä_2 2\nc: &ä_3 3\nd:\n  - *ä_3\n  - *ä_2\n" + model},
      {"model_an_alias_of_a_merged_mapping",
       "defaults: &默认\n  timeout: 30\n  retries: 2\nprod:\n  <<: *默认\n  retries: 5\nmodel: *默认\n",
       "defaults: &默认\n  timeout: 30\n  retries: 2\nprod:\n  <<: *默认\n  retries: 5\nmodel:\n  timeout: 30\n"
       "  retries: 2\n" + std::string(kOwned)},
      {"model_anchored", "model: &模型\n  provider: old\nx: *模型\n", model + "x: &模型\n  provider: old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge_hermes_config(c.text, request());
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, c.expected);
    EXPECT_EQ(merge_hermes_config(*out, request()), out);
  }
}

// A `model` of a million nodes, anchored and aliased, would be written twice:
// the file would hold more nodes than the next install reads.
TEST(HermesConfigMerge, RefusesACopyPastTheNodeBound) {
  // model and its copy: 2 * (1 + 2 * keys) nodes; the root, two keys and the
  // eight the merge adds: 11 more.
  const std::size_t keys = (YamlLimits{}.max_nodes - 13) / 4 + 1;
  std::string text = "model: &m\n";
  for (std::size_t i = 0; i < keys; ++i) text += "  k:\n";
  text += "x: *m\n";
  EXPECT_EQ(merge_hermes_config(text, request()),
            std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, kHermesConfigWriteMessage)));
}

TEST(HermesConfigMerge, CommentsAreGone) {
  const std::string out = merged("# top\nmodel: # why\n  t: 1 # one\n");
  EXPECT_EQ(out.find('#'), std::string::npos) << out;
}

// ---------------------------------------------------------------- hostile files

// Every hostile file is merged on a thread with a small stack: neither the
// parser nor the tree may recurse with the file's nesting.
TEST(HermesConfigMerge, HostileFilesAreRefusedOrMergedWithinBounds) {
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
    laughs += "]\n";
  }
  std::string staircase;
  for (int i = 0; i < 2000; ++i) staircase += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  // Anchors whose definitions the merge replaces, each aliasing the one
  // before: keeping their data would nest them one inside the other.
  std::string chain = "model:\n  provider:\n    - &a0 [x]\n";
  for (int i = 1; i < 500; ++i) chain += "    - &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  chain += "last: *a499\n";
  std::string deep_flow_in_model = "model: {t: " + std::string(100000, '[') + std::string(100000, ']') + "}\n";
  const std::string huge_scalar = "big: \"" + std::string(3u << 20, 'x') + "\"\n";
  std::string dashes;
  for (int i = 0; i < 20000; ++i) dashes += "- ";
  // The root mapping and 99 flow levels are 100 collections: the bound.
  auto flow_under_x = [](std::size_t levels) {
    return "x: " + std::string(levels, '[') + "1" + std::string(levels, ']') + "\n";
  };
  const std::string flow_at_bound = flow_under_x(99);
  const std::string flow_past_bound = flow_under_x(100);
  // libfyaml would scan each of these whole before its first event.
  const std::size_t bound = YamlLimits{}.max_bytes;
  const std::string open_brackets = "x: " + std::string(bound - 3, '[');
  const std::string open_braces = "x: " + std::string(bound - 3, '{');
  const std::string closed_brackets = "x: " + std::string(bound / 2 - 3, '[') + std::string(bound / 2, ']');
  std::string anchors;
  while (anchors.size() + 3 <= bound) anchors += "&a ";
  std::string tags;
  while (tags.size() + 3 <= bound) tags += "!a ";
  std::string flow_line = "- [";  // valid YAML, but libfyaml holds the line whole
  while (flow_line.size() + 4 <= bound) flow_line += "1,";
  flow_line += "1]";

  struct Case {
    const char* name;
    const std::string& text;
    std::string_view error;  // empty: merged
  } cases[] = {
      {"billion_laughs", laughs, ""},
      {"huge_scalar", huge_scalar, ""},
      {"deep_flow", deep_flow_in_model, kHermesConfigUnparsableMessage},
      {"deep_block", staircase, kHermesConfigUnparsableMessage},
      {"deep_dashes", dashes, kHermesConfigUnparsableMessage},
      {"alias_chain", chain, kHermesConfigWriteMessage},
      {"flow_at_the_depth_bound", flow_at_bound, ""},
      {"flow_past_the_depth_bound", flow_past_bound, kHermesConfigUnparsableMessage},
      {"open_brackets", open_brackets, kHermesConfigUnparsableMessage},
      {"open_braces", open_braces, kHermesConfigUnparsableMessage},
      {"closed_brackets", closed_brackets, kHermesConfigUnparsableMessage},
      {"anchors_on_one_line", anchors, kHermesConfigUnparsableMessage},
      {"tags_on_one_line", tags, kHermesConfigUnparsableMessage},
      {"flow_line_after_a_dash", flow_line, kHermesConfigUnparsableMessage},
  };
  for (const Case& c : cases) {
    std::expected<std::string, InstallError> out = std::unexpected(InstallError{});
    ASSERT_TRUE(os::run_on_thread_with_stack(256 * 1024, [&] { out = merge_hermes_config(c.text, request()); }));
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().message;
      // Aliases stay aliases: no growth beyond the block layout's.
      EXPECT_LT(out->size(), 2 * c.text.size()) << c.name;
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error().message, c.error) << c.name;
    }
  }
}

TEST(YamlReader, LimitsAndRefusals) {
  const YamlLimits small{.max_bytes = 64, .max_depth = 3, .max_nodes = 8};
  struct Case {
    const char* text;
    std::optional<YamlReadError> error;
  } cases[] = {
      {"a: [[1]]", std::nullopt},                     // three collections deep
      {"a: [[[1]]]", YamlReadError::TooLarge},        // four
      {"[1, 2, 3, 4, 5, 6, 7]", std::nullopt},       // eight nodes
      {"[1, 2, 3, 4, 5, 6, 7, 8]", YamlReadError::TooLarge},
      {"a: 1\n---\na: 2\n", YamlReadError::MoreThanOneDocument},
      {"a: [1, 2\n", YamlReadError::Invalid},
      {"", std::nullopt},
      // An empty entry under its key needs the second reading, whose mending
      // would change a scalar's "-" line: refused, never read changed.
      {"s:\n-\nl: |\n  -\n", YamlReadError::Invalid},
      {"s:\n-\nl: \"x\n  -\n  y\"\n", YamlReadError::Invalid},
  };
  for (const auto& c : cases) {
    auto doc = read_yaml_document(c.text, small);
    if (c.error) {
      ASSERT_FALSE(doc) << c.text;
      EXPECT_EQ(doc.error(), *c.error) << c.text;
    } else {
      EXPECT_TRUE(doc) << c.text;
    }
  }
  EXPECT_EQ(read_yaml_document(std::string(65, ' '), small).error(), YamlReadError::TooLarge);
  // Tokens libfyaml would hold while a possible key waits, in the text and
  // in the text as mended for a second reading (the "!!null" after a lone
  // "-" waits for the flow collection after it).
  const YamlLimits few_held{.max_held_tokens = 8};
  EXPECT_EQ(read_yaml_document("&a &a &a &a &a &a &a &a &a &a", few_held).error(), YamlReadError::TooLarge);
  EXPECT_TRUE(read_yaml_document("x: [1, 2, 3, 4, 5, 6, 7, 8, 9]", few_held));
  EXPECT_EQ(read_yaml_document("x: [\n  -\n  [1,\n  2,\n  3,\n  4,\n  5,\n  6,\n  7,\n  8]]\n", few_held).error(),
            YamlReadError::TooLarge);
  // Directives, which cost libfyaml more the more there are, up to the bound.
  const auto tag_directives = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "%TAG !t" + std::to_string(i) + "! tag:x,2000:\n";
    return out + "---\na: !t0!y 1\n";
  };
  EXPECT_TRUE(read_yaml_document(tag_directives(64)));
  auto past_bound = read_yaml_document(tag_directives(65));
  ASSERT_FALSE(past_bound);
  EXPECT_EQ(past_bound.error(), YamlReadError::TooLarge);
  // The escapes of NEL and NBSP give their UTF-8.
  auto escapes = read_yaml_document("a: \"\\N\\_\\x85\"");
  ASSERT_TRUE(escapes);
  EXPECT_EQ(escapes->root.value(0).text, "\xC2\x85\xC2\xA0\xC2\x85");
}

// Whether a scalar of the tree, key or value, holds the text.
bool holds_text(const YamlNode& node, std::string_view text) {
  return node.text.find(text) != std::string::npos ||
         std::any_of(node.items.begin(), node.items.end(),
                     [&](const YamlNode& item) { return holds_text(item, text); });
}

// libfyaml's scanner takes a "%" at the start of a line for a directive
// wherever a token may start there, and drops an unknown one with its line.
// Such a line is accepted only in a document's prologue, which "---" ends;
// anywhere else the text is refused.  A "%" line that a scalar holds stays
// content, kept in the tree and in the text written from it.
TEST(YamlReader, PercentAtTheStartOfALine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> kept;  // none: refused as not YAML
  } cases[] = {
      // Where libfyaml dropped the line.
      {"last_line_of_a_block_mapping", "model:\n  default: old\nkeep: me\n%APPDATA%/hermes/cache: 1\n", {}},
      {"last_line_without_a_break", "keep: me\n%k: 1", {}},
      {"after_a_nested_mapping", "a:\n  b: 1\n%k\n", {}},
      {"after_a_block_sequence", "- a\n- b\n%k\n", {}},
      {"after_a_comment", "a: 1\n# c\n%k\n# d\n", {}},
      {"crlf_and_bom", "\xEF\xBB\xBF" "a: 1\r\n%k\r\n", {}},
      {"after_a_value_of_properties_only", "a: !t\n%k\n", {}},
      {"inside_a_root_flow_mapping", "{\n\"model\": {},\n%k: 1\n}\n", {}},
      {"inside_a_root_flow_sequence", "[a,\n%k\n]\n", {}},
      {"inside_a_nested_flow", "a: [b, {c: 1,\n%k: 2}]\n", {}},
      {"after_a_root_flow_mapping", "{a: 1}\n%k\n", {}},
      {"right_after_the_document_start", "---\n%k\na: 1\n", {}},
      {"after_the_document_end", "a: 1\n...\n%k\n", {}},
      {"after_a_literal", "a: |\n  x\n%k\n", {}},
      {"after_a_literal_of_blanks_only", "--- |\nx\n \n%k\n", {}},  // the blank line sets its indentation
      {"under_a_root_literal_without_document_start", "|\n%!PS-Adobe-2.0\n", {}},
      {"after_a_line_break_of_yaml_1_1", "%YAML 1.1\n---\na: 1\xC2\x85%k\n", {}},
      {"after_a_plain_scalar_of_yaml_1_1", "%YAML 1.1\n--- x\n%k\n", {}},
      // Directives that no "---" follows.
      {"directive_then_content", "%YAML 1.2\na: 1\n", {}},
      {"directive_alone", "%k\n", {}},
      {"directive_then_document_end", "%k\n...\n---\na: 1\n", {}},
      // Directives in a prologue.
      {"prologue", "%YAML 1.2\n%TAG !e! tag:x,2000:\n%FOO bar\n---\na: !e!y kept\n", "kept"},
      {"prologue_among_comments_after_a_bom", "\xEF\xBB\xBF# c\n\n%YAML 1.2\n# d\n---\na: kept\n", "kept"},
      {"prologue_after_a_document_end", "...\n%k\n---\na: kept\n", "kept"},
      // Lines a scalar holds.
      {"literal_of_no_indentation", "--- |\nx\n\n%k\n", "x\n\n%k\n"},
      {"folded_of_no_indentation", "%YAML 1.2\n--- >\n%k\n", "%k\n"},
      {"double_quoted_at_the_root", "\"x\n%k\"\n", "x %k"},
      {"plain_at_the_root", "x\n%k\n", "x %k"},
      {"plain_in_a_flow_mapping", "{a: b\n%k}\n", "b %k"},
      {"single_quoted_in_a_flow_sequence", "['a\n%k']\n", "a %k"},
      {"double_quoted_of_yaml_1_1", "%YAML 1.1\n---\n\"x\xC2\x85%k\"\n", "x %k"},
      {"next_line_of_yaml_1_2_is_no_break", "%YAML 1.2\n---\na: 1\xC2\x85%k\n", "1\xC2\x85%k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = read_yaml_document(c.text);
    if (!c.kept) {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error(), YamlReadError::Invalid);
      continue;
    }
    ASSERT_TRUE(doc);
    EXPECT_TRUE(holds_text(doc->root, *c.kept));
    auto written = write_yaml_document(*doc, 1u << 20);
    ASSERT_TRUE(written);
    auto again = read_yaml_document(*written);
    ASSERT_TRUE(again) << *written;
    EXPECT_TRUE(holds_text(again->root, *c.kept)) << *written;
  }
}

// The scalars of a tree, keys and values, in the order they stand.
void collect_scalars(const YamlNode& node, std::vector<std::string>& out) {
  if (node.kind == YamlNode::Kind::Scalar) out.push_back(node.text);
  for (const YamlNode& item : node.items) collect_scalars(item, out);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Scalars broken across lines where libfyaml's scanner counts a length its
// formatter does not write, or its formatter folds unlike YAML: a CR line
// break, a LS, PS or NEL under "%YAML 1.1" (where they break lines; LS and PS
// are kept in a folded scalar), an escaped blank ending a line of a double-
// quoted scalar, a block scalar at the end of a text without a last line
// break (or without lines), one at indentation 0 with indented lines, one of
// spaces past its indentation indicator.  Each is read
// as YAML reads it, byte for byte, or refused; no byte that nothing wrote
// reaches a text of the tree.  The suite runs this table under memcheck too.
TEST(YamlReaderLineBreaks, ReadAsYamlReadsThemOrRefused) {
  const std::string ls = "\xE2\x80\xA8";
  const std::string ps = "\xE2\x80\xA9";
  const std::string nel = "\xC2\x85";
  const std::string v11 = "%YAML 1.1\n---\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> scalars;  // none: refused as not YAML
  } cases[] = {
      // LS and PS under 1.1, in every style, as values and as keys.
      {"single_quoted_ls", v11 + "model: {}\na: 'w1\n" + repeated("  x" + ls, 40) + "  y'\n", {}},
      {"plain_ls", v11 + "model: {}\na: w1" + ls + repeated(" x" + ls, 40) + " y\n", {}},
      {"plain_ps", v11 + "model: {}\na: w1" + ps + repeated(" x" + ps, 40) + " y\n", {}},
      {"double_quoted_ps", v11 + "a: \"w1" + ps + repeated("  x" + ps, 3) + "  y\"\n", {}},
      {"double_quoted_ls_before_the_quote", v11 + "a: \"x" + ls + " \"\n", {}},
      {"literal_ls", v11 + "a: |\n  x" + ls + "  y\n", {}},
      {"key_ls", v11 + "? 'k" + ls + " x'\n: v\n", {}},
      {"breaks_of_the_prologue", "%YAML 1.1" + ls + "---" + ls + "{a: 'w1" + ls + "%APPDATA%/p1: 1" + ls + "  w2'}",
       {}},
      // NEL under 1.1: a line break, folded as a line feed is.
      {"double_quoted_nel", v11 + "a: \"x" + nel + " y" + nel + nel + " z\"\n", {{"a", "x y\nz"}}},
      {"plain_nel", v11 + "a: x\n" + nel + " y\n", {{"a", "x\ny"}}},
      {"kept_literal_ending_the_text_at_a_nel", v11 + "a: |+\n  q" + nel, {}},
      // In 1.2 LS, PS and NEL are text.
      {"ls_of_1_2", "a: 'x" + ls + " y'\n", {{"a", "x" + ls + " y"}}},
      {"nel_of_1_2", "%YAML 1.2\n---\na: \"x" + nel + "\n  y\"\n", {{"a", "x" + nel + " y"}}},
      // CR line breaks, alone or before a LF.
      {"single_quoted_crlf_before_the_quote", "a: 'k\r\n  '\r\n", {{"a", "k "}}},
      {"double_quoted_crlf_before_an_empty_line", "a: \"q\r\n\r\n  \"\r\n", {{"a", "q\n"}}},
      {"double_quoted_crlf_and_blank_lines", "a: \"z\r\n\r\n\r\n   %p\r\n \"\r\n", {{"a", "z\n\n%p "}}},
      {"plain_crlf", "a: x\r\n  y\r\nb: 1\r\n", {{"a", "x y", "b", "1"}}},
      {"single_quoted_cr", "a: 'x\r  y\r  '\r", {{"a", "x y "}}},
      {"literal_crlf", "a: |\r\n  l1\r\n\r\n  l2\r\n", {{"a", "l1\n\nl2\n"}}},
      {"key_crlf", "? 'k\r\n  '\r\n: v\r\n", {{"k ", "v"}}},
      {"escaped_crlf", "a: \"x\\\r\n  y\"\r\n", {{"a", "xy"}}},
      // An escaped blank before a line break (YAML reads "  " and "  w1").
      {"escaped_blank_ending_a_line", "a: \"\\ \n \"\n", {}},
      {"escaped_blank_and_tab_ending_a_line", "a: \"\\  \n \tw1\"\n", {}},
      {"escaped_blank_inside_a_line", "a: \"x\\ y\n z\"\n", {{"a", "x y z"}}},
      // Block scalars at the end of a text with no last line break: the
      // last line's content ends the value, whatever the chomping.
      {"kept_literal_at_the_end", "a: |+\n  abc", {{"a", "abc"}}},
      {"kept_folded_at_the_end", "a: >+\n  abc\n  def", {{"a", "abc def"}}},
      {"kept_literal_with_empty_lines_at_the_end", "a: |+\n  abc\n\n  ", {{"a", "abc\n\n"}}},
      {"kept_literal_last_line_only_indentation", "a: |+\n  abc\n  ", {{"a", "abc\n"}}},
      {"stripped_literal_at_the_end", "a: |-\n  abc", {{"a", "abc"}}},
      {"clipped_literal_at_the_end", "model:\n  default: old\nk: |\n  line one\n  line two",
       {{"model", "default", "old", "k", "line one\nline two"}}},
      {"clipped_folded_at_the_end", "k: >\n  line one\n  line two", {{"k", "line one line two"}}},
      {"clipped_literal_of_an_indentation_indicator", "k: |2\n   line one\n  line two", {{"k", " line one\nline two"}}},
      {"clipped_literal_nested_at_the_end", "a:\n  k: |\n    x\n    y", {{"a", "k", "x\ny"}}},
      {"clipped_literal_in_a_list_at_the_end", "- |\n  x\n  y", {{"x\ny"}}},
      {"clipped_literal_crlf_at_the_end", "k: |\r\n  x\r\n  y", {{"k", "x\ny"}}},
      {"clipped_literal_last_line_blanks_past_indentation", "k: |\n  x\n    ", {{"k", "x\n  "}}},
      {"clipped_literal_last_line_only_indentation", "k: |\n  x\n  ", {{"k", "x\n"}}},
      {"clipped_literal_without_lines", "k: |", {{"k", ""}}},
      {"clipped_literal_without_lines_ending_the_text", "k: >\n", {{"k", ""}}},
      // libfyaml reads content of spaces only as empty.
      {"literal_of_spaces_past_its_indentation_indicator", "k: |2\n    ", {}},
      {"literal_of_spaces_past_its_indentation_indicator_ended", "k: |2\n    \n", {}},
      {"nested_literal_of_spaces_past_its_indentation_indicator", "a:\n  k: |1\n     \nb: 1\n", {}},
      {"folded_of_spaces_past_its_indentation_indicator_then_content", "k: >1\n  \n x", {{"k", " \nx"}}},
      // Root block scalars at indentation 0 with indented lines.
      {"root_literal_of_no_indentation", "--- |\nabc\n  def\n", {}},
      {"root_kept_literal_of_no_indentation", "--- |+\nabc\n  def", {}},
      {"root_folded_of_no_indentation", "--- >-\nabc\n\n  def\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = read_yaml_document(c.text);
    if (!doc) {
      EXPECT_FALSE(c.scalars) << "refused";
      EXPECT_EQ(doc.error(), YamlReadError::Invalid);
      continue;
    }
    std::vector<std::string> scalars;
    collect_scalars(doc->root, scalars);
    // Every byte looked at, whatever the case expects: under memcheck a
    // byte that nothing wrote shows here.
    for (const std::string& text : scalars) EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(scalars, c.scalars.value_or(std::vector<std::string>{"(refused)"}));
  }
}

// Every anchor written back needs a name of its own: a name defined again
// takes the next free suffix, past names the file itself uses before or
// after, and names made for other names.
TEST(YamlReader, AnchorsDefinedAgainGetNamesOfTheirOwn) {
  struct Case {
    const char* text;
    std::vector<std::string> names;  // by anchor number
    std::size_t last_alias_names;    // the anchor of the alias at the end: the latest of its name
  } cases[] = {
      {"- &a_3 0\n- &a 1\n- &a 2\n- &a 3\n- &a 4\n- *a\n", {"a_3", "a", "a_2", "a_4", "a_5"}, 5},
      // The file's own "a_2" comes after the one made for "a"; "a_02" and
      // "a_x" are no made names.
      {"- &a 1\n- &a 2\n- &a_2 3\n- &a_02 4\n- &a_x 5\n- &a 6\n- &a_2 7\n- *a_2\n",
       {"a", "a_2", "a_2_2", "a_02", "a_x", "a_3", "a_2_3"}, 7},
      {"- &b_2 1\n- &b 2\n- &b 3\n- &b_2_2 4\n- &b_2 5\n- *b\n", {"b_2", "b", "b_3", "b_2_2", "b_2_3"}, 3},
  };
  for (const Case& c : cases) {
    auto doc = read_yaml_document(c.text);
    ASSERT_TRUE(doc) << c.text;
    ASSERT_EQ(doc->anchor_names.size(), c.names.size()) << c.text;
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(doc->anchor_names.name(i + 1), c.names[i]) << c.text;
    EXPECT_EQ(doc->root.items.back().anchor, c.last_alias_names) << c.text;
  }
}

// The parser's messages quote the text around a fault, the API key with it.
TEST(YamlReader, SaysNothingOnStandardError) {
  ::testing::internal::CaptureStderr();
  auto doc = read_yaml_document("model:\n  api_key: sk-secret\n  base_url: [x\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), YamlReadError::Invalid);
}

// ---------------------------------------------------------------- the file

TEST(HermesConfigFile, PathAndReading) {
  testing::TempHome home;
  const fs::path base = home.local_app_data();
  EXPECT_EQ(hermes_config_path(base), base / "hermes" / "config.yaml");
  const fs::path dir = home.root() / "cfg";
  fs::create_directories(dir / "folder.yaml");
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  auto missing = read_hermes_config(dir / "missing.yaml");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto ok = read_hermes_config(write("ok.yaml", "a: \xE4\xB8\xAD\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "a: \xE4\xB8\xAD\n");
  for (const fs::path& bad : {dir / "folder.yaml", write("latin1.yaml", "a: \xE9\n"),
                              write("big.yaml", std::string(YamlLimits{}.max_bytes + 1, '#'))}) {
    auto read = read_hermes_config(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), make_install_error(InstallErrorCode::ConfigWriteFailed, kHermesConfigReadFailedMessage));
  }
}

}  // namespace
}  // namespace kinst::hermes
