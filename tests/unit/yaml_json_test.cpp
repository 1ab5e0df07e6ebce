// JSON read as YAML by the JSON parser: the tree must be the one libfyaml's
// reading gives the same text (kinds, texts, quoting, tags, anchors, order),
// and a text the JSON parser does not take is left to libfyaml.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "support/yaml_json.h"
#include "support/yaml_open_collections.h"
#include "support/yaml_tree.h"

namespace kinst {
namespace {

// A node and everything under it as one line of text.
std::string shape(const YamlNode& node) {
  static constexpr const char* kKinds[] = {"null", "scalar", "sequence", "mapping", "alias"};
  std::string out = kKinds[static_cast<int>(node.kind)];
  if (node.tag) out += " <" + *node.tag + ">";
  if (node.anchor != 0) out += " &" + std::to_string(node.anchor);
  if (node.kind == YamlNode::Kind::Scalar) {
    out += node.quoted ? " \"" : " '";
    for (const char c : node.text) {
      const auto byte = static_cast<unsigned char>(c);
      out += byte < 0x20 || byte == 0x7F ? "\\x" + std::to_string(byte) : std::string(1, c);
    }
    out += node.quoted ? "\"" : "'";
  }
  if (!node.items.empty() || node.kind == YamlNode::Kind::Sequence || node.kind == YamlNode::Kind::Mapping) {
    out += " [";
    for (const YamlNode& item : node.items) out += shape(item) + ", ";
    out += "]";
  }
  return out;
}

std::string shape(const std::expected<YamlDocument, YamlReadError>& doc) {
  if (!doc) return "error " + std::to_string(static_cast<int>(doc.error()));
  return shape(doc->root) + (doc->anchor_names.size() == 0 ? "" : " with anchors");
}

// The same text as libfyaml reads it: an explicit document start changes
// nothing in it, and it is no JSON any more.
std::expected<YamlDocument, YamlReadError> read_by_libfyaml(const std::string& text, const YamlLimits& limits = {}) {
  const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return read_yaml_document(text.substr(0, mark) + "---\n" + text.substr(mark), limits);
}

TEST(YamlJson, ReadsTheTreeLibfyamlReads) {
  const std::string long_key(1100, 'k');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"compact", R"({"model":{"provider":"custom","t":0.7},"on":true,"off":false,"none":null,"":""})"},
      {"numbers_as_written",
       R"({"n":[0,-0,12,-7,3.50,-0.0,1e5,1E+5,2.5e-3,18446744073709551615,18446744073709551616,123456789012345678901234567890]})"},
      {"escapes", R"({"s":"\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 \u0000 \u2028 \u0085 x"})"},
      {"raw_characters", "{\"s\":\"\xE4\xB8\xAD \xE2\x80\xA8 \xC2\x85 \x7F \xEF\xBB\xBF end\"}"},
      {"key_named_twice", R"({"model":{"a":1},"model":{"b":2}})"},
      {"empty_collections", R"({"a":{},"b":[],"c":[{},[[]]]})"},
      {"root_sequence", R"([{"a":1},[],"x",2])"},
      {"long_key", "{\"" + long_key + "\":1}"},
      {"indented", "{\n  \"model\": {\n    \"provider\": \"custom\",\n    \"list\": [\n      1,\n      \"two\"\n    ]\n  }\n}\n"},
      {"indented_with_tabs", "{\n\t\"a\": {\n\t\t\"b\": [\n\t\t\t1\n\t\t]\n\t}\n}"},
      {"crlf_and_cr", "{\r\n  \"a\": 1,\r\n  \"b\": [2,\r3]\r}\r\n"},
      {"separators_on_lines_of_their_own", "{\"a\"\n:\n1\n,\"b\"\n: [\n-1\n]\n}"},
      {"blanks_everywhere", " \t{ \"a\" : [ 1 , 2 ] , \"b\" :\t{ } }\t \n"},
      {"mark_and_comments_around", "\xEF\xBB\xBF# written by a tool\n\n  # settings\n{\"a\": [1, {\"b\": \"c\"}]} # end\n\t# last\n \t"},
  };
  for (const Case& c : cases) {
    auto json = read_json_document(c.text, {});
    ASSERT_TRUE(json) << c.name << ": not read as JSON";
    ASSERT_TRUE(*json) << c.name;
    EXPECT_EQ(shape(*json), shape(read_by_libfyaml(c.text))) << c.name;
    EXPECT_EQ(shape(read_yaml_document(c.text)), shape(*json)) << c.name;
  }
}

// The limits refuse what the YAML reading refuses, as too large.
TEST(YamlJson, LimitsAsTheYamlReading) {
  const YamlLimits small{.max_bytes = 64, .max_depth = 3, .max_nodes = 8};
  for (const std::string text : {
           "[[[1]]]",
           "[[[[1]]]]",
           R"({"a":{"b":{"c":1}}})",
           R"({"a":{"b":{"c":[]}}})",
           "[1,2,3,4,5,6,7]",             // eight nodes
           "[1,2,3,4,5,6,7,8]",           // nine
           R"({"a":1,"b":2,"c":3,"d":4})",
       }) {
    auto json = read_json_document(text, small);
    ASSERT_TRUE(json) << text;
    EXPECT_EQ(shape(*json), shape(read_by_libfyaml(text, small))) << text;
  }
}

// Texts that are not such JSON, though some of them are YAML: the YAML
// reading takes them (or refuses them) as it always has.
TEST(YamlJson, LeavesOtherTextsToTheYamlReading) {
  for (const std::string text : {
           R"({"a":1}#c)",              // no comment without a blank before it
           R"({"a":1} x)",
           R"({"a":1}: x)",             // a flow mapping as a key
           "{\"a\":1}\n---\n{\"b\":2}\n",
           "{\"a\":1}\n...\n",
           "--- {\"a\":1}",
           R"({"a":1,})",
           R"({a: 1})",
           "// c\n{\"a\":1}",
           R"({"a":"\ud800"})",          // a lone surrogate
           R"({"a":1e400})",             // past a double
           R"("x")",
           "12",
           "a: 1",
           "",
           "# only a comment\n",
       }) {
    EXPECT_FALSE(read_json_document(text, {})) << text;
  }
  // What libfyaml reads of them is read still.
  auto big = read_yaml_document(R"({"a":1e400,})");
  ASSERT_TRUE(big);
  EXPECT_EQ(shape(*big), "mapping [scalar \"a\", scalar '1e400', ]");
}

// The scan decides which texts the JSON parser reads: it must take every
// text the parser takes, or a JSON text would go to libfyaml (which may
// refuse a long line of it), and refuse what the parser refuses, or the text
// would be read twice.  Each text here is a small document with every kind
// of token, with one character taken out or put in somewhere.
TEST(YamlJson, ScanTakesWhatTheParserTakes) {
  const std::string sample =
      R"({"a":[1,-0.5e-3,0,"s\n\u00e9\ud83d\ude00\/",true,false,null,{}],"b" : {"c":[[ ]],"d":12E+2}})";
  std::vector<std::string> texts;
  for (std::size_t at = 0; at <= sample.size(); ++at) {
    if (at < sample.size()) texts.push_back(sample.substr(0, at) + sample.substr(at + 1));
    for (const char c : std::string_view("{}[],:\"\\01-+.eEutx\t\x01")) {
      texts.push_back(sample.substr(0, at) + c + sample.substr(at));
    }
  }
  std::size_t taken = 0;
  for (const std::string& text : texts) {
    const bool parsed = Json::accept(text);
    taken += parsed;
    EXPECT_EQ(scan_json_document(text, {}) == JsonScan::Json, parsed) << text;
  }
  // Both kinds are there in numbers.
  EXPECT_GT(taken, 100u);
  EXPECT_GT(texts.size() - taken, 1000u);
}

// Numbers are refused where the parser's double is infinite; between the
// largest double and 1e309 the scan takes what the parser then refuses, and
// libfyaml reads the text after all.
TEST(YamlJson, NumbersAtTheEndOfTheDoubles) {
  struct Case {
    const char* text;
    JsonScan scan;
    bool read_as_json;
  } cases[] = {
      {"[1e308, -1.7976931348623157e308, 9.99e307, 0.001e311]", JsonScan::Json, true},
      {"[0e999999999999, 0.0e400, 1e-400, 123456789012345678901234567890]", JsonScan::Json, true},
      {"[1e309]", JsonScan::NotJson, false},
      {"[-10e308]", JsonScan::NotJson, false},
      {"[0.1e310]", JsonScan::NotJson, false},
      {"[1e99999999999999999999]", JsonScan::NotJson, false},
      {"[2e308]", JsonScan::Json, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_json_document(c.text, {}), c.scan) << c.text;
    EXPECT_EQ(read_json_document(c.text, {}).has_value(), c.read_as_json) << c.text;
    EXPECT_EQ(shape(read_yaml_document(c.text)), shape(read_by_libfyaml(c.text))) << c.text;
  }
  const std::string digits(400, '7');
  EXPECT_EQ(scan_json_document("[" + digits + "]", {}), JsonScan::NotJson);
  EXPECT_FALSE(Json::accept("[" + digits + "]"));
}

// Texts the JSON parser would take until near their end: the scan sends them
// to libfyaml before anything is built, and they read as ever.
TEST(YamlJson, NearJsonIsLeftToLibfyamlAtOnce) {
  std::string trailing_commas = "{\"model\":{},\n";
  for (int i = 0; i < 50; ++i) trailing_commas += "\"\":0,\n";
  trailing_commas += "}";
  for (const std::string& text : {
           trailing_commas,
           std::string("[1,2,]"),
           std::string("{\"a\":[1,],\"b\":{\"c\":2,},}"),
           std::string("{\"a\":1,} # written by hand\n"),
           std::string("{\"a\":'single'}"),
           std::string("{\"a\":[1,2,3]}\n...\n"),
           std::string("[\"a\", \"b\"]: x\n"),
       }) {
    EXPECT_EQ(scan_json_document(text, {}), JsonScan::NotJson) << text;
    auto read = read_yaml_document(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(shape(read), shape(read_by_libfyaml(text))) << text;
  }
}

// Collections on both sides of the number of items one gathers on the
// shared stack before holding them itself, with collections opened before,
// at and after that point: both readers give the same tree, items in their
// order, with room for their items alone: every collection the JSON reader
// makes, every one below that number libfyaml's reading makes.
TEST(YamlJson, LargeAndSmallCollectionsAsBefore) {
  const std::size_t stacked = OpenCollections::kStackedItems;
  // A sequence of `count` items, one a line: every 1000th a mapping holding
  // a sequence, the rest numbers.
  const auto sequence = [](std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
      out += i ? ",\n" : "\n";
      const std::string n = std::to_string(i);
      out += i % 1000 == 999 ? "{\"k\": [" + n + ", [[]]]}" : n;
    }
    return out + "\n]";
  };
  std::string mapping = "{";
  for (std::size_t i = 0; i < stacked / 2 + 1; ++i) {
    mapping += (i ? ",\n\"" : "\n\"") + std::to_string(i) + "\": " + std::to_string(i);
  }
  mapping += "\n}";
  for (const std::string& text : {sequence(stacked - 1), sequence(stacked), sequence(stacked + 1),
                                  sequence(2 * stacked + 3), "[" + sequence(stacked + 1) + ",\n[[1]]]",
                                  mapping}) {
    auto json = read_json_document(text, {});
    ASSERT_TRUE(json && *json) << text.size();
    auto yaml = read_by_libfyaml(text);
    ASSERT_TRUE(yaml) << text.size();
    EXPECT_EQ(shape(**json), shape(yaml)) << text.size();
    for (const auto& [root, up_to] : {std::pair(&(*json)->root, std::size_t(-1)), std::pair(&yaml->root, stacked)}) {
      std::vector<const YamlNode*> pending{root};
      while (!pending.empty()) {
        const YamlNode* node = pending.back();
        pending.pop_back();
        if (node->items.size() < up_to) {
          EXPECT_EQ(node->items.capacity(), node->items.size());
        }
        for (const YamlNode& item : node->items) pending.push_back(&item);
      }
    }
  }
  auto numbers = read_json_document(sequence(2 * stacked + 3), {});
  ASSERT_TRUE(numbers && *numbers);
  const std::vector<YamlNode>& items = (*numbers)->root.items;
  ASSERT_EQ(items.size(), 2 * stacked + 3);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 1000 != 999) {
      ASSERT_EQ(items[i].text, std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace kinst
