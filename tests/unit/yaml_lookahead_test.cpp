// The look-ahead scanner: the nesting it counts (flow and block collections,
// never a bracket inside a scalar, a tag or a comment, and again after each
// of them ends), and the tokens it finds libfyaml holding while a possible
// key waits, against texts where libfyaml holds only a few.
#include <gtest/gtest.h>

#include <string>

#include "support/yaml_lookahead.h"

namespace kinst {
namespace {

constexpr std::size_t kUnbounded = std::size_t{1} << 40;

bool nesting_within(std::string_view text, std::size_t depth) {
  return yaml_lookahead(text, {.max_depth = depth, .max_held_tokens = kUnbounded, .max_directives = kUnbounded}) ==
         YamlLookahead::Within;
}

bool holding_within(std::string_view text, std::size_t tokens) {
  return yaml_lookahead(text, {.max_depth = kUnbounded, .max_held_tokens = tokens, .max_directives = kUnbounded}) ==
         YamlLookahead::Within;
}

YamlLookahead with_directives(std::string_view text, std::size_t directives) {
  return yaml_lookahead(text, {.max_depth = kUnbounded, .max_held_tokens = kUnbounded, .max_directives = directives});
}

std::string times(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(YamlLookahead, CountsNestingOutsideScalarsAndComments) {
  // Every case against a bound of three collections.
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"[[[1]]]", true},
      {"[[[[1]]]]", false},
      {"a: [[1]]", true},  // the mapping is a level
      {"a: [[[1]]]", false},
      {"a: {b: [c]}", true},
      {"a: {b: [{c: 1}]}", false},
      {"a: [x, [y], {z: 1}, []]", true},
      {"a: [\n  [\n   [1]]]", false},
      {"a:\n  b:\n    c: 1", true},
      {"a:\n  b:\n    c:\n      d: 1", false},
      {"- - - x", true},
      {"- - - - x", false},
      // Brackets that are text.
      {"a: \"[[[[\"", true},
      {"a: '[[[['", true},
      {"a: \"x\\\"[[[[\"", true},
      {"a: 'it''s [[[['", true},
      {"a: \"x\n  [[[[ y\"", true},
      {"a: 1 # [[[[", true},
      {"# [[[[\na: 1", true},
      {"a: [1, # [[[[\n  2]", true},
      {"a: |\n  [[[[\n", true},
      {"a: >-\n  [[[[\n  {{{{\n", true},
      {"a: |2\n   [[[[\n", true},
      {"- |\n  [[[[", true},
      {"a: |\n  x\n\n    [[[[\n", true},
      {"m:\n  k: |\n  [[[[\n", true},  // libfyaml reads the line into the scalar
      {"--- |\n[[[[\n", true},         // after a document marker, unindented
      {"a: a[1]", true},
      {"x: a[", true},
      {"x: a [[[[", true},
      {"- a[[[[", true},
      {"a[[[[: 1", true},
      {"x: a{{{{", true},
      {"x: a\n  [[[[", true},  // the plain scalar goes on
      {"- a\n  [[[[", true},
      {"a\n[[[[", true},  // at the root it goes on unindented
      {"x: !t[[[[ 1", true},
      // Where each ends, counting starts again.
      {"a: |\n  x\nb: [[[[1]]]]", false},
      {"x: |\n [[[[\n\n  [[[[\ny: [[[[1]]]]", false},
      {"a: \"x\n  y\"\nb: [[[[1]]]]", false},
      {"a: \"x\\\\\"\nb: [[[[1]]]]", false},
      {"a: 'x''y'\nb: [[[[1]]]]", false},
      {"# \"\nb: [[[[1]]]]", false},
      {"a: x #c\nb: [[[[1]]]]", false},
      {"a#b: [[[[1]]]]", false},
      {"k: [a, \"]\", ']', b]\nl: [[[[1]]]]", false},
      {"x: a\n[[[[1]]]]", false},         // not indented: no part of the scalar
      {"- k: a\n  [[[[1]]]]: v", false},  // at the key's indentation: a key
      {"\xEF\xBB\xBF[[[[1]]]]", false},
      {"a: 1\r\nb: [[[[1]]]]\r\n", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_within(c.text, 3), c.within) << c.text;
}

TEST(YamlLookahead, CountsTheTokensHeldWhileAKeyWaits) {
  // Every case against a bound of sixteen tokens.
  struct Case {
    const char* name;
    std::string text;
    bool within;
  } cases[] = {
      // A possible key that the line or a collection keeps open.
      {"anchors_on_a_root_line", times("&a ", 40), false},
      {"tags_on_a_root_line", times("!a ", 40), false},
      {"anchors_after_a_dash", "- " + times("&a ", 40), false},
      {"aliases_on_a_root_line", times("*a ", 40), false},
      {"empty_flows_on_a_root_line", times("[] ", 40), false},
      {"a_quoted_scalar_a_line", times("\"a\"\n", 40), false},  // each a new key before the last settles
      {"flow_line_after_a_dash", "- [" + times("1, ", 40) + "1]", false},
      {"flow_line_at_the_root", "[" + times("1, ", 40) + "1]", false},
      {"flow_line_inside_a_flow", "x: [[" + times("1, ", 40) + "1]]", false},
      {"anchored_flow_over_lines", "- &a [\n" + times("  1,\n", 40) + "  1]\n", false},
      {"anchored_flow_inside_a_flow", "x: [&a [\n" + times("  1,\n", 40) + "  1]]\n", false},
      // After "key: " nothing is a possible key; a key settles with its line.
      {"flow_line_after_a_key", "x: [" + times("1, ", 400) + "1]", true},
      {"anchored_flow_line_after_a_key", "x: &a [" + times("1, ", 400) + "1]", true},
      {"flow_over_lines_after_a_dash", "- [\n" + times("  1, 1, 1,\n", 200) + "  1]\n", true},
      {"inner_flow_over_lines", "x: [[\n" + times("  1,\n", 400) + "  1]]\n", true},
      {"keys", times("k: v\n", 400), true},
      {"entries", times("- 1\n", 400), true},
      {"flow_entries", times("- [1, 2]\n", 400), true},
      {"anchored_entries", times("- &a x\n", 400), true},
      {"explicit_keys", times("? a\n: b\n", 400), true},
      {"long_plain_scalar", "x: " + times("word ", 4000), true},
      {"long_quoted_scalar_after_a_dash", "- \"" + times("x ", 4000) + "\"", true},
      {"block_scalar_of_brackets", "x: |\n" + times("  [a, b] {c}\n", 400), true},
  };
  for (const auto& c : cases) EXPECT_EQ(holding_within(c.text, 16), c.within) << c.name;
}

TEST(YamlLookahead, CountsDirectives) {
  // Every case against a bound of two directives.
  struct Case {
    const char* name;
    std::string text;
    YamlLookahead verdict;
  } cases[] = {
      {"two_tags", "%TAG !a! !\n%TAG !b! tag:x,2000:\n---\na: !a!x 1\n", YamlLookahead::Within},
      {"three_tags", "%TAG !a! !\n%TAG !b! !\n%TAG !c! !\n---\na: 1\n", YamlLookahead::PastLimits},
      {"version_and_tags", "%YAML 1.2\n%TAG !a! !\n%TAG !b! !\n---\na: 1\n", YamlLookahead::PastLimits},
      {"reserved_directives", "%FOO\n%BAR baz\n%QUX # c\n---\na: 1\n", YamlLookahead::PastLimits},
      {"each_document_counts", "%TAG !a! !\n---\na: 1\n...\n%TAG !b! !\n%TAG !c! !\n---\nb: 1\n",
       YamlLookahead::PastLimits},
      // Out of place before the bound is reached.
      {"inside_a_document", "%TAG !a! !\n---\na: 1\n%TAG !b! !\n%TAG !c! !\n", YamlLookahead::Invalid},
      // A "%" that starts no directive.
      {"percent_in_scalars",
       "a: \"x\n%TAG !a! !\n%TAG !b! !\n%c\"\nb: |\n  %TAG !a! !\n  %TAG !b! !\nc: '\n%1\n%2\n%3'\n",
       YamlLookahead::Within},
      {"percent_not_at_the_line_start", "a: 50%\n %TAG !a! !\n  %x\nb: [\n %1, %2, %3]\n", YamlLookahead::Within},
  };
  for (const auto& c : cases) EXPECT_EQ(with_directives(c.text, 2), c.verdict) << c.name;
}

TEST(YamlLookahead, LongTextsInOnePass) {
  const std::size_t size = 4u << 20;
  const YamlLookaheadLimits limits{.max_depth = 100, .max_held_tokens = 1u << 16, .max_directives = 64};
  EXPECT_EQ(yaml_lookahead("x: " + std::string(size, '['), limits), YamlLookahead::PastLimits);
  EXPECT_EQ(yaml_lookahead(times("&a ", static_cast<int>(size / 3)), limits), YamlLookahead::PastLimits);
  EXPECT_EQ(yaml_lookahead("- [" + times("1,", static_cast<int>(size / 2)) + "1]", limits), YamlLookahead::PastLimits);
  EXPECT_EQ(yaml_lookahead(times("k: [a, \"b\"] # c\n", static_cast<int>(size / 17)), limits), YamlLookahead::Within);
}

}  // namespace
}  // namespace kinst
