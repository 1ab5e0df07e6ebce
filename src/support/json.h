// JSON values as they cross between the page and the native side.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kinst {

// Records keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// The deepest nesting accepted in JSON from outside, the outermost array or
// object counting as 1.  Far beyond any record this system reads, and shallow
// enough that code walking a tree recursively (a copy, a comparison, a
// writer) stays well inside a thread's stack.
inline constexpr std::size_t kJsonDepthLimit = 128;
inline constexpr std::string_view kJsonTooDeepMessage = "recursion limit exceeded";

// Parses a JSON text.  Unlike a plain parse, an object that names a key twice
// keeps both entries, so that a reader walking the entries can refuse a
// repeated field instead of silently taking the last one.  A text nested
// deeper than kJsonDepthLimit is refused with kJsonTooDeepMessage.
std::expected<Json, std::string> parse_json_keeping_duplicates(std::string_view text);

// Parses a JSON text as nlohmann's own parser reads it (a key named twice
// keeps its first place and its last value), in time linear in the text's
// size whatever the number of members.  Nesting deeper than `max_depth` is
// refused with kJsonTooDeepMessage; the tree is built and freed without
// recursion, so a caller that does not walk it recursively may take any
// depth.
std::expected<Json, std::string> parse_json(std::string_view text,
                                            std::size_t max_depth = std::numeric_limits<std::size_t>::max());

// The same reading, except that nesting deeper than `max_depth` does not end
// it: every array or object that would open past the limit is left out (null
// takes its place), so the rest of the text can still be read.  `max_depth`
// counts the outermost container as 1.
struct PrunedJson {
  Json value;
  // The keys (array positions in decimal) from the root down to the first
  // value left out; nothing when none was.
  std::optional<std::vector<std::string>> first_pruned;
};
std::expected<PrunedJson, std::string> parse_json_pruned(std::string_view text, std::size_t max_depth);

// Reader messages, worded like the page's JSON reader so that the page sees
// one style of rejection text whatever command it called.
std::string describe_unexpected(const Json& value);
std::string invalid_type_message(const Json& value, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);

// Reads a record from the page: an object whose listed keys are all required
// (unknown keys ignored, a repeated key refused), or an array of exactly its
// values in key order.  `assign` stores the value of key `i` or says why it
// cannot; the result is the first such message, or none when all was read.
std::optional<std::string> read_json_record(
    const Json& value, std::span<const std::string_view> keys, std::string_view type_name,
    const std::function<std::optional<std::string>(std::size_t, const Json&)>& assign);

}  // namespace kinst
