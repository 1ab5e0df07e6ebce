// Writes a toml++ document back as TOML text.  toml++'s own writer leaves
// some keys bare that need quotes (a key holding an apostrophe, a tab or a
// line feed), writes some strings as multi-line literals that read back
// different or not at all (a value that opens with a line feed, or holds both
// a line feed and three apostrophes), and puts arrays of tables after all
// other tables; a configuration file that the user's tools must read again
// cannot take that risk.
//
// The text gives the keys of every table in ascending byte order, plain
// values (inline tables and inline arrays among them) before the sections of
// subtables and arrays of tables.  Tables the document marks inline stay
// inline; comments and the former layout are not kept (the tree holds none).
//
// The text can be far larger than the one read: every header repeats the
// whole name of its table, and the tables a dotted key makes each get a
// header.  It is built only up to `max_bytes`: the writer stops at the first
// piece that would pass it and gives TextPastBound.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <toml++/toml.h>

#include "support/bounded_text.h"

namespace kinst {

std::expected<std::string, TextPastBound> write_toml(const toml::table& document, std::size_t max_bytes);

}  // namespace kinst
