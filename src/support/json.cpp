// JSON reading for everything that comes from outside: repeated keys kept,
// nesting bounded, and the reader messages the page sees.
#include "support/json.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kinst {
namespace {

// Builds an ordered_json like nlohmann's own DOM parser, except that nesting
// is bounded and that members are appended to the object's underlying vector
// instead of being looked up there (a lookup is a linear search, so an
// answer with many members would take quadratic time).  A repeated key is
// either kept as a second entry, so that a record reader can refuse it, or
// replaces the earlier value in its place, as the DOM parser does; the keys
// of each open object are then indexed while it is built.  The parser itself
// keeps its own stack; it is the trees built from deep text that later code
// would walk recursively.
class DuplicateKeepingBuilder : public nlohmann::json_sax<Json> {
 public:
  enum class TooDeep { Fail, Prune };
  enum class Repeated { Keep, LastWins };

  DuplicateKeepingBuilder(Json& root, std::size_t max_depth, TooDeep too_deep, Repeated repeated = Repeated::Keep)
      : root_(root), max_depth_(max_depth), too_deep_(too_deep), repeated_(repeated) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return skipping_ > 0 || put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return skipping_ > 0 || put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    if (skipping_ == 0) pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }
  const std::optional<std::vector<std::string>>& first_pruned() const { return first_pruned_; }

 private:
  bool put(Json v) {
    if (skipping_ == 0) put_slot(std::move(v));
    return true;
  }

  bool open(Json container) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (stack_.size() >= max_depth_) {
      if (too_deep_ == TooDeep::Fail) {
        error_ = kJsonTooDeepMessage;
        return false;
      }
      if (!first_pruned_) {
        std::vector<std::string> path(keys_.begin() + (keys_.empty() ? 0 : 1), keys_.end());
        if (!stack_.empty()) path.push_back(next_key());
        first_pruned_ = std::move(path);
      }
      put_slot(Json(nullptr));
      skipping_ = 1;
      return true;
    }
    std::string key = stack_.empty() ? std::string() : next_key();
    const bool object = container.is_object();
    stack_.push_back(put_slot(std::move(container)));
    keys_.push_back(std::move(key));
    if (repeated_ == Repeated::LastWins) indexes_.emplace_back(object ? std::make_unique<KeyIndex>() : nullptr);
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      stack_.pop_back();
      keys_.pop_back();
      if (repeated_ == Repeated::LastWins) indexes_.pop_back();
    }
    return true;
  }

  // The key the next value gets in the innermost open container.
  std::string next_key() const {
    const Json& parent = *stack_.back();
    return parent.is_array() ? std::to_string(parent.size()) : pending_key_;
  }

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
    Base& entries = static_cast<Base&>(members);
    if (repeated_ == Repeated::LastWins) {
      KeyIndex& index = *indexes_.back();
      const auto [slot, added] = index.try_emplace(pending_key_, entries.size());
      if (!added) {
        Json& earlier = entries[slot->second].second;
        earlier = std::move(v);
        return &earlier;
      }
    }
    entries.emplace_back(std::move(pending_key_), std::move(v));
    return &entries.back().second;
  }

  // Where each key of an open object stands among its members.
  using KeyIndex = std::unordered_map<std::string, std::size_t>;

  Json& root_;
  const std::size_t max_depth_;
  const TooDeep too_deep_;
  const Repeated repeated_;
  std::vector<Json*> stack_;
  std::vector<std::unique_ptr<KeyIndex>> indexes_;  // LastWins: one per open container, none for an array
  std::vector<std::string> keys_;  // the key of each open container in its parent
  std::string pending_key_;
  std::size_t skipping_ = 0;  // open containers inside a left-out value
  std::optional<std::vector<std::string>> first_pruned_;
  std::string error_;
};

std::expected<void, std::string> run_parse(std::string_view text, DuplicateKeepingBuilder& builder) {
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return {};
}

std::string quoted(const std::string& s) {
  // The reader quotes strings with escapes, as a debug print would.
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::expected<Json, std::string> parse_json_keeping_duplicates(std::string_view text) {
  Json root;
  DuplicateKeepingBuilder builder(root, kJsonDepthLimit, DuplicateKeepingBuilder::TooDeep::Fail);
  if (auto ok = run_parse(text, builder); !ok) return std::unexpected(std::move(ok.error()));
  return root;
}

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t max_depth) {
  Json root;
  DuplicateKeepingBuilder builder(root, max_depth, DuplicateKeepingBuilder::TooDeep::Fail,
                                  DuplicateKeepingBuilder::Repeated::LastWins);
  if (auto ok = run_parse(text, builder); !ok) return std::unexpected(std::move(ok.error()));
  return root;
}

std::expected<PrunedJson, std::string> parse_json_pruned(std::string_view text, std::size_t max_depth) {
  PrunedJson out;
  DuplicateKeepingBuilder builder(out.value, max_depth, DuplicateKeepingBuilder::TooDeep::Prune);
  if (auto ok = run_parse(text, builder); !ok) return std::unexpected(std::move(ok.error()));
  out.first_pruned = builder.first_pruned();
  return out;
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
  return "unit value";
}

std::string invalid_type_message(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_message(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::optional<std::string> read_json_record(
    const Json& value, std::span<const std::string_view> keys, std::string_view type_name,
    const std::function<std::optional<std::string>(std::size_t, const Json&)>& assign) {
  if (value.is_object()) {
    std::vector<bool> seen(keys.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (key != keys[i]) continue;
        if (seen[i]) return duplicate_field_message(key);
        seen[i] = true;
        if (auto err = assign(i, member)) return err;
        break;
      }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!seen[i]) return missing_field_message(keys[i]);
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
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
