// The JSON reading of a YAML text: nlohmann's SAX parser building the YAML
// tree directly, never a JSON value first.  A scan that builds nothing
// decides first whether the text is such JSON: a text that fails near its
// end (a trailing comma, which YAML's flow collections allow) goes to
// libfyaml without a tree built and dropped before.
#include "support/yaml_json.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/decimal_magnitude.h"
#include "support/json.h"
#include "support/text_encoding.h"
#include "support/yaml_open_collections.h"

namespace kinst {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Where the white space and YAML comments from `pos` on end.  A comment
// starts with "#" at the start of a line or after white space; `spaced`
// says whether the character before `pos` counts as such.
std::size_t past_space_and_comments(std::string_view text, std::size_t pos, bool spaced) {
  while (pos < text.size()) {
    if (is_json_space(text[pos])) {
      ++pos;
      spaced = true;
    } else if (text[pos] == '#' && spaced) {
      while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// Where the JSON value starts: past a byte order mark, white space and
// comments; nothing when no object or array stands there.  A root that is
// no collection is no configuration either: libfyaml reads it as well as
// any.
std::optional<std::size_t> json_start(std::string_view text) {
  const std::size_t after_mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t start = past_space_and_comments(text, after_mark, true);
  if (start == text.size() || (text[start] != '{' && text[start] != '[')) return std::nullopt;
  return start;
}

// The bytes that end a run of a string's plain content: the quote, the
// backslash and the control characters.
constexpr std::array<bool, 256> kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// Goes through the value from `start` as nlohmann's parser would, token by
// token, counting the nodes and the nesting where the tree builder does, and
// the items of each collection, which the builder then makes room for at
// once.
class JsonScanner {
 public:
  JsonScanner(std::string_view text, const YamlLimits& limits) : text_(text), limits_(limits) {}

  // The number of items of each collection, in the order they open: a
  // text's items are fewer than its bytes.
  const std::vector<std::uint32_t>& item_counts() const { return counts_; }

  JsonScan scan(std::size_t start) {
    pos_ = start;
    // What the next token may be.
    enum class Next { Value, ValueOrEnd, Key, KeyOrEnd, CommaOrEnd } next = Next::Value;
    while (true) {
      skip_space();
      if (pos_ == text_.size()) return JsonScan::NotJson;
      const char c = text_[pos_];
      const bool may_close = next == Next::ValueOrEnd || next == Next::KeyOrEnd || next == Next::CommaOrEnd;
      if (may_close && c == (open_.back().mapping ? '}' : ']')) {
        ++pos_;
        open_.pop_back();
        if (open_.empty()) break;
        next = Next::CommaOrEnd;
        continue;
      }
      switch (next) {
        case Next::ValueOrEnd:
        case Next::Value:
          if (c == '{' || c == '[') {
            ++pos_;
            if (!count_node() || open_.size() >= limits_.max_depth) return JsonScan::TooLarge;
            open_.push_back({counts_.size(), c == '{'});
            counts_.push_back(0);
            next = c == '{' ? Next::KeyOrEnd : Next::ValueOrEnd;
            continue;
          }
          if (!scalar()) return JsonScan::NotJson;
          if (!count_node()) return JsonScan::TooLarge;
          break;
        case Next::KeyOrEnd:
        case Next::Key:
          if (c != '"' || !string()) return JsonScan::NotJson;
          if (!count_node()) return JsonScan::TooLarge;
          skip_space();
          if (pos_ == text_.size() || text_[pos_] != ':') return JsonScan::NotJson;
          ++pos_;
          next = Next::Value;
          continue;
        case Next::CommaOrEnd:
          if (c != ',') return JsonScan::NotJson;
          ++pos_;
          next = open_.back().mapping ? Next::Key : Next::Value;
          continue;
      }
      // A scalar has ended, inside the root collection.
      next = Next::CommaOrEnd;
    }
    return past_space_and_comments(text_, pos_, false) == text_.size() ? JsonScan::Json : JsonScan::NotJson;
  }

 private:
  // A node: an item of the innermost open collection, or the root.
  bool count_node() {
    if (++nodes_ > limits_.max_nodes) return false;
    if (!open_.empty()) ++counts_[open_.back().count];
    return true;
  }

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }

  bool scalar() {
    const char c = text_[pos_];
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(pos_).starts_with(literal)) {
        pos_ += literal.size();
        return true;
      }
    }
    return false;
  }

  // From the opening quote past the closing one.
  bool string() {
    ++pos_;
    while (true) {
      const char* at = text_.data() + pos_;
      const char* const end = text_.data() + text_.size();
      while (at != end && !kStringStops[static_cast<unsigned char>(*at)]) ++at;
      pos_ = static_cast<std::size_t>(at - text_.data());
      if (at == end) return false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return false;  // a control character
      if (pos_ == text_.size()) return false;
      const char escaped = text_[pos_++];
      if (escaped == 'u') {
        const int unit = code_unit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        // A high surrogate stands only before a low one.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (!text_.substr(pos_).starts_with("\\u")) return false;
          pos_ += 2;
          const int low = code_unit();
          if (low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
  }

  // The four hex digits of a \u escape; -1 when they are not.
  int code_unit() {
    if (text_.size() - pos_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(text_[pos_++]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, not past 1e309: every
  // number is read as a double where it has no integer's range, and the
  // parser refuses one that is infinite.
  bool number() {
    if (text_[pos_] == '-') ++pos_;
    const auto digits = [this] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return text_.substr(from, pos_ - from);
    };
    const std::string_view whole = digits();
    if (whole.empty()) return false;
    if (whole.size() > 1 && whole.front() == '0') {
      // A leading zero ends the number: what follows it is the next token.
      pos_ -= whole.size() - 1;
      return true;
    }
    std::string_view fraction;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      fraction = digits();
      if (fraction.empty()) return false;
    }
    std::string_view exponent;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      const std::size_t from = pos_++;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits().empty()) return false;
      exponent = text_.substr(from, pos_ - from);
    }
    const std::optional<long long> magnitude = decimal_magnitude(whole, fraction, exponent);
    return !magnitude || *magnitude < 309;
  }

  struct Open {
    std::size_t count;  // where its item count stands
    bool mapping;
  };

  std::string_view text_;
  const YamlLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t nodes_ = 0;
  std::vector<Open> open_;
  std::vector<std::uint32_t> counts_;
};

// The text's characters for nlohmann's parser, which reads them one at a
// time and never goes back: each step leaves in `*reached` how far it has
// read, so that a number's text can be found where it was written.
class ReadingPosition {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReadingPosition(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  ReadingPosition& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  ReadingPosition operator++(int) {
    ReadingPosition before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ReadingPosition& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

// Builds the tree from the parser's events, as the YAML reading builds it
// from libfyaml's: every key and value a node, each collection's items
// made room for at once, by the scan's count.  A string is copied out of
// the parser, never moved: its buffer keeps its room for the next string,
// and the node's text gets one allocation of its own size.
class JsonTreeBuilder : public nlohmann::json_sax<Json> {
 public:
  JsonTreeBuilder(const YamlLimits& limits, const std::vector<std::uint32_t>& item_counts, const char* begin,
                  const char* const& reached)
      : open_(limits), item_counts_(item_counts), begin_(begin), reached_(reached) {}

  bool null() override { return add(YamlNode::plain("null")); }
  bool boolean(bool value) override { return add(YamlNode::plain(value ? "true" : "false")); }
  bool number_integer(number_integer_t) override { return add(YamlNode::plain(number_text())); }
  bool number_unsigned(number_unsigned_t) override { return add(YamlNode::plain(number_text())); }
  bool number_float(number_float_t, const string_t&) override { return add(YamlNode::plain(number_text())); }
  bool string(string_t& value) override { return add(YamlNode::string(value)); }
  bool binary(binary_t&) override { return false; }  // no JSON text holds any
  bool start_object(std::size_t) override { return add(YamlNode::mapping(), next_item_count()); }
  bool key(string_t& key) override { return add(YamlNode::string(key)); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    YamlNode sequence;
    sequence.kind = YamlNode::Kind::Sequence;
    return add(std::move(sequence), next_item_count());
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Whether the text passed a limit (the reading stopped there).
  bool too_large() const { return too_large_; }
  YamlNode take_root() { return open_.take_root(); }

 private:
  bool add(YamlNode&& node, std::optional<std::size_t> items = std::nullopt) {
    too_large_ = !open_.add(std::move(node), items);
    return !too_large_;
  }

  std::optional<std::size_t> next_item_count() {
    if (next_count_ == item_counts_.size()) return std::nullopt;
    return item_counts_[next_count_++];
  }

  bool close() {
    open_.close();
    return true;
  }

  // The number just read, as written ("-0" and "1.50" stay so): the parser
  // has read one character past it, unless the text ended with it.  A
  // number stands after a bracket, a comma, a colon or white space.
  std::string number_text() const {
    const char* end = reached_;
    if (end > begin_ && !is_number_char(end[-1])) --end;
    const char* start = end;
    while (start > begin_ && is_number_char(start[-1])) --start;
    return std::string(start, end);
  }

  OpenCollections open_;
  const std::vector<std::uint32_t>& item_counts_;
  std::size_t next_count_ = 0;
  const char* begin_;
  const char* const& reached_;
  bool too_large_ = false;
};

}  // namespace

JsonScan scan_json_document(std::string_view text, const YamlLimits& limits) {
  const std::optional<std::size_t> start = json_start(text);
  return start ? JsonScanner(text, limits).scan(*start) : JsonScan::NotJson;
}

std::optional<std::expected<YamlDocument, YamlReadError>> read_json_document(std::string_view text,
                                                                            const YamlLimits& limits) {
  const std::optional<std::size_t> start = json_start(text);
  if (!start) return std::nullopt;
  JsonScanner scanner(text, limits);
  switch (scanner.scan(*start)) {
    case JsonScan::NotJson: return std::nullopt;
    case JsonScan::TooLarge: return std::unexpected(YamlReadError::TooLarge);
    case JsonScan::Json: break;
  }
  const char* const begin = text.data() + *start;
  const char* reached = begin;
  JsonTreeBuilder builder(limits, scanner.item_counts(), begin, reached);
  // Not strict: the parser stops after the value, and what follows it may
  // be YAML's comments, which JSON has not.
  const ReadingPosition first(begin, &reached);
  const ReadingPosition last(text.data() + text.size(), &reached);
  const bool read = Json::sax_parse(first, last, &builder, Json::input_format_t::json, false);
  if (builder.too_large()) return std::unexpected(YamlReadError::TooLarge);
  if (!read) return std::nullopt;
  const auto end = static_cast<std::size_t>(reached - text.data());
  if (past_space_and_comments(text, end, false) != text.size()) return std::nullopt;
  YamlDocument doc;
  doc.root = builder.take_root();
  return doc;
}

}  // namespace kinst
