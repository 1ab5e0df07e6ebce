// The YAML writer against libfyaml itself: awkward scalars and tags are
// written as keys and values at the top level, nested and in a list, and
// libfyaml's own events must give back every text, whether it was plain, and
// every tag.
#include <gtest/gtest.h>

#include <libfyaml.h>

#include <optional>
#include <string>
#include <vector>

#include "support/yaml_emit.h"
#include "support/yaml_tree.h"

namespace kinst {
namespace {

// Far past every text written here.
constexpr std::size_t kBound = YamlLimits{}.max_bytes;

struct ScalarEvent {
  std::string text;
  bool plain = false;
  std::optional<std::string> tag;

  bool operator==(const ScalarEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScalarEvent& e) {
  return out << "{\"" << e.text << "\" " << (e.plain ? "plain" : "quoted") << " "
             << (e.tag ? "<" + *e.tag + ">" : "untagged") << "}";
}

std::string token_text(fy_token* token) {
  std::size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return std::string(text, length);
}

// The scalars of a text in document order, as libfyaml reports them;
// nothing when libfyaml refuses the text.
std::optional<std::vector<ScalarEvent>> scalars_read_by_libfyaml(const std::string& text) {
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  fy_diag* diag = fy_diag_create(&diag_cfg);
  fy_parse_cfg cfg{};
  cfg.diag = diag;
  fy_parser* parser = fy_parser_create(&cfg);
  fy_parser_set_string(parser, text.c_str(), text.size());
  std::vector<ScalarEvent> scalars;
  bool ended = false;
  while (fy_event* event = fy_parser_parse(parser)) {
    if (event->type == FYET_SCALAR) {
      fy_token* value = fy_event_get_token(event);
      fy_token* tag = fy_event_get_tag_token(event);
      scalars.push_back({token_text(value), fy_token_scalar_style(value) == FYSS_PLAIN,
                         tag ? std::optional(token_text(tag)) : std::nullopt});
    }
    ended = event->type == FYET_STREAM_END;
    fy_parser_event_free(parser, event);
  }
  const bool failed = fy_parser_get_stream_error(parser);
  fy_parser_destroy(parser);
  fy_diag_unref(diag);
  if (failed || !ended) return std::nullopt;
  return scalars;
}

// The node in every place a scalar can stand: a top-level key and value, a
// nested key and value, a list item.
YamlDocument everywhere(const YamlNode& node) {
  YamlNode nested = YamlNode::mapping();
  nested.append(node, node);
  YamlNode list;
  list.kind = YamlNode::Kind::Sequence;
  list.items = {node, YamlNode::plain("after")};
  YamlDocument doc;
  doc.root = YamlNode::mapping();
  doc.root.append(node, node);
  doc.root.append(YamlNode::plain("n"), std::move(nested));
  doc.root.append(YamlNode::plain("l"), std::move(list));
  return doc;
}

std::vector<ScalarEvent> expected_events(const ScalarEvent& e) {
  return {e, e, {"n", true, {}}, e, e, {"l", true, {}}, e, {"after", true, {}}};
}

TEST(YamlEmitter, AwkwardPlainScalarsReadBackAsTheSameText) {
  // Each plain text, and whether it may stay plain: a text that would not
  // read back as itself is quoted, the others keep their plain form (and
  // with it "1.0" stays a number, "~" a null).
  struct Case {
    std::string text;
    bool stays_plain;
  } cases[] = {
      {"--- x", false}, {"... x", false}, {"---", false}, {"...", false}, {"---\tx", false}, {"---\nx", false},
      {"---x", true}, {"...x", true}, {"-- x", true}, {"a --- b", true},
      {"a\n#b", false}, {"a #b", false}, {"a\t#b", false}, {"a#b", true}, {"#", false},
      {"a: b", false}, {"a:", false}, {"a:b", true}, {":a", true}, {":", false},
      {"-", false}, {"- a", false}, {"-a", true}, {"?", false}, {"? a", false}, {"?a", true},
      {"&a", false}, {"*a", false}, {"!a", false}, {"|a", false}, {">a", false}, {"'a", false}, {"\"a", false},
      {"%a", false}, {"@a", false}, {"`a", false}, {"[a", false}, {"]a", false}, {"{a", false}, {"}a", false},
      {",a", false}, {"a,b", true}, {"a[b]{c}", true}, {"<<", true}, {"=", true}, {"a\\b", true},
      {" a", false}, {"a ", false}, {"\ta", false}, {"a\tb", true},
      {"a\n", false}, {"\na", false}, {"a\nb", true}, {"a\n\nb", true}, {"a\n b", false}, {"a\n- b", true},
      {"a\n? b", true}, {"a\n: b", false}, {"a\n--- b", true}, {"a\n...", true}, {"a\n\n\n", false},
      {"\n\n  ", false}, {"bye\n\n\n  ", false}, {"x\n ", false},
      {"~", true}, {"null", true}, {"true", true}, {"1.0", true}, {"0x1F", true}, {"2001-12-14", true},
      {"\xC2\x85", false}, {"a\xE2\x80\xA8" "b", false}, {"\xEF\xBB\xBF" "a", false}, {"a\r\nb", false},
      {"\x01", false}, {"a\x7F", false}, {"\xC3\xA9", true}, {std::string(1500, 'k'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = write_yaml_document(everywhere(YamlNode::plain(c.text)), kBound);
    ASSERT_TRUE(text);
    auto read = scalars_read_by_libfyaml(*text);
    ASSERT_TRUE(read) << *text;
    EXPECT_EQ(*read, expected_events({c.text, c.stays_plain, {}})) << *text;
  }
}

TEST(YamlEmitter, StringsStayQuotedAndTagsReadBackTheSame) {
  for (const char* text : {"", "1.0", "true", "~", "--- x", "a\nb", "\n\n  ", "x\n ", "it's \"q\"", "\\"}) {
    SCOPED_TRACE(text);
    auto written = write_yaml_document(everywhere(YamlNode::string(text)), kBound);
    ASSERT_TRUE(written);
    auto read = scalars_read_by_libfyaml(*written);
    ASSERT_TRUE(read) << *written;
    EXPECT_EQ(*read, expected_events({text, false, {}})) << *written;
  }
  // Tags as libfyaml reports them, after their %XX escapes are decoded;
  // verbatim tags can name the text "?", "!" or nothing at all.
  for (const char* tag : {"tag:yaml.org,2002:str", "tag:yaml.org,2002:", "!env", "!foo bar", "!a!b", "!100%",
                          "!\xE4\xB8\xAD", "tag:example.com,2000:app/foo#x", "x[1],y", "!<odd>", "?", "!", "",
                          "!!"}) {
    SCOPED_TRACE(tag);
    for (const char* text : {"v", "", "a b\nc"}) {
      YamlNode node = YamlNode::plain(text);
      node.tag = tag;
      auto written = write_yaml_document(everywhere(node), kBound);
      ASSERT_TRUE(written);
      auto read = scalars_read_by_libfyaml(*written);
      ASSERT_TRUE(read) << *written;
      ASSERT_EQ(read->size(), 8u) << *written;
      for (std::size_t i : {0u, 1u, 3u, 4u, 6u}) {
        EXPECT_EQ((*read)[i].text, text) << *written;
        EXPECT_EQ((*read)[i].tag, std::optional<std::string>(tag)) << *written;
      }
    }
  }
}

// The writer's output read by the project's reader gives the tree it wrote:
// nodes without content, tags on them, anchors and aliases.
TEST(YamlEmitter, NodesWithoutContentStayWithoutContent) {
  auto doc = read_yaml_document("a:\n? \n: b\nc: &x\nd: *x\ne: !t\nf: [!!null , ~]\ng:\n- \n- !s\n");
  ASSERT_TRUE(doc);
  auto text = write_yaml_document(*doc, kBound);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "a:\n?\n: b\nc: &x\nd: *x\ne: !t\nf:\n  - !!null\n  - ~\ng:\n  -\n  - !s\n");
  auto again = read_yaml_document(*text);
  ASSERT_TRUE(again);
  EXPECT_EQ(write_yaml_document(*again, kBound), *text);
}

// The writer holds its text to the bound it is given, wherever the bound
// falls (an indentation, a properties' name, an escape, a literal line): a
// text of the bound is written whole, a longer one refused.
TEST(YamlEmitter, HoldsItsTextToTheBound) {
  for (const char* source : {"x: [[[a, b], c], [d]]\n", "? &k !t key\n: *k\n", "s: \"\\x01\\u2028 q\"\n",
                             "l: |\n  one\n  two\n", "\"\\x01k\": 1\n", "- a\n-\n- !t\n"}) {
    SCOPED_TRACE(source);
    auto doc = read_yaml_document(source);
    ASSERT_TRUE(doc);
    auto whole = write_yaml_document(*doc, kBound);
    ASSERT_TRUE(whole);
    for (std::size_t bound = 0; bound < whole->size(); ++bound) {
      auto cut = write_yaml_document(*doc, bound);
      ASSERT_FALSE(cut) << bound << ": " << *cut;
      EXPECT_EQ(cut.error(), YamlWriteError::TooLarge) << bound;
    }
    EXPECT_EQ(write_yaml_document(*doc, whole->size()), whole);
  }
}

}  // namespace
}  // namespace kinst
