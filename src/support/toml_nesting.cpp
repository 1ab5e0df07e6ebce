// The nesting scanner: TOML's statements, keys, strings and containers
// followed far enough to count levels and nodes, without recursion (arrays
// nest in arrays) and in one pass.  Once past a bound it stops, so its own
// table of names never holds more than the node bound.
#include "support/toml_nesting.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/text_encoding.h"
#include "support/utf8_lossy.h"

namespace kinst {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name a quoted key stands for, so that "a", 'a' and "\u0061" are one
// key as the parser sees them.  An escape the parser would refuse is kept as
// written: such a text is refused later anyway.
std::string basic_string_text(std::string_view inner) {
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char e = inner[i + 1];
    const std::size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : e == 'x' ? 2 : 0;
    if (digits > 0) {
      char32_t code_point = 0;
      bool valid = i + 2 + digits <= inner.size();
      for (std::size_t d = 0; valid && d < digits; ++d) {
        const int v = hex_digit_value(inner[i + 2 + d]);
        valid = v >= 0;
        code_point = code_point * 16 + static_cast<char32_t>(v);
      }
      if (valid && code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF)) {
        append_utf8(out, code_point);
        i += 1 + digits;
        continue;
      }
    }
    char simple = 0;
    switch (e) {
      case 'b': simple = '\b'; break;
      case 't': simple = '\t'; break;
      case 'n': simple = '\n'; break;
      case 'f': simple = '\f'; break;
      case 'r': simple = '\r'; break;
      case 'e': simple = '\x1B'; break;
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      default: break;
    }
    if (simple != 0) {
      out += simple;
      ++i;
    } else {
      out += inner[i];
    }
  }
  return out;
}

// The tables headers and dotted keys name, each found again by the table it
// stands in and its name, so that a name met again is no new node.  An
// array of tables leads on to its last element: a new element starts empty,
// so "[[a]]" then "[[a.b]]" builds a, an element, b and an element of b, and
// the next "[[a]]" a new element without b.  The tables of an inline table,
// which no header or later key can reach, lie below a table of its own.
class Tables {
 public:
  using Id = std::size_t;
  static constexpr Id kRoot = 0;

  struct Table {
    Id id = kRoot;
    Id element = kRoot;  // an array of tables: its last element
    bool array = false;
  };

  // The table `name` inside `parent`; `created` tells whether it is new.
  Table& child(Id parent, std::string_view name, bool& created) {
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key += name;
    auto [it, inserted] = tables_.try_emplace(std::move(key));
    if (inserted) it->second.id = fresh();
    created = inserted;
    return it->second;
  }

  // A table no name leads to from outside: an element, an inline table.
  Id fresh() { return next_++; }

 private:
  std::unordered_map<std::string, Table> tables_;
  Id next_ = kRoot + 1;
};

class NestingScanner {
 public:
  NestingScanner(std::string_view text, TomlBounds bounds) : text_(text), bounds_(bounds) {}

  bool within() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark
    while (!beyond_ && pos_ < text_.size()) {
      if (!step()) resync();
    }
    return !beyond_;
  }

 private:
  enum class Expect : std::uint8_t { Statement, Value, InlineKey, AfterValue };
  enum class Container : std::uint8_t { Array, InlineTable };
  struct Open {
    Container kind;
    std::size_t depth;  // the container's own level
    Tables::Id table;   // an inline table's own
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  // A value at `depth`: past the bound the scan ends.
  bool reach(std::size_t depth) {
    if (depth > bounds_.max_depth) beyond_ = true;
    return !beyond_;
  }

  // One more node of the tree; past the bound the scan ends.
  bool add_node() {
    if (++nodes_ > bounds_.max_nodes) beyond_ = true;
    return !beyond_;
  }

  // The table `name` in `parent` (for an array of tables, the array), a
  // new node when first named.
  Tables::Table* table_in(Tables::Id parent, std::string_view name) {
    bool created = false;
    Tables::Table& table = tables_.child(parent, name, created);
    return !created || add_node() ? &table : nullptr;
  }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }

  void skip_comment() {
    if (peek() != '#') return;
    while (!at_end() && peek() != '\n') ++pos_;
  }

  bool in_array() const { return !open_.empty() && open_.back().kind == Container::Array; }

  // Blanks, comments and line breaks: between statements, and anywhere in
  // an array (an inline table stays on one line).
  void skip_space_and_lines() {
    while (!at_end()) {
      skip_blanks();
      skip_comment();
      if (peek() == '\n' || peek() == '\r') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // Whatever could not be followed: on to the next line, at the top level.
  void resync() {
    while (!at_end() && peek() != '\n') ++pos_;
    open_.clear();
    expect_ = Expect::Statement;
  }

  // Skips a string of either kind, one line or several; false when none
  // starts here or a one-line string is not closed on its line.
  bool skip_string() {
    const char quote = peek();
    if (quote != '"' && quote != '\'') return false;
    const bool escapes = quote == '"';
    if (peek(1) == quote && peek(2) == quote) {
      pos_ += 3;
      while (!at_end()) {
        if (escapes && peek() == '\\') {
          pos_ += 2;
        } else if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          pos_ += 3;
          // Up to two quotes more belong to the content.
          for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++pos_;
          return true;
        } else {
          ++pos_;
        }
      }
      return true;
    }
    ++pos_;
    while (!at_end() && peek() != '\n') {
      if (escapes && peek() == '\\') {
        pos_ += 2;
        continue;
      }
      if (peek() == quote) {
        ++pos_;
        return true;
      }
      ++pos_;
    }
    return false;
  }

  // A key of one or more parts joined by dots; 0 when none stands here.
  // Stops as soon as `base` plus the parts passes the bound.  With `names`,
  // each part's name is put there.
  std::size_t key_parts(std::size_t base, std::vector<std::string>* names = nullptr) {
    std::size_t parts = 0;
    while (true) {
      skip_blanks();
      const std::size_t start = pos_;
      const char quote = peek();
      if (quote == '"' || quote == '\'') {
        if (!skip_string()) return 0;
        if (names) {
          const std::string_view inner = text_.substr(start + 1, pos_ - start - 2);
          names->push_back(quote == '"' ? basic_string_text(inner) : std::string(inner));
        }
      } else if (is_bare_key_char(quote)) {
        while (is_bare_key_char(peek())) ++pos_;
        if (names) names->emplace_back(text_.substr(start, pos_ - start));
      } else {
        return 0;
      }
      if (!reach(base + ++parts)) return parts;
      skip_blanks();
      if (peek() != '.') return parts;
      ++pos_;
    }
  }

  // The rest of a statement's line: blanks and a comment.
  bool line_end() {
    skip_blanks();
    skip_comment();
    if (at_end()) return true;
    if (peek() == '\r') ++pos_;
    if (peek() != '\n') return false;
    ++pos_;
    return true;
  }

  // "[a.b]" or "[[a.b]]": the table that the following keys stand in.
  bool header() {
    const bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    names_.clear();
    const std::size_t parts = key_parts(0, &names_);
    if (parts == 0 || beyond_) return parts != 0;
    skip_blanks();
    if (peek() != ']' || (array && peek(1) != ']')) return false;
    pos_ += array ? 2 : 1;
    // One level a part, and one more for each array of tables passed
    // through and for a new element.
    std::size_t levels = parts;
    Tables::Id table = Tables::kRoot;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      Tables::Table* named = table_in(table, names_[i]);
      if (!named) return true;
      const bool last = i + 1 == names_.size();
      if (last && array) {
        named->array = true;
        named->element = tables_.fresh();
        ++levels;
        if (!add_node()) return true;
      } else if (named->array && !last) {
        ++levels;
      }
      table = named->array ? named->element : named->id;
    }
    table_depth_ = levels;
    table_ = table;
    if (!reach(table_depth_)) return true;
    return line_end();
  }

  // "key =" in `table`: the value that follows lies at `base` plus the
  // key's parts, and the parts before the last name tables.
  bool key_value_start(std::size_t base, Tables::Id table) {
    names_.clear();
    const std::size_t parts = key_parts(base, &names_);
    if (parts == 0 || beyond_) return parts != 0;
    skip_blanks();
    if (peek() != '=') return false;
    ++pos_;
    for (std::size_t i = 0; i + 1 < names_.size(); ++i) {
      const Tables::Table* named = table_in(table, names_[i]);
      if (!named) return true;
      table = named->array ? named->element : named->id;
    }
    value_depth_ = base + parts;
    expect_ = Expect::Value;
    return true;
  }

  bool value() {
    skip_blanks();
    if (in_array()) skip_space_and_lines();
    const char c = peek();
    if (in_array() && c == ']') {
      // An empty array, or a comma before the end.
      open_.pop_back();
      ++pos_;
      expect_ = Expect::AfterValue;
      return true;
    }
    if (!reach(value_depth_) || !add_node()) return true;
    if (c == '[' || c == '{') {
      const bool array = c == '[';
      open_.push_back({array ? Container::Array : Container::InlineTable, value_depth_,
                       array ? Tables::kRoot : tables_.fresh()});
      ++pos_;
      if (array) {
        value_depth_ += 1;
      } else {
        expect_ = Expect::InlineKey;
      }
      return true;
    }
    expect_ = Expect::AfterValue;
    if (c == '"' || c == '\'') return skip_string();
    // A number, a boolean, a date or a time; a date and a time may stand
    // apart by one blank.
    const std::size_t start = pos_;
    while (!at_end()) {
      const char d = peek();
      if (d == ' ' && pos_ - start == 10 && text_[start + 4] == '-' && is_digit(peek(1))) {
        ++pos_;
        continue;
      }
      if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == ']' || d == '}' || d == '#') break;
      ++pos_;
    }
    return pos_ > start;
  }

  bool after_value() {
    if (open_.empty()) {
      expect_ = Expect::Statement;
      return line_end();
    }
    if (in_array()) {
      skip_space_and_lines();
    } else {
      skip_blanks();
    }
    const Open& top = open_.back();
    const char c = peek();
    if (c == ',') {
      ++pos_;
      if (top.kind == Container::Array) {
        value_depth_ = top.depth + 1;
        expect_ = Expect::Value;
      } else {
        expect_ = Expect::InlineKey;
      }
      return true;
    }
    if ((c == ']' && top.kind == Container::Array) || (c == '}' && top.kind == Container::InlineTable)) {
      open_.pop_back();
      ++pos_;
      return true;
    }
    return false;
  }

  bool step() {
    switch (expect_) {
      case Expect::Statement:
        skip_space_and_lines();
        if (at_end()) return true;
        if (peek() == '[') return header();
        return key_value_start(table_depth_, table_);
      case Expect::Value: return value();
      case Expect::InlineKey:
        skip_blanks();
        if (peek() == '}') {
          open_.pop_back();
          ++pos_;
          expect_ = Expect::AfterValue;
          return true;
        }
        return key_value_start(open_.back().depth, open_.back().table);
      case Expect::AfterValue: return after_value();
    }
    return false;
  }

  std::string_view text_;
  TomlBounds bounds_;
  std::size_t pos_ = 0;
  Expect expect_ = Expect::Statement;
  std::vector<Open> open_;
  std::size_t table_depth_ = 0;       // the level of the table keys stand in
  Tables::Id table_ = Tables::kRoot;  // and that table
  Tables tables_;
  std::vector<std::string> names_;  // the parts of the key being read
  std::size_t value_depth_ = 0;
  std::size_t nodes_ = 0;
  bool beyond_ = false;
};

}  // namespace

bool toml_within_bounds(std::string_view text, TomlBounds bounds) {
  return NestingScanner(text, bounds).within();
}

}  // namespace kinst
