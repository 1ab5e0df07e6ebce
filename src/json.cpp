/*
 * Parses JSON text into a Json value through a SAX builder that keeps repeated object keys as
 * separate members, and builds the error texts used when such a value is read into a record.
 * read_json_record ties the two together: it matches an object's members, or an array's elements
 * by position, against a list of expected keys, hands each matched value to the caller's assign
 * callback, and returns the first error text, or nothing when every key was filled once.
 */
#include "json.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kinst {
namespace {

// Builds an ordered_json like nlohmann's own DOM parser, except that object
// members are appended to the underlying vector, so repeated keys survive.
class DuplicateKeepingBuilder : public nlohmann::json_sax<Json> {
 public:
  // The builder writes straight into `root`, so the referenced value must outlive it, and after a
  // failed parse it may hold a partial tree.
  explicit DuplicateKeepingBuilder(Json& root) : root_(root) {}

  // Every scalar goes through put, which places it as the root, appends it to an open array, or
  // adds it as a member under the last key seen.
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  // The number's source text is ignored; only the parsed double is stored.
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  // The container is placed first and then pushed, so the values that follow land inside it; the
  // size hint is not used.
  bool start_object(std::size_t) override {
    Json* slot = put_slot(Json::object());
    stack_.push_back(slot);
    return true;
  }
  // The key waits here until the next value or container consumes it in put_slot.
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  // Pops without checks: the parser's balanced start and end calls keep the stack consistent.
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* slot = put_slot(Json::array());
    stack_.push_back(slot);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Returning false makes sax_parse stop and return false; the recorded text becomes the caller's
  // error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool put(Json v) {
    put_slot(std::move(v));
    return true;
  }

  // For `{"a":1,"a":2}`: start_object puts an empty object at the root and pushes &root_; key "a",
  // then 1 is appended as ("a",1); key "a" again, then 2 is appended as a second ("a",2), so the
  // object keeps both members.
  Json* put_slot(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // ordered_map is a vector of pairs; appending through the vector keeps a
    // repeated key as a second entry.  Pointers to earlier members stay valid
    // because only the innermost open container is ever appended to.
    auto& members = parent.get_ref<Json::object_t&>();
    using Base = std::vector<std::pair<const std::string, Json>>;
    static_cast<Base&>(members).emplace_back(std::move(pending_key_), std::move(v));
    // The returned pointer lets start_object and start_array push a nested container as the new
    // innermost one.
    return &static_cast<Base&>(members).back().second;
  }

  Json& root_;
  // Open containers, innermost last; when empty, the next value becomes the root.
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

// With ensure_ascii off and the replace handler, invalid UTF-8 is replaced instead of throwing;
// a"b is written as "a\"b".
std::string quoted(const std::string& s) {
  // The reader quotes strings with escapes, as a debug print would.
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// An exception thrown during the parse is turned into its text; a failure the builder did not
// record is reported as "invalid JSON".
std::expected<Json, std::string> parse_json_keeping_duplicates(std::string_view text) {
  Json root;
  DuplicateKeepingBuilder builder(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      double d = value.get<double>();
      std::string text = Json(d).dump();
      // Whole numbers keep a decimal point so they read as floating point.
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  // The discarded type leaves the switch and is named "unit value".
  return "unit value";
}

// E.g. a value of true with expected "a string" gives "invalid type: boolean `true`, expected a
// string".
std::string invalid_type_message(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_message(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// Keys the list does not name are skipped in an object; any value that is neither object nor array
// gives an invalid type error naming `type_name`.
std::optional<std::string> read_json_record(
    const Json& value, std::span<const std::string_view> keys, std::string_view type_name,
    const std::function<std::optional<std::string>(std::size_t, const Json&)>& assign) {
  if (value.is_object()) {
    std::vector<bool> seen(keys.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (key != keys[i]) continue;
        // Repeated keys reach this check only when the value kept them, as
        // parse_json_keeping_duplicates does.
        if (seen[i]) return duplicate_field_message(key);
        seen[i] = true;
        // The first error from assign ends the walk; values already assigned stay assigned.
        if (auto err = assign(i, member)) return err;
        break;
      }
    }
    // Missing keys are checked only after all members, so a duplicate or an assign error is
    // reported before a missing field.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!seen[i]) return missing_field_message(keys[i]);
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    // Elements are assigned before the length is judged: with keys {"a","b"}, [1] runs assign(0,
    // 1) and then gives "invalid length 1, expected T with 2 elements"; [1,2,3] assigns two and
    // gives "invalid length 3, expected fewer elements in array".
    for (std::size_t i = 0; i < n && i < keys.size(); ++i) {
      if (auto err = assign(i, value[i])) return err;
    }
    const std::string expected = std::string(type_name) + " with " + std::to_string(keys.size()) + " elements";
    if (n < keys.size()) return invalid_length_message(n, expected);
    if (n > keys.size()) return invalid_length_message(n, "fewer elements in array");
    return std::nullopt;
  }
  return invalid_type_message(value, type_name);
}

}  // namespace kinst
