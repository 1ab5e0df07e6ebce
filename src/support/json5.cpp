// A recursive-descent JSON5 reader over UTF-8 text.  Every character class
// follows JSON5 1.0 (which takes its names, strings and numbers from
// ECMAScript 5.1); anything outside it is refused with the offset where
// reading stopped.
#include "support/json5.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>

#include "support/decimal_magnitude.h"
#include "support/json5_identifier_tables.h"
#include "support/text_encoding.h"
#include "support/utf8_lossy.h"

namespace kinst {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The four line terminators of ECMAScript: a single-line comment ends before any of them, and an
// escaped one inside a string is dropped.
bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// White space and line terminators: the ASCII ones, no-break space, the byte
// order mark and every other space separator (Unicode category Zs).
bool is_json5_space(char32_t c) {
  // Code points from U+2000 through U+200A are space separators too and are caught by the range
  // check in the default branch; every other code point is not space.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_ascii_identifier_start(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}

bool is_identifier_start(char32_t c) {
  // ASCII is decided inline; only code points from 0x80 up reach the generated tables.
  return c < 0x80 ? is_ascii_identifier_start(c) : json5_detail::is_identifier_start(c);
}

bool is_identifier_part(char32_t c) {
  // Digits may continue a name but never begin one, so an unquoted name cannot start like a
  // number.
  return c < 0x80 ? (is_ascii_identifier_start(c) || (c >= '0' && c <= '9')) : json5_detail::is_identifier_part(c);
}

// Holds a view of the text, a byte position and the first error; every reading method returns
// false right after fail has recorded the error, and callers only pass that false upward, so
// error_ keeps the first failure.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<SortedJson, Json5Error> read_document() {
    SortedJson root;
    // Space and comments may surround the single value; for "{} x" reading stops at offset 3 with
    // "unexpected text after the value".
    bool ok = skip_space() && read_value(root, 0) && skip_space();
    if (ok && !at_end()) ok = fail("unexpected text after the value");
    if (!ok) return std::unexpected(std::move(error_));
    return root;
  }

 private:
  // The offset recorded is wherever pos_ stands when the failure is found, so some callers move
  // pos_ back first to point at the start of the bad piece.
  bool fail(const char* message) {
    error_ = Json5Error{pos_, message};
    return false;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check here: every caller tests at_end first.
  char peek() const { return text_[pos_]; }
  bool consume(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool consume_word(std::string_view word) {
    // substr clamps at the end of the text, so a short tail simply compares unequal.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The non-ASCII character at the current position, which must be
  // well-formed UTF-8.
  bool decode(Utf8Front& front) {
    front = decode_utf8_front(text_.substr(pos_));
    return front.valid || fail("ill-formed UTF-8");
  }

  bool skip_space() {
    while (!at_end()) {
      const unsigned char c = static_cast<unsigned char>(peek());
      // The ASCII spaces, including vertical tab and form feed, are skipped without decoding.
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/') {
        if (!skip_comment()) return false;
      } else if (c < 0x80) {
        return true;
      } else {
        Utf8Front front;
        if (!decode(front)) return false;
        // A non-space character is left in place; only spaces advance pos_.
        if (!is_json5_space(front.code_point)) return true;
        pos_ += front.length;
      }
    }
    return true;
  }

  bool skip_comment() {
    // A '/' as the last byte reads as kind '\0' and is refused below as "unexpected '/'".
    const char kind = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (kind == '/') {
      pos_ += 2;
      while (!at_end()) {
        const unsigned char c = static_cast<unsigned char>(peek());
        // The line break is left unconsumed; the loop in skip_space eats it next.
        if (c == '\n' || c == '\r') return true;
        if (c < 0x80) {
          ++pos_;
          continue;
        }
        Utf8Front front;
        if (!decode(front)) return false;
        if (is_line_terminator(front.code_point)) return true;
        pos_ += front.length;
      }
      // A single-line comment may run to the end of the text.
      return true;
    }
    if (kind == '*') {
      const std::size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return fail("unterminated comment");
      pos_ += 2;
      const std::size_t valid = valid_utf8_prefix_length(text_.substr(pos_, end - pos_));
      pos_ += valid;
      // The offset then points at the first ill-formed byte of the body.
      if (pos_ != end) return fail("ill-formed UTF-8");
      pos_ = end + 2;
      return true;
    }
    return fail("unexpected '/'");
  }

  // `depth` counts the enclosing containers; it grows only on '{' or '[', so the outermost
  // container is checked as depth 1.
  bool read_value(SortedJson& out, std::size_t depth) {
    if (at_end()) return fail("unexpected end of text");
    switch (peek()) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"':
      case '\'': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return consume_word("true") || fail("unexpected word");
      case 'f':
        out = false;
        return consume_word("false") || fail("unexpected word");
      case 'n':
        out = nullptr;
        return consume_word("null") || fail("unexpected word");
      default:
        // Signs, digits, '.', Infinity and NaN all start here; any other character fails inside
        // read_number, "x" for instance with "expected a value".
        return read_number(out);
    }
  }

  bool read_object(SortedJson& out, std::size_t depth) {
    // The check comes before '{' is consumed, so the error offset points at the bracket; with a
    // limit of 256, a 257th nested container fails.
    if (depth > kJson5MaxDepth) return fail("nested too deeply");
    ++pos_;
    out = SortedJson::object();
    auto& members = out.get_ref<SortedJson::object_t&>();
    if (!skip_space()) return false;
    // An empty object "{ }" ends here without reading a name.
    if (consume('}')) return true;
    while (true) {
      std::string name;
      if (!read_name(name) || !skip_space()) return false;
      if (!consume(':')) return fail("expected ':'");
      if (!skip_space()) return false;
      // A repeated name starts again from null: the later value wins whole.
      SortedJson& slot = members.insert_or_assign(std::move(name), SortedJson()).first->second;
      bool closed = false;
      // read_separator returns with pos_ on the next name unless it found the closing brace.
      if (!read_value(slot, depth) || !read_separator('}', closed)) return false;
      if (closed) return true;
    }
  }

  bool read_array(SortedJson& out, std::size_t depth) {
    if (depth > kJson5MaxDepth) return fail("nested too deeply");
    ++pos_;
    out = SortedJson::array();
    auto& items = out.get_ref<SortedJson::array_t&>();
    if (!skip_space()) return false;
    if (consume(']')) return true;
    while (true) {
      // The element starts as null and is read in place through items.back(), a reference used
      // only in this pass of the loop.
      items.emplace_back();
      bool closed = false;
      if (!read_value(items.back(), depth) || !read_separator(']', closed)) return false;
      if (closed) return true;
    }
  }

  // After a member or an element: the closing bracket, or a comma that may
  // be followed by it (a trailing comma).  `closed` tells which ended it.
  bool read_separator(char close, bool& closed) {
    if (!skip_space()) return false;
    if (consume(close)) {
      closed = true;
      return true;
    }
    if (!consume(',')) return fail(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
    if (!skip_space()) return false;
    // After a comma, a closing bracket makes it a trailing comma: "[1,]" has one element, while
    // "[1,,]" fails when the second comma is read as a value.
    closed = consume(close);
    return true;
  }

  // A member name: a string, or an identifier name whose characters may be
  // written as \u escapes (which must then be name characters themselves).
  bool read_name(std::string& out) {
    if (at_end()) return fail("unexpected end of text");
    // A quoted name goes through the full string reader, so any string escape is allowed there.
    if (peek() == '"' || peek() == '\'') return read_string(out);
    bool first = true;
    while (!at_end()) {
      const unsigned char c = static_cast<unsigned char>(peek());
      // The start is kept so that a character that cannot belong to the name, such as ':' or a
      // space, is left for the caller.
      const std::size_t start = pos_;
      char32_t code_point = c;
      std::size_t length = 1;
      bool escaped = false;
      if (c == '\\') {
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'u') return fail("unexpected escape in a name");
        pos_ += 2;
        if (!read_hex(4, code_point)) return false;
        escaped = true;
        // The escape is already consumed by read_hex, so nothing further is copied from the text.
        length = 0;
      } else if (c >= 0x80) {
        Utf8Front front;
        if (!decode(front)) return false;
        code_point = front.code_point;
        length = front.length;
      }
      if (!(first ? is_identifier_start(code_point) : is_identifier_part(code_point))) {
        pos_ = start;
        if (escaped) return fail("escape of a character that cannot stand in a name");
        break;
      }
      if (escaped) {
        append_utf8(out, code_point);
      } else {
        out.append(text_.substr(pos_, length));
        pos_ += length;
      }
      first = false;
    }
    // With no name character at all, as in "{:1}", there is no name.
    return !first || fail("expected a member name");
  }

  bool read_hex(int digits, char32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos_) {
      // pos_ advances past each digit, so a failure points at the first character that is not hex;
      // the digits build the value most significant first, "4F" giving 4*16+15 = 79.
      const int v = at_end() ? -1 : hex_digit_value(peek());
      if (v < 0) return fail("expected a hexadecimal digit");
      value = value * 16 + static_cast<char32_t>(v);
    }
    return true;
  }

  bool read_string(std::string& out) {
    // Only the same quote closes the string, so 'say "hi"' keeps its double quotes as plain
    // characters.
    const char quote = text_[pos_++];
    while (true) {
      std::size_t run = pos_;
      while (run < text_.size()) {
        const unsigned char c = static_cast<unsigned char>(text_[run]);
        // The inner loop gathers a run of plain ASCII and appends it in one step; it stops at any
        // byte that needs a decision.
        if (c == static_cast<unsigned char>(quote) || c == '\\' || c == '\n' || c == '\r' || c >= 0x80) break;
        ++run;
      }
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      if (at_end()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == static_cast<unsigned char>(quote)) {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r') return fail("line break in a string");
      if (c == '\\') {
        if (!read_escape(out)) return false;
        continue;
      }
      // U+2028 and U+2029 may stand in a string as they are.
      Utf8Front front;
      if (!decode(front)) return false;
      out.append(text_.substr(pos_, front.length));
      pos_ += front.length;
    }
  }

  bool read_escape(std::string& out) {
    ++pos_;
    if (at_end()) return fail("unterminated string");
    const char c = peek();
    char32_t code_point = 0;
    switch (c) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '0':
        // "\0" is allowed only when no digit follows, so "\01" is refused like the octal escapes
        // below.
        if (pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) return fail("digit after \\0");
        out += '\0';
        break;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return fail("octal escape");
      case 'x':
        ++pos_;
        if (!read_hex(2, code_point)) return false;
        // The value 0 to 255 is a code point written as UTF-8, so "\xE9" adds the two bytes C3 A9.
        append_utf8(out, code_point);
        return true;
      case 'u':
        ++pos_;
        return read_unicode_escape(out);
      case '\r':
        // A line continuation: the escaped line break is dropped.
        ++pos_;
        // A CR escape may be followed by LF; both are dropped together.
        consume('\n');
        return true;
      case '\n':
        // An escaped LF is dropped too: nothing is appended, and the shared step below moves past
        // it.
        break;
      default: {
        if (static_cast<unsigned char>(c) < 0x80) {
          out += c;  // a character that needs no escape stands for itself
          break;
        }
        Utf8Front front;
        if (!decode(front)) return false;
        // An escaped U+2028 or U+2029 is a line continuation and adds nothing; any other escaped
        // non-ASCII character stands for itself.
        if (!is_line_terminator(front.code_point)) out.append(text_.substr(pos_, front.length));
        pos_ += front.length;
        return true;
      }
    }
    // The single-letter escapes end here, stepping past the escape letter.
    ++pos_;
    return true;
  }

  // After "\u": one code unit, or a surrogate pair written as two escapes.
  // A lone surrogate has no UTF-8 form and is refused.
  bool read_unicode_escape(std::string& out) {
    char32_t unit = 0;
    if (!read_hex(4, unit)) return false;
    // A low surrogate cannot open a pair.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = 0;
      if (!consume_word("\\u")) return fail("lone surrogate");
      if (!read_hex(4, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  bool read_number(SortedJson& out) {
    bool negative = false;
    // A leading '+' is accepted; the sign also applies to Infinity, while NaN ignores it.
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
    }
    if (at_end()) return fail("unexpected end of text");
    if (peek() == 'I') {
      const double inf = std::numeric_limits<double>::infinity();
      out = negative ? -inf : inf;
      return consume_word("Infinity") || fail("unexpected word");
    }
    if (peek() == 'N') {
      out = std::numeric_limits<double>::quiet_NaN();
      return consume_word("NaN") || fail("unexpected word");
    }
    // The hex form may follow a sign; "0x" with no digits fails in read_hex_integer.
    if (peek() == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      return read_hex_integer(negative, out);
    }

    const std::size_t int_begin = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    const std::string_view int_digits = text_.substr(int_begin, pos_ - int_begin);
    if (int_digits.size() > 1 && int_digits[0] == '0') {
      // "01" is refused with the offset at its first digit; "0" and "0.5" pass.
      pos_ = int_begin;
      return fail("leading zero");
    }
    std::string_view fraction_digits;
    // "5." has a fraction with no digits, and ".5" has no integer digits; both are accepted.
    const bool fraction = consume('.');
    if (fraction) {
      const std::size_t begin = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      fraction_digits = text_.substr(begin, pos_ - begin);
    }
    // A bare "." or a lone sign has no digits at all.
    if (int_digits.empty() && fraction_digits.empty()) return fail("expected a value");
    std::string_view exponent;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      // The exponent text keeps its 'e' and sign, such as "e-3", so it can be appended unchanged
      // below.
      const std::size_t begin = pos_++;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      const std::size_t digits = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      if (pos_ == digits) return fail("exponent without digits");
      exponent = text_.substr(begin, pos_ - begin);
    }

    // Only a plain integer takes the exact path; "1.0" and "1e3" become doubles.
    if (!fraction && exponent.empty()) {
      std::uint64_t magnitude = 0;
      const auto [end, ec] = std::from_chars(int_digits.data(), int_digits.data() + int_digits.size(), magnitude);
      // The digits are all decimal, so the only failure here is a value past 2^64 - 1, which falls
      // through to the decimal path.
      if (ec == std::errc()) return put_integer(negative, magnitude, out);
      // Beyond 64 bits: kept as the nearest double, as JSON readers do.
    }
    return put_decimal(negative, int_digits, fraction_digits, exponent, out);
  }

  bool read_hex_integer(bool negative, SortedJson& out) {
    std::uint64_t magnitude = 0;
    double wide = 0;  // used once the digits no longer fit 64 bits
    bool overflow = false;
    const std::size_t begin = pos_;
    while (!at_end()) {
      const int v = hex_digit_value(peek());
      if (v < 0) break;
      // A shift would overflow once magnitude exceeds max >> 4: sixteen hex digits still fit, and
      // the seventeenth switches to a double.
      if (!overflow && magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
        overflow = true;
        wide = static_cast<double>(magnitude);
      }
      if (overflow) {
        wide = wide * 16 + v;
      } else {
        magnitude = (magnitude << 4) | static_cast<std::uint64_t>(v);
      }
      ++pos_;
    }
    // No digit after "0x" at all.
    if (pos_ == begin) return fail("expected a hexadecimal digit");
    if (overflow) {
      out = negative ? -wide : wide;
      return true;
    }
    return put_integer(negative, magnitude, out);
  }

  static bool put_integer(bool negative, std::uint64_t magnitude, SortedJson& out) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      out = magnitude;
    } else if (magnitude == 0) {
      // An integer has no negative zero; a double keeps the sign, and the
      // writer gives it as -0.0, which every reader takes as negative zero.
      out = -0.0;
    } else if (magnitude <= kMinMagnitude) {
      // -2^63 is set directly, because negating 2^63 as an int64 would overflow;
      // "-9223372036854775808" becomes exactly INT64_MIN, and anything beyond that becomes a
      // double.
      out = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
    } else {
      out = -static_cast<double>(magnitude);
    }
    return true;
  }

  // Rewrites the number in the one form every decimal reader takes ("0.5"
  // for ".5", "5.0" for "5.") and converts it to the nearest double.
  bool put_decimal(bool negative, std::string_view int_digits, std::string_view fraction_digits,
                   std::string_view exponent, SortedJson& out) {
    std::string text;
    text.reserve(int_digits.size() + fraction_digits.size() + exponent.size() + 4);
    if (negative) text += '-';
    // For example ".5e2" becomes "0.5e2", and "-5." becomes "-5.0".
    text += int_digits.empty() ? std::string_view("0") : int_digits;
    text += '.';
    text += fraction_digits.empty() ? std::string_view("0") : fraction_digits;
    text += exponent;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On this error from_chars leaves value unset and does not say whether the number was too
    // large or too small, so the decimal magnitude decides.
    if (ec == std::errc::result_out_of_range) {
      value = beyond_double_overflows(int_digits, fraction_digits, exponent) ? std::numeric_limits<double>::infinity()
                                                                             : 0.0;
      if (negative) value = -value;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return fail("unreadable number");
    }
    out = value;
    return true;
  }

  // For a number outside the range of double: true when it is too large
  // (it reads as an infinity), false when too small (it reads as zero).
  static bool beyond_double_overflows(std::string_view int_digits, std::string_view fraction_digits,
                                      std::string_view exponent) {
    const std::optional<long long> magnitude = decimal_magnitude(int_digits, fraction_digits, exponent);
    // Only a known positive magnitude counts as too large; anything else reads as a signed zero.
    return magnitude && *magnitude > 0;
  }

  // Only a view: the caller's text must outlive the Reader, which parse_json5 ensures by using it
  // within one call.
  std::string_view text_;
  std::size_t pos_ = 0;
  Json5Error error_;
};

}  // namespace

std::expected<SortedJson, Json5Error> parse_json5(std::string_view text) {
  try {
    // Any exception from building the tree, such as running out of memory, is reported at offset
    // 0, since the position is lost.
    return Reader(text).read_document();
  } catch (const std::exception& ex) {
    return std::unexpected(Json5Error{0, ex.what()});  // out of memory for the tree
  }
}

}  // namespace kinst
