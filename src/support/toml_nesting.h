// How deep a TOML text nests, found by a scanner before any parser sees it.
// toml++ recurses once for every level of a dotted key or table header, so a
// key of some ten thousand parts overflows the stack (12,000 do under
// Windows' 2 MB); its own bound covers only arrays and inline tables.
#pragma once

#include <cstddef>
#include <string_view>

namespace kinst {

// Deeper than any configuration file nests, and far from the stack's end.
inline constexpr std::size_t kTomlMaxDepth = 256;

// Whether no value of the text lies more than `max_depth` levels below the
// root.  Every part of a table header or a dotted key is a level, and so is
// every array and inline table, counted from the table the key stands in.
// An element of an array of tables is a level too, for its own header and
// for every header below it ("[[a]]" then "[[a.b]]" puts b's element four
// levels down), as the parser builds the document.
// Strings and comments are skipped.  The text need not be valid TOML: what
// the scanner does not follow it passes over to the next line, and the
// parser refuses it later.
bool toml_nesting_within(std::string_view text, std::size_t max_depth = kTomlMaxDepth);

}  // namespace kinst
