// Our reader of JSON5 text: configuration files written by hand may carry
// comments, unquoted names, single quotes and trailing commas, and no packaged
// reader exists for the libraries we build on.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kinst {

// A value tree whose objects keep their members sorted by the byte-wise order
// of their names; written back, it lists them in that order.
using SortedJson = nlohmann::json;

// Objects and arrays nested deeper than this are refused, so hostile text can
// neither exhaust the stack here nor in the code that walks the tree later.
inline constexpr std::size_t kJson5MaxDepth = 256;

struct Json5Error {
  std::size_t offset = 0;  // byte offset into the text where reading stopped
  std::string message;     // English, for diagnostics only
};

// Reads a complete JSON5 text (JSON5 1.0).  A member name given twice keeps
// the later value.  Non-negative integers become unsigned numbers, negative
// ones signed, both exactly across the 64-bit range; other numbers (and
// integers beyond that range, and -0, which keeps its sign) become doubles,
// with Infinity and NaN as written.  Text that is not well-formed UTF-8, a lone surrogate escape and
// nesting past kJson5MaxDepth are failures.
std::expected<SortedJson, Json5Error> parse_json5(std::string_view text);

}  // namespace kinst
