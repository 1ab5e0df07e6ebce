// The nesting scanner: TOML's statements, keys, strings and containers
// followed far enough to count levels, without recursion (arrays nest in
// arrays) and in one pass.
#include "support/toml_nesting.h"

#include <cstdint>
#include <vector>

namespace kinst {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class NestingScanner {
 public:
  NestingScanner(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  bool within() {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark
    while (!too_deep_ && pos_ < text_.size()) {
      if (!step()) resync();
    }
    return !too_deep_;
  }

 private:
  enum class Expect : std::uint8_t { Statement, Value, InlineKey, AfterValue };
  enum class Container : std::uint8_t { Array, InlineTable };
  struct Open {
    Container kind;
    std::size_t depth;  // the container's own level
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  // A value at `depth`: past the bound the scan ends.
  bool reach(std::size_t depth) {
    if (depth > max_depth_) too_deep_ = true;
    return !too_deep_;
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
  // Stops as soon as `base` plus the parts passes the bound.
  std::size_t key_parts(std::size_t base) {
    std::size_t parts = 0;
    while (true) {
      skip_blanks();
      if (peek() == '"' || peek() == '\'') {
        if (!skip_string()) return 0;
      } else if (is_bare_key_char(peek())) {
        while (is_bare_key_char(peek())) ++pos_;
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
    const std::size_t parts = key_parts(0);
    if (parts == 0 || too_deep_) return parts != 0;
    skip_blanks();
    if (peek() != ']' || (array && peek(1) != ']')) return false;
    pos_ += array ? 2 : 1;
    // An element of an array of tables lies one level below the array.
    table_depth_ = parts + (array ? 1 : 0);
    if (!reach(table_depth_)) return true;
    return line_end();
  }

  // "key =": the value that follows lies at `base` plus the key's parts.
  bool key_value_start(std::size_t base) {
    const std::size_t parts = key_parts(base);
    if (parts == 0 || too_deep_) return parts != 0;
    skip_blanks();
    if (peek() != '=') return false;
    ++pos_;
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
    if (!reach(value_depth_)) return true;
    if (c == '[' || c == '{') {
      open_.push_back({c == '[' ? Container::Array : Container::InlineTable, value_depth_});
      ++pos_;
      if (c == '[') {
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
        return key_value_start(table_depth_);
      case Expect::Value: return value();
      case Expect::InlineKey:
        skip_blanks();
        if (peek() == '}') {
          open_.pop_back();
          ++pos_;
          expect_ = Expect::AfterValue;
          return true;
        }
        return key_value_start(open_.back().depth);
      case Expect::AfterValue: return after_value();
    }
    return false;
  }

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  Expect expect_ = Expect::Statement;
  std::vector<Open> open_;
  std::size_t table_depth_ = 0;
  std::size_t value_depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

bool toml_nesting_within(std::string_view text, std::size_t max_depth) {
  return NestingScanner(text, max_depth).within();
}

}  // namespace kinst
