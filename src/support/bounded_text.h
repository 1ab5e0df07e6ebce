// Text built piece by piece up to a bound in bytes.  A writer's text can be
// far larger than what it read (indentation on every level, a table's whole
// name repeated in every header below it); one that only checked its text
// when done would pay for all of it first.  Each piece is checked before it
// goes in: the first one that would pass the bound is refused, and so is
// everything after it, so the text never holds more than the bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinst {

// What a bounded writer gives instead of a text that would pass its bound.
struct TextPastBound {};

class BoundedText {
 public:
  explicit BoundedText(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Whether the piece went in; false from the first piece that would pass
  // the bound on.  A text of exactly the bound is whole.
  bool append(std::string_view piece) {
    if (past_bound_ || piece.size() > max_bytes_ - text_.size()) {
      past_bound_ = true;
      return false;
    }
    text_.append(piece);
    return true;
  }
  bool append(char c) { return append(std::string_view(&c, 1)); }
  // `count` times the character (an indentation, a run of line breaks).
  bool append(std::size_t count, char c) {
    if (past_bound_ || count > max_bytes_ - text_.size()) {
      past_bound_ = true;
      return false;
    }
    text_.append(count, c);
    return true;
  }
  BoundedText& operator+=(std::string_view piece) {
    append(piece);
    return *this;
  }
  BoundedText& operator+=(char c) {
    append(c);
    return *this;
  }

  bool past_bound() const { return past_bound_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }
  // The text so far, moved out.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t max_bytes_;
  bool past_bound_ = false;
};

}  // namespace kinst
