// The plain JSON our configuration files are written back in: members in
// name order, two blanks of indentation, nothing that a JSON reader or a
// person comparing two versions of the file would trip over.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "support/json5.h"

namespace kinst {

enum class JsonWriteError {
  NoJsonForm,  // NaN, an infinity or a string that is not UTF-8
  TooLarge,    // the text would pass the writer's bound
};

// Two blanks per level, each member and element on its own line, ": "
// between name and value, {} and [] for empty containers, LF line ends and
// no line feed at the end.  Strings get only the escapes JSON requires (the
// quotation mark, the reverse solidus and control characters); everything
// else, non-ASCII text included, is written as it is.  Integers are written
// exactly, doubles in the shortest form that reads back as the same value.
// Fails for NaN or an infinity, which JSON cannot hold, and for a string that
// is not well-formed UTF-8.
//
// The indentation makes the text far larger than a compact one (short
// elements 250 levels down take some 250 times their size): it is built only
// up to `max_bytes`, and the writing stops at the first piece past it.
std::expected<std::string, JsonWriteError> write_pretty_json(const SortedJson& value, std::size_t max_bytes);

}  // namespace kinst
