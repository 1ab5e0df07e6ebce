// The TOML nesting scanner: what it counts as a level, what it passes over
// (strings, comments, numbers and dates), that it keeps counting after a
// line it cannot follow, and that it counts the nodes toml++ builds.
#include <gtest/gtest.h>

#include <string>

#include <toml++/toml.h>

#include "support/toml_nesting.h"

namespace kinst {
namespace {

TEST(TomlNesting, CountsHeadersKeysArraysAndInlineTables) {
  // Every case against a bound of three levels.
  struct Case {
    const char* text;
    bool within;
  } cases[] = {
      {"a.b.c = 1", true},
      {"a.b.c.d = 1", false},
      {"a . b . c . d = 1", false},
      {"[a.b]\nc = 1", true},
      {"[a.b]\nc.d = 1", false},
      {"[a.b.c.d]", false},
      {"[ a . b ]\n[x]\nc.d = 1", true},  // a header starts over from the root
      {"[[a]]\nc = 1", true},
      {"[[a.b]]\nc = 1", false},            // the array's element is a level
      // An element of an array of tables is a level for every header below
      // it, whichever way its name is written.
      {"[[a]]\n[[a.b]]", false},
      {"[[a]]\n[a.b]", true},
      {"[[a]]\n[a.b]\nc = 1", false},
      {"[[a]]\n['a'.b]\nc = 1", false},
      {"[[a]]\n[\"\\u0061\".b]\nc = 1", false},
      {"[[\"a.b\"]]\n[a.b]\nc = 1", true},  // a key with a dot is no path
      {"[[x]]\n[a.b]\nc = 1", true},
      {"a = [[1]]", true},
      {"a = [[[1]]]", false},
      {"a = [[], [[]]]", true},
      {"a = {b = {c = 1}}", true},
      {"a = {b = {c = {}}}", true},
      {"a = {b.c = {d = 1}}", false},
      {"a = [{b = 1}, {c = [1]}]", false},
      {"a = [\n  1, # [x.y.z.w]\n  [2],\n]\nb.c = 1", true},
      {"a = [\n  1,\n  [2],\n]\nb.c.d.e = 1", false},
      // Strings, comments and values are no keys.
      {"a = \"x.y.z.w\"\n'p.q.r.s' = 1\n\"u.v\".'w.x'.y = 1", true},
      {"a = \"\"\"\n[x.y.z.w]\n\"\"\"\nb = '''\nx.y.z.w = 1\n'''", true},
      {"# [x.y.z.w]\na = 1 # x.y.z.w = 1", true},
      {"a = 1.5e3\nb = 1979-05-27 07:32:00.999Z\nc = [1979-05-27 07:32:00, 1.5, inf]\nd = 0x1_F", true},
      // Where strings end: the key after each one is still counted.
      {"a = \"\"\"x\\\"\"\"y\"\"\"\nb.c.d.e = 1", false},
      {"a = \"\"\"x\"\"\"\"\"\nb.c.d.e = 1", false},
      {"a = 'x\\'\nb.c.d.e = 1", false},
      {"a = \"\"\nb.c.d.e = 1", false},
      // Lines it cannot follow are passed over, not the rest of the text.
      {"a = = 1\nb.c.d.e = 1", false},
      {"a = \"open\nb.c.d.e = 1", false},
      {"a = {b = 1\nc.d.e.f = 1", false},
      {"\xEF\xBB\xBF" "a.b.c.d = 1", false},
      {"a.b.c = 1\r\n[d.e.f]\r\n", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_within_bounds(c.text, {.max_depth = 3}), c.within) << c.text;
}

TEST(TomlNesting, ANewElementOfAnArrayOfTablesStartsEmpty) {
  // The second element of a holds no array b: a, its element, b and c.
  EXPECT_TRUE(toml_within_bounds("[[a]]\n[[a.b]]\n[[a]]\n[a.b.c]", {.max_depth = 4}));
  EXPECT_FALSE(toml_within_bounds("[[a]]\n[[a.b]]\n[a.b.c]", {.max_depth = 4}));
}

TEST(TomlNesting, LongTextsInOnePass) {
  std::string deep = "k";
  for (int i = 0; i < 200000; ++i) deep += ".k";
  EXPECT_FALSE(toml_within_bounds(deep + " = 1"));
  EXPECT_FALSE(toml_within_bounds("a = " + std::string(100000, '[') + std::string(100000, ']')));
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "[t" + std::to_string(i) + ".a.b]\nx.y = [1, {z = 2}]\n";
  EXPECT_TRUE(toml_within_bounds(wide));
}

// The nodes toml++ builds below the node given: tables, arrays, values.
std::size_t nodes_below(const toml::node& node) {
  std::size_t count = 0;
  if (const toml::table* table = node.as_table()) {
    for (auto&& [key, value] : *table) count += 1 + nodes_below(value);
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& value : *array) count += 1 + nodes_below(value);
  }
  return count;
}

// Each text is valid TOML: the scanner passes it with a bound of exactly the
// nodes the parser builds (nothing counted twice) and refuses it with one
// fewer (nothing missed).
TEST(TomlNesting, CountsTheNodesTheParserBuilds) {
  const char* texts[] = {
      "a = 1\nb = 'x'\nc = 1979-05-27 07:32:00Z\nd = 07:32:00\ne = -inf\nf = true\ng = 0x1_F",
      "a = [1, [2, 3], [], [[]]]\nb = [\n  1, # [x.y] = {z = 1}\n  2,\n]",
      "a = [{}, {b = 1}, {c = [1, {d = 2}]}]",
      // Tables named again are the same nodes, however the name is written.
      "a.b = 1\na.c = 2\na.d.e = 3\na.d.f = 4",
      "a.b = 1\n'a'.c = 2\n\"a\".d = 3\n\"\\u0061\".e = 4\n\"a\" . \"\\U00000061\" = 5",
      "[a.b.c]\nx = 1\n[a.b]\ny = 2\n[a]\nz = 3",
      "[a]\nb.c = 1\n[a.b.d]\ne = 2",
      "x.y = 1\n[a]\nx.y = 2\n[b]\nx.y = 3",
      "[ a . b ]\n  c . d = 1\n[\"a\".'b'.e]",
      // Arrays of tables: every element is new, and so is what lies in it.
      "[[a]]\nx = 1\n[[a]]\nx = 2\n[a.b]\ny = 1\n[[a.c]]\n[[a]]\n[a.b]",
      "[[a]]\n[[a.b]]\nx = 1\n[[a.b]]\n[[a]]\n[[a.b]]\n[a.b.c]",
      "[[a]]\nb.c = 1\n[[a]]\nb.c = 2\n[[x.y]]\n[[x.y]]",
      // Inline tables: their dotted keys share tables within them only.
      "x = {a.b = 1, a.c = 2, d = {e.f = 3}}\ny = {a.b = 1}",
      "a = { b = [\n1,\n2\n] }",
      // Brackets, dots and keys inside strings and comments are none.
      R"(a = "[b.c] = {d}")" "\n" R"(b = '''
[x.y]
z = 1
''')" "\n" R"(c = """\""""")" "\n# [p.q]\nd = 'e.f' # g.h = 1",
      "a = [\"\"\"x\ny\"\"\", '''p\nq''', \"]\"]",
      "'' = 1\n\"x\" .'' = 2",
      "a.b = 1\r\n[c]\r\nd = [1,\r\n2]\r\n",
      "\xEF\xBB\xBF[t]\nu = 1",
      "# nothing but a comment",
  };
  for (const char* text : texts) {
    toml::table document;
    try {
      document = toml::parse(text);
    } catch (const toml::parse_error& e) {
      ADD_FAILURE() << text << ": " << e.description();
      continue;
    }
    const std::size_t nodes = nodes_below(document);
    EXPECT_TRUE(toml_within_bounds(text, {.max_nodes = nodes})) << text << " (" << nodes << " nodes)";
    if (nodes > 0) {
      EXPECT_FALSE(toml_within_bounds(text, {.max_nodes = nodes - 1})) << text << " (" << nodes << " nodes)";
    }
  }
}

}  // namespace
}  // namespace kinst
