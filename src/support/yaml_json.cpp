// The JSON reading of a YAML text: nlohmann's SAX parser building the YAML
// tree directly, never a JSON value first.
#include "support/yaml_json.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "support/json.h"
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
// from libfyaml's: every key and value a node.  A string is copied out of
// the parser, never moved: its buffer keeps its room for the next string,
// and the node's text gets one allocation of its own size.
class JsonTreeBuilder : public nlohmann::json_sax<Json> {
 public:
  JsonTreeBuilder(const YamlLimits& limits, const char* begin, const char* const& reached)
      : open_(limits), begin_(begin), reached_(reached) {}

  bool null() override { return add(YamlNode::plain("null")); }
  bool boolean(bool value) override { return add(YamlNode::plain(value ? "true" : "false")); }
  bool number_integer(number_integer_t) override { return add(YamlNode::plain(number_text())); }
  bool number_unsigned(number_unsigned_t) override { return add(YamlNode::plain(number_text())); }
  bool number_float(number_float_t, const string_t&) override { return add(YamlNode::plain(number_text())); }
  bool string(string_t& value) override { return add(YamlNode::string(value)); }
  bool binary(binary_t&) override { return false; }  // no JSON text holds any
  bool start_object(std::size_t) override { return add(YamlNode::mapping()); }
  bool key(string_t& key) override { return add(YamlNode::string(key)); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    YamlNode sequence;
    sequence.kind = YamlNode::Kind::Sequence;
    return add(std::move(sequence));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Whether the text passed a limit (the reading stopped there).
  bool too_large() const { return too_large_; }
  YamlNode take_root() { return open_.take_root(); }

 private:
  bool add(YamlNode node) {
    too_large_ = !open_.add(std::move(node));
    return !too_large_;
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
  const char* begin_;
  const char* const& reached_;
  bool too_large_ = false;
};

}  // namespace

std::optional<std::expected<YamlDocument, YamlReadError>> read_json_document(std::string_view text,
                                                                            const YamlLimits& limits) {
  const std::size_t after_mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t start = past_space_and_comments(text, after_mark, true);
  // A root that is no collection is no configuration either: libfyaml
  // reads it as well as any.
  if (start == text.size() || (text[start] != '{' && text[start] != '[')) return std::nullopt;
  const char* const begin = text.data() + start;
  const char* reached = begin;
  JsonTreeBuilder builder(limits, begin, reached);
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
