// The TOML nesting scanner: what it counts as a level, what it passes over
// (strings, comments, numbers and dates), and that it keeps counting after
// a line it cannot follow.
#include <gtest/gtest.h>

#include <string>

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
  for (const auto& c : cases) EXPECT_EQ(toml_nesting_within(c.text, 3), c.within) << c.text;
}

TEST(TomlNesting, ANewElementOfAnArrayOfTablesStartsEmpty) {
  // The second element of a holds no array b: a, its element, b and c.
  EXPECT_TRUE(toml_nesting_within("[[a]]\n[[a.b]]\n[[a]]\n[a.b.c]", 4));
  EXPECT_FALSE(toml_nesting_within("[[a]]\n[[a.b]]\n[a.b.c]", 4));
}

TEST(TomlNesting, LongTextsInOnePass) {
  std::string deep = "k";
  for (int i = 0; i < 200000; ++i) deep += ".k";
  EXPECT_FALSE(toml_nesting_within(deep + " = 1"));
  EXPECT_FALSE(toml_nesting_within("a = " + std::string(100000, '[') + std::string(100000, ']')));
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "[t" + std::to_string(i) + ".a.b]\nx.y = [1, {z = 2}]\n";
  EXPECT_TRUE(toml_nesting_within(wide));
}

}  // namespace
}  // namespace kinst
