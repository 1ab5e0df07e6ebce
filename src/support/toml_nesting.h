// How deep and how large the tree of a TOML text would be, found by a
// scanner before any parser sees it.  toml++ recurses once for every level of
// a dotted key or table header, so a key of some ten thousand parts overflows
// the stack (12,000 do under Windows' 2 MB); its own bound covers only arrays
// and inline tables.  And it spends some 70 bytes on a value in an array and
// up to 230 on a table under a key, so 4 MiB of short dotted keys ("k.a.a.a
// = 1" lines) would cost it 450 MB and seconds before anything refused them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kinst {

// Deeper than any configuration file nests, and far from the stack's end.
inline constexpr std::size_t kTomlMaxDepth = 256;
// More than twice what a hand-kept file holds even at the read bound (an
// ordinary config.toml grown to 4 MiB has some 200,000), and at most about
// 120 MB of toml++'s tree whatever the nodes are.
inline constexpr std::size_t kTomlMaxNodes = std::size_t{1} << 19;

struct TomlBounds {
  std::size_t max_depth = kTomlMaxDepth;
  std::size_t max_nodes = kTomlMaxNodes;
};

// Whether no value of the text lies more than `max_depth` levels below the
// root, and the parser would build no more than `max_nodes` nodes.
//
// Levels: every part of a table header or a dotted key is a level, and so is
// every array and inline table, counted from the table the key stands in.
// An element of an array of tables is a level too, for its own header and
// for every header below it ("[[a]]" then "[[a.b]]" puts b's element four
// levels down), as the parser builds the document.
//
// Nodes, as the parser counts them below the root: every value (an array or
// an inline table is one, and so is each value in it), every table a header
// or a dotted key names for the first time, every array of tables and each
// of its elements.  A table named again ("[a.b]" after "[a.b.c]", "a.x = 1"
// after "a.y = 1", 'a' after "a") is no new node.
//
// Strings and comments are skipped.  The text need not be valid TOML: what
// the scanner does not follow it passes over to the next line, and the
// parser refuses it later.
bool toml_within_bounds(std::string_view text, TomlBounds bounds = {});

}  // namespace kinst
