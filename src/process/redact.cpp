#include "process/redact.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/case_fold.h"

namespace kinst {

namespace {

constexpr std::size_t npos = std::string_view::npos;

unsigned char byte_at(std::string_view t, std::size_t i) { return static_cast<unsigned char>(t[i]); }

// Byte length of the Unicode white-space character at i, or 0.
std::size_t white_space_length(std::string_view t, std::size_t i) {
  const unsigned char c = byte_at(t, i);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  const std::size_t n = t.size();
  if (c == 0xC2 && i + 1 < n) {
    const unsigned char d = byte_at(t, i + 1);
    return (d == 0x85 || d == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (i + 2 >= n) return 0;
  const unsigned char d = byte_at(t, i + 1);
  const unsigned char e = byte_at(t, i + 2);
  if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && d == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2) return (d == 0x81 && e == 0x9F) ? 3 : 0;  // U+205F
  if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

std::size_t skip_white_space(std::string_view t, std::size_t i) {
  while (i < t.size()) {
    const std::size_t w = white_space_length(t, i);
    if (w == 0) break;
    i += w;
  }
  return i;
}

// Whether the character at i ends a value: white space, "," or ";".
// Continuation bytes never start a white-space sequence, so a byte walk is
// exact on valid UTF-8.
bool ends_value(std::string_view t, std::size_t i) {
  const unsigned char c = byte_at(t, i);
  if (c == ',' || c == ';') return true;
  return (c <= ' ' || c >= 0x80) && white_space_length(t, i) != 0;
}

// End of a run of characters that are neither white space nor "," nor ";".
std::size_t value_end(std::string_view t, std::size_t i) {
  while (i < t.size() && !ends_value(t, i)) ++i;
  return i;
}

// First position at or after `from` holding the ASCII letter `lower` in
// either case.  Eight bytes at a time: the trigger letters are rare in tool
// output, and the scan is most of the cost of a pass.
std::size_t find_letter(std::string_view t, std::size_t from, char lower) {
  const unsigned char want = static_cast<unsigned char>(lower);
  const std::size_t n = t.size();
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::uint64_t pattern = ones * want;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, t.data() + i, sizeof word);
      // A zero byte in `x` is the letter; the lowest flagged byte is exact.
      const std::uint64_t x = (word | (ones * 0x20)) ^ pattern;
      const std::uint64_t hit = (x - ones) & ~x & high;
      if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
    }
  }
  for (; i < n; ++i) {
    if ((byte_at(t, i) | 0x20) == want) return i;
  }
  return npos;
}

// First position at or after `from` holding ":" or "=".  Signs are frequent
// in tool output and this scan runs over all of it: sixteen bytes at a time
// where the processor has SSE2 (every x86-64 one), eight at a time otherwise.
std::size_t find_sign(std::string_view t, std::size_t from) {
  const std::size_t n = t.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i colon = _mm_set1_epi8(':');
  const __m128i equals = _mm_set1_epi8('=');
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, equals))));
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, t.data() + i, sizeof word);
      const std::uint64_t colon = word ^ (ones * ':');
      const std::uint64_t equals = word ^ (ones * '=');
      const std::uint64_t hit = ((colon - ones) & ~colon & high) | ((equals - ones) & ~equals & high);
      if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
    }
  }
#endif
  for (; i < n; ++i) {
    if (t[i] == ':' || t[i] == '=') return i;
  }
  return npos;
}

std::size_t find_byte(std::string_view t, std::size_t from, char c) {
  if (from >= t.size()) return npos;
  const void* hit = std::memchr(t.data() + from, c, t.size() - from);
  return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
}

struct Match {
  std::size_t kept_end;   // the part before the secret ends here
  std::size_t match_end;  // the secret (and for addresses, the "@") ends here
};

// Builds the result of one pass: the text up to each match's kept part, the
// mark, and so on.  Nothing is written until the first match, so a pass that
// masks nothing costs no copy.
class Rewriter {
 public:
  Rewriter(std::string_view in, std::string& out) : in_(in), out_(out) {}

  // Where the next match may start: matches do not overlap.
  std::size_t resume() const { return copied_; }

  void replace(const Match& m, std::string_view suffix) {
    if (!any_) {
      out_.clear();
      out_.reserve(in_.size() + in_.size() / 8);
      any_ = true;
    }
    out_.append(in_.substr(copied_, m.kept_end - copied_));
    out_.append(kRedactedMark);
    out_.append(suffix);
    copied_ = m.match_end;
  }

  // True when something was masked; `out` then holds the whole result.
  bool finish() {
    if (any_) out_.append(in_.substr(copied_));
    return any_;
  }

 private:
  std::string_view in_;
  std::string& out_;
  std::size_t copied_ = 0;
  bool any_ = false;
};

// The kept part ends at `kept_end`; a value of at least one character follows.
std::optional<Match> with_value(std::string_view t, std::size_t kept_end) {
  const std::size_t end = value_end(t, kept_end);
  if (end == kept_end) return std::nullopt;
  return Match{kept_end, end};
}

// Where a value of the patterns beyond the first four stands: in plain text,
// or inside a double-quoted string, as when a tool prints a JSON line whose
// text holds the name ({"reason":"... token=abc"}).
enum class Within { Text, String };

// The first position in [from, to) holding a double quote, a backslash or a
// line break, or `to`.  Sixteen bytes at a time where the processor has SSE2:
// the tracker below reads through all of a long output when names recur.
std::size_t find_string_mark(std::string_view t, std::size_t from, std::size_t to) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i carriage = _mm_set1_epi8('\r');
  for (; i + 16 <= to; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, carriage)));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(marks));
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  for (; i < to; ++i) {
    if (t[i] == '"' || t[i] == '\\' || t[i] == '\n' || t[i] == '\r') return i;
  }
  return to;
}

// Whether places lie inside a double-quoted string of their line: a quote
// that no backslash escapes opens or closes one, and a line break ends it.
// Asked at places in rising order, it reads each byte once.
class StringTracker {
 public:
  explicit StringTracker(std::string_view t) : t_(t) {}

  Within at(std::size_t place) {
    if (place < next_) {
      // Not expected of the walks, but answered all the same.
      next_ = place;
      while (next_ > 0 && t_[next_ - 1] != '\n' && t_[next_ - 1] != '\r') --next_;
      inside_ = false;
    }
    for (; next_ < place; ++next_) {
      next_ = find_string_mark(t_, next_, place);
      if (next_ == place) break;
      const char c = t_[next_];
      if (c == '\n' || c == '\r') {
        inside_ = false;
      } else if (c == '\\' && next_ + 1 < t_.size() && t_[next_ + 1] != '\n' && t_[next_ + 1] != '\r') {
        ++next_;
      } else if (c == '"') {
        inside_ = !inside_;
      }
    }
    return inside_ ? Within::String : Within::Text;
  }

 private:
  std::string_view t_;
  std::size_t next_ = 0;
  bool inside_ = false;
};

// End of a value of those patterns: a run of characters other than white
// space, "," and ";" and the bytes of `stops`.  Inside a string it also ends
// before the quote that closes the string, so the line stays JSON and its
// text can still be read; a backslash and the character it escapes belong to
// the value, so a value that holds an escaped quote is masked whole.
std::size_t added_value_end(std::string_view t, std::size_t i, Within within, std::string_view stops = {}) {
  while (i < t.size() && !ends_value(t, i) && stops.find(t[i]) == npos) {
    if (within == Within::String) {
      if (t[i] == '"') break;
      if (t[i] == '\\' && i + 1 < t.size() && !ends_value(t, i + 1)) ++i;
    }
    ++i;
  }
  return i;
}

std::optional<Match> with_added_value(std::string_view t, std::size_t kept_end, Within within) {
  const std::size_t end = added_value_end(t, kept_end, within);
  if (end == kept_end) return std::nullopt;
  return Match{kept_end, end};
}

bool mask_bearer(std::string_view t, std::string& out) {
  Rewriter r(t, out);
  for (std::size_t i = find_letter(t, 0, 'b'); i != npos; i = find_letter(t, i, 'b')) {
    std::optional<Match> m;
    if (const std::size_t word = match_folded_word(t, i, "bearer"); word != npos) {
      const std::size_t blank = skip_white_space(t, word);
      if (blank != word) m = with_value(t, blank);
    }
    if (!m) {
      ++i;
      continue;
    }
    r.replace(*m, "");
    i = m->match_end;
  }
  return r.finish();
}

// After the key word: optional white space, "=" or ":", optional white space.
std::optional<Match> key_assignment(std::string_view t, std::size_t after_word) {
  std::size_t i = skip_white_space(t, after_word);
  if (i >= t.size() || (t[i] != '=' && t[i] != ':')) return std::nullopt;
  return with_value(t, skip_white_space(t, i + 1));
}

// Start of the "key" that ends with the "y" at `y` (its "k" may be the
// Kelvin sign), or npos.
std::size_t key_word_start(std::string_view t, std::size_t y) {
  if (y < 2 || (byte_at(t, y - 1) | 0x20) != 'e') return npos;
  if ((byte_at(t, y - 2) | 0x20) == 'k') return y - 2;
  if (y >= 4 && t.substr(y - 4, 3) == "\xE2\x84\xAA") return y - 4;
  return npos;
}

// Every key word ends in "key", and every form of it ("api_key", "apikey", ...)
// ends at the same "y" and reads the same assignment after it, so matches are
// found from their "y".  The plain "key" starts latest, so it alone decides
// whether a match may start after the previous one.
bool mask_keys(std::string_view t, std::string& out) {
  Rewriter r(t, out);
  for (std::size_t y = find_letter(t, 0, 'y'); y != npos; y = find_letter(t, y + 1, 'y')) {
    const std::size_t start = key_word_start(t, y);
    if (start == npos || start < r.resume()) continue;
    if (const std::optional<Match> m = key_assignment(t, y + 1)) {
      r.replace(*m, "");
      y = m->match_end - 1;
    }
  }
  return r.finish();
}

// The usual names of secrets besides the key words, and where each counts
// when it stands bare (in quotes, each counts before ":" or "=").
enum class BareName {
  AnySign,     // before ":" or "="
  EqualsOnly,  // before "=" only: "token: x" is also how parsers word an error
  QueryOnly,   // only as a query parameter, after "?" or "&", before "="
};
struct SecretName {
  std::string_view word;
  BareName bare;
};
constexpr SecretName kSecretNames[] = {
    {"access_token", BareName::AnySign}, {"refresh_token", BareName::AnySign}, {"password", BareName::AnySign},
    {"secret", BareName::AnySign},       {"authorization", BareName::AnySign}, {"token", BareName::EqualsOnly},
    {"passwd", BareName::EqualsOnly},    {"credentials", BareName::EqualsOnly}, {"_auth", BareName::EqualsOnly},
    {"sig", BareName::QueryOnly},
};

// Where `word` starts when it ends right before `end` in any letter case, or
// npos.  Case is ignored as match_folded_word ignores it, so text with bytes
// beyond ASCII may be a few bytes longer than the word (KELVIN SIGN, LONG S);
// `ascii` says that the bytes before `end` are all ASCII, so only the exact
// length needs a look.
std::size_t folded_word_before(std::string_view t, std::size_t end, std::string_view word, bool ascii) {
  if (end >= word.size() && match_folded_word(t, end - word.size(), word) == end) return end - word.size();
  if (ascii) return npos;
  // Each "k" may be three bytes and each "s" two.
  std::size_t extra = 0;
  for (const char c : word) extra += c == 'k' ? 2 : c == 's' ? 1 : 0;
  for (std::size_t more = 1; more <= extra; ++more) {
    if (end < word.size() + more) break;
    if (match_folded_word(t, end - word.size() - more, word) == end) return end - word.size() - more;
  }
  return npos;
}

// How a name stands before its sign.
struct NameUse {
  bool quoted = false;
  char sign = '=';
};

bool name_allowed(const SecretName& name, const NameUse& use, std::string_view t, std::size_t start) {
  if (use.quoted || name.bare == BareName::AnySign) return true;
  if (use.sign != '=') return false;
  return name.bare == BareName::EqualsOnly || (start > 0 && (t[start - 1] == '?' || t[start - 1] == '&'));
}

// Where one of kSecretNames that may stand so ends right before `end`
// (inside a longer word too).
std::size_t secret_name_start(std::string_view t, std::size_t end, const NameUse& use) {
  if (end == 0) return npos;
  const unsigned char last = byte_at(t, end - 1) | 0x20;
  if (last != 'n' && last != 'd' && last != 't' && last != 's' && last != 'h' && last != 'g') return npos;
  // The longest name with every "s" in its longest form.
  constexpr std::size_t kWidest = 13 + 4;
  bool ascii = true;
  for (std::size_t i = end - std::min(end, kWidest); i < end && ascii; ++i) ascii = byte_at(t, i) < 0x80;
  for (const SecretName& name : kSecretNames) {
    if (static_cast<unsigned char>(name.word.back()) != last) continue;
    const std::size_t start = folded_word_before(t, end, name.word, ascii);
    if (start != npos && name_allowed(name, use, t, start)) return start;
  }
  return npos;
}

// The start of the white space that ends at `end` (`end` itself when none).
std::size_t white_space_before(std::string_view t, std::size_t end) {
  while (end > 0) {
    const unsigned char c = byte_at(t, end - 1);
    if (c > ' ' && c < 0x80) break;  // the common case: a name's last letter
    std::size_t length = 0;
    for (std::size_t w = 1; w <= 3 && w <= end && length == 0; ++w) {
      if (white_space_length(t, end - w) == w) length = w;
    }
    if (length == 0) break;
    end -= length;
  }
  return end;
}

// How far the inside of an array or object is looked through for its end.
constexpr std::size_t kContainerScan = 4096;

// Whether the quote at i is one that no backslash escapes: inside a string
// it closes that string.
bool closes_string(std::string_view t, std::size_t i) {
  if (t[i] != '"') return false;
  std::size_t backslashes = 0;
  while (backslashes < i && t[i - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

// The inside of an array or object that starts at `at`, up to its matching
// bracket (brackets in quoted strings do not count).  One that does not close
// within kContainerScan bytes is masked as far as it was looked through, so
// no text is read twice.  Inside a string its own strings' double quotes are
// escaped, and one that is not closes the string it stands in: the value
// ends there.
std::optional<Match> container_value(std::string_view t, std::size_t at, Within within) {
  const std::size_t limit = std::min(t.size(), at + kContainerScan);
  std::size_t depth = 0;
  char quote = 0;
  for (std::size_t i = at; i < limit; ++i) {
    const char c = t[i];
    if (within == Within::String && c == '"') {
      if (i == at + 1) return std::nullopt;
      return Match{at + 1, i};
    }
    if (within == Within::String && c == '\\') {
      // An escaped quote opens or closes one of its own strings.
      if (i + 1 < limit && t[i + 1] == '"' && quote != '\'') quote = quote == 0 ? '"' : 0;
      ++i;
    } else if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      if (i == at + 1) return std::nullopt;  // empty: nothing to hide
      return Match{at + 1, i};
    }
  }
  if (limit == at + 1) return std::nullopt;
  return Match{at + 1, limit};
}

// A value in JSON style after a quoted name: a string (in double quotes, or
// single ones as Python prints it) loses what stands between its quotes (up
// to the closing quote that no backslash escapes, or the end of its line);
// an array or object loses its inside; any other scalar is masked whole;
// null, true and false are left.  Inside a string, every one of them also
// ends before the quote that closes that string.
std::optional<Match> json_value(std::string_view t, std::size_t at, Within within) {
  if (at >= t.size()) return std::nullopt;
  const bool in_string = within == Within::String;
  if (t[at] == '{' || t[at] == '[') return container_value(t, at, within);
  if (in_string && t[at] == '"') return std::nullopt;
  if (t[at] == '"' || t[at] == '\'') {
    const char quote = t[at];
    std::size_t i = at + 1;
    while (i < t.size() && t[i] != quote && t[i] != '\n' && t[i] != '\r' && !(in_string && t[i] == '"')) {
      i += t[i] == '\\' ? 2 : 1;
    }
    i = std::min(i, t.size());
    if (i == at + 1) return std::nullopt;
    return Match{at + 1, i};
  }
  if (t[at] == '\\') {
    // A string of JSON written inside another string: its quotes are
    // escaped (\" once, \\\" twice, ...), the closing one alike; it ends there
    // or with its line.
    std::size_t quote = at;
    while (quote < t.size() && t[quote] == '\\') ++quote;
    if (quote < t.size() && t[quote] == '"') {
      const std::string_view closing = t.substr(at, quote + 1 - at);
      std::size_t i = quote + 1;
      while (i < t.size() && t[i] != '\n' && t[i] != '\r' && t.compare(i, closing.size(), closing) != 0 &&
             !(in_string && closes_string(t, i))) {
        ++i;
      }
      if (i == quote + 1) return std::nullopt;
      return Match{quote + 1, i};
    }
  }
  const std::size_t end = added_value_end(t, at, within, "}]");
  const std::string_view value = t.substr(at, end - at);
  if (value.empty() || value == "null" || value == "true" || value == "false") return std::nullopt;
  return Match{at, end};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// After "authorization", the value is a scheme and then the credentials:
// those are what is secret.  The scheme is a word of letters ("Bearer",
// "Basic", "token", "Digest", ...) followed by the credentials on its line;
// a value without that shape is masked whole.
std::optional<Match> authorization_value(std::string_view t, std::size_t at, Within within) {
  const std::optional<Match> first = with_added_value(t, at, within);
  if (!first) return std::nullopt;
  const std::string_view scheme = t.substr(at, first->match_end - at);
  if (!std::all_of(scheme.begin(), scheme.end(), is_ascii_letter)) return first;
  std::size_t credentials = first->match_end;
  while (credentials < t.size() && t[credentials] != '\n' && t[credentials] != '\r' &&
         white_space_length(t, credentials) != 0) {
    credentials += white_space_length(t, credentials);
  }
  if (credentials == first->match_end) return first;
  if (std::optional<Match> m = with_added_value(t, credentials, within)) return m;
  return first;
}

// A query parameter's value also ends at "&" and "#".
std::optional<Match> query_value(std::string_view t, std::size_t at, Within within) {
  const std::size_t end = added_value_end(t, at, within, "&#");
  if (end == at) return std::nullopt;
  return Match{at, end};
}

// A cheap first look at the byte before a sign: a secret name ends in a
// quote (a quoted name) or in the last letter of a bare name, in either
// case, and white space or a character beyond ASCII may stand between them.
// Most signs in tool output ("remote:", "https:") end here.
bool may_end_name(std::string_view t, std::size_t sign) {
  if (sign == 0) return false;
  const unsigned char c = byte_at(t, sign - 1);
  if (c <= ' ' || c >= 0x80 || c == '"' || c == '\'') return true;
  const unsigned char lower = c | 0x20;
  return lower == 'n' || lower == 'd' || lower == 't' || lower == 's' || lower == 'h' || lower == 'g';
}

// Secret names that the first four patterns pass over: a name in double
// quotes, as JSON writes it (any word ending in "key", or one of
// kTokenNames), followed by ":" or "=" and a JSON value; and the token names
// bare, followed by "=" or ":" and a value as in pattern 2.  White space may
// stand around the sign.  A match is found from its sign `s`, from which the
// name is searched backwards; it must not start before `resume`.  `strings`
// tells whether the value stands inside a string.
std::optional<Match> named_secret_at(std::string_view t, std::size_t s, std::size_t resume, StringTracker& strings) {
  const std::size_t name_end = white_space_before(t, s);
  if (name_end == 0) return std::nullopt;
  if (t[name_end - 1] == '"' || t[name_end - 1] == '\'') {
    // JSON written inside a JSON string (as in npm's logs) escapes its
    // quotes, once or, nested again, more times.
    std::size_t quoted_end = name_end - 1;
    while (quoted_end > 0 && t[quoted_end - 1] == '\\') --quoted_end;
    if (quoted_end == 0) return std::nullopt;
    std::size_t name_start = npos;
    if ((byte_at(t, quoted_end - 1) | 0x20) == 'y') name_start = key_word_start(t, quoted_end - 1);
    if (name_start == npos) name_start = secret_name_start(t, quoted_end, NameUse{.quoted = true});
    if (name_start == npos || name_start < resume) return std::nullopt;
    const std::size_t value = skip_white_space(t, s + 1);
    return json_value(t, value, strings.at(value));
  }
  const std::size_t name_start = secret_name_start(t, name_end, NameUse{.sign = t[s]});
  if (name_start == npos || name_start < resume) return std::nullopt;
  const std::size_t value = skip_white_space(t, s + 1);
  const Within within = strings.at(value);
  if (match_folded_word(t, name_start, "authorization") == name_end) return authorization_value(t, value, within);
  if (name_start > 0 && (t[name_start - 1] == '?' || t[name_start - 1] == '&') && name_end == s) {
    return query_value(t, value, within);
  }
  return with_added_value(t, value, within);
}

std::optional<Match> auth_token_at(std::string_view t, std::size_t name_start) {
  const std::size_t name = match_folded_word(t, name_start, "_authtoken");
  if (name == npos) return std::nullopt;
  std::size_t i = skip_white_space(t, name);
  if (i >= t.size() || t[i] != '=') return std::nullopt;
  return with_value(t, skip_white_space(t, i + 1));
}

// The setting name starts with "_", which is rarer than the "/" or ":" before
// it, so matches are found from the "_".  The start of the text counts only at
// position 0, not after a line break.
bool mask_npm_tokens(std::string_view t, std::string& out) {
  Rewriter r(t, out);
  for (std::size_t u = find_byte(t, 0, '_'); u != npos; u = find_byte(t, u + 1, '_')) {
    const bool anchored = u == 0 || (u - 1 >= r.resume() && (t[u - 1] == '/' || t[u - 1] == ':'));
    if (!anchored) continue;
    if (const std::optional<Match> m = auth_token_at(t, u)) {
      r.replace(*m, "");
      u = m->match_end - 1;
    }
  }
  return r.finish();
}

// Start of the "http" or "https" (either case; the "s" may be the long s)
// that ends right before the "://" at `colon`, or npos.
std::size_t http_scheme_start(std::string_view t, std::size_t colon) {
  for (const std::size_t length : {4u, 5u, 6u}) {
    if (colon < length) break;
    const std::string_view word = length == 4 ? "http" : "https";
    if (match_folded_word(t, colon - length, word) == colon) return colon - length;
  }
  return npos;
}

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Start of any scheme (a letter, then letters, digits, "+", "-" or ".":
// ssh, wss, socks5, git+https) that ends right before the "://" at `colon`,
// or npos.  Scheme names are short; a longer run is not looked through.
std::size_t any_scheme_start(std::string_view t, std::size_t colon) {
  constexpr std::size_t kLongestScheme = 32;
  std::size_t start = colon;
  while (start > 0 && colon - start < kLongestScheme && is_scheme_char(t[start - 1])) --start;
  while (start < colon && !is_ascii_letter(t[start])) ++start;
  return start == colon ? npos : start;
}

// Patterns 4 and 5 in one walk over the signs, sharing one copy of the text:
// a ":" that begins "://" is an address (pattern 4), any other ":" or "=" may
// end a secret name (pattern 5).  A name's value is masked whole, so taking
// the two in the order of their signs masks what pattern 5 applied to the
// result of pattern 4 would.
// `open_end`: the text is the head of a longer one, so an address whose
// credentials run on to its end is masked up to there.
bool mask_urls_and_named_secrets(std::string_view t, std::string& out, bool open_end) {
  // The password run ends at the first "@" or white space; runs of later
  // attempts end at the same place, so the stop is remembered to keep the
  // pass linear when an address without "@" holds further addresses.
  std::size_t cached_from = npos;
  std::size_t cached_stop = npos;
  auto password_stop = [&](std::size_t p) {
    if (cached_from != npos && p >= cached_from && p <= cached_stop) return cached_stop;
    std::size_t i = p;
    while (i < t.size() && t[i] != '@' && white_space_length(t, i) == 0) ++i;
    cached_from = p;
    cached_stop = i;
    return i;
  };
  // An address is found from its "://"; the scheme before it has a single
  // possible start, so the order of the "://" is the order of the matches.
  Rewriter r(t, out);
  StringTracker strings(t);
  for (std::size_t c = find_sign(t, 0); c != npos; c = find_sign(t, c + 1)) {
    if (t[c] != ':' || t.substr(c, 3) != "://") {
      if (c < r.resume() || !may_end_name(t, c)) continue;
      if (const std::optional<Match> m = named_secret_at(t, c, r.resume(), strings)) {
        r.replace(*m, "");
        c = m->match_end - 1;
      }
      continue;
    }
    const std::size_t http = http_scheme_start(t, c);
    const std::size_t start = http != npos ? http : any_scheme_start(t, c);
    if (start == npos || start < r.resume()) continue;
    const std::size_t slashes = c + 3;
    std::size_t user = slashes;
    while (user < t.size() && t[user] != '/' && t[user] != ':' && t[user] != '@' &&
           white_space_length(t, user) == 0) {
      ++user;
    }
    if (user == slashes) continue;
    if (open_end && user == t.size()) {
      r.replace(Match{slashes, user}, "");
      break;
    }
    // A web address with a user name alone: tokens are passed that way.
    if (http != npos && user < t.size() && t[user] == '@') {
      r.replace(Match{slashes, user + 1}, "@");
      c = user;
      continue;
    }
    if (user >= t.size() || t[user] != ':') continue;
    const std::size_t stop = password_stop(user + 1);
    if (open_end && stop == t.size()) {
      r.replace(Match{slashes, stop}, "");
      break;
    }
    if (stop == user + 1 || stop >= t.size() || t[stop] != '@') continue;
    r.replace(Match{slashes, stop + 1}, "@");
    c = stop;  // the next sign is searched after the "@"
  }
  return r.finish();
}

// Command-line options that take a secret as the next argument, as tools
// echo the command they run: "--api-key sk-...".  (The "--api-key=..." form
// is a key assignment and masked by pattern 2.)
constexpr std::string_view kSecretOptions[] = {"api-key", "token", "password"};

bool mask_secret_options(std::string_view t, std::string& out) {
  Rewriter r(t, out);
  StringTracker strings(t);
  for (std::size_t d = find_byte(t, 0, '-'); d != npos; d = find_byte(t, d + 1, '-')) {
    if (d + 1 >= t.size() || t[d + 1] != '-' || d < r.resume()) continue;
    for (const std::string_view option : kSecretOptions) {
      const std::size_t name_end = match_folded_word(t, d + 2, option);
      if (name_end == npos) continue;
      const std::size_t value = skip_white_space(t, name_end);
      if (value == name_end) continue;
      if (const std::optional<Match> m = with_added_value(t, value, strings.at(value))) {
        r.replace(*m, "");
        d = m->match_end - 1;
      }
      break;
    }
  }
  return r.finish();
}

std::string redact(std::string_view text, bool open_end) {
  // Each pass reads the result of the one before.  Two buffers take turns as
  // the target, and a pass that masks nothing leaves the current text as it is.
  std::string buffers[2];
  int current = -1;  // which buffer holds the current text; -1: the input
  std::string_view view = text;
  const auto mask_urls_and_names = [open_end](std::string_view t, std::string& out) {
    return mask_urls_and_named_secrets(t, out, open_end);
  };
  const std::function<bool(std::string_view, std::string&)> passes[] = {
      mask_bearer, mask_keys, mask_npm_tokens, mask_urls_and_names, mask_secret_options};
  for (const auto& pass : passes) {
    const int target = current == 0 ? 1 : 0;
    if (pass(view, buffers[target])) {
      current = target;
      view = buffers[target];
    }
  }
  if (current < 0) return std::string(text);
  return std::move(buffers[current]);
}

}  // namespace

std::string redact_command_output(std::string_view text) { return redact(text, false); }

std::string redact_command_output_head(std::string_view text) { return redact(text, true); }

std::string truncate_command_output(std::string_view text) {
  if (text.size() <= kCommandOutputLimit) return std::string(text);
  std::size_t cut = kCommandOutputLimit;
  // Step back over at most three continuation bytes of a split character.
  for (int back = 0; back < 3 && cut > 0 && (byte_at(text, cut) & 0xC0) == 0x80; ++back) --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace kinst
