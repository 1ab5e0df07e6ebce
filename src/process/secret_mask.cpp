#include "process/secret_mask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/case_fold.h"
#include "support/text_encoding.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst {

namespace {

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Characters that no JSON writer escapes and no percent-encoder encodes.
bool is_plain(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

// How many characters at the front of the text are plain.
std::size_t plain_length(std::string_view text) {
  return static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), is_plain) - text.begin());
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The whole characters among the first `bytes` bytes of a UTF-8 text.
std::size_t whole_characters(std::string_view text, std::size_t bytes) {
  while (bytes > 0 && bytes < text.size() && is_continuation(text[bytes])) --bytes;
  return static_cast<std::size_t>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bytes),
                                                [](char c) { return !is_continuation(c); }));
}

// Calls `hit(position, index)` for every place where one of the `needles`
// (none empty) starts, overlapping ones included, in one walk over the text:
// tool output is long, and every secret has several spellings.  Where the
// processor has SSE2 (every x86-64 one), sixteen places are tried at a time,
// first by each needle's first byte and, where that fits, by its last byte;
// only the places where both fit are compared whole.
template <typename OnHit>
void find_needles(std::string_view t, const std::vector<std::string_view>& needles, OnHit hit) {
  std::size_t longest = 0;
  for (const std::string_view n : needles) longest = std::max(longest, n.size());
  std::size_t i = 0;
#if defined(__SSE2__)
  struct Ends {
    __m128i first;
    __m128i last;
  };
  std::vector<Ends> ends_of;
  for (const std::string_view n : needles) ends_of.push_back({_mm_set1_epi8(n.front()), _mm_set1_epi8(n.back())});
  // Every needle's last byte of every place in the block lies in the text.
  for (; i + 15 + longest <= t.size(); i += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    for (std::size_t j = 0; j < needles.size(); ++j) {
      const __m128i first = _mm_cmpeq_epi8(starts, ends_of[j].first);
      if (_mm_movemask_epi8(first) == 0) continue;
      const std::size_t m = needles[j].size();
      const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i + m - 1));
      auto both = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, _mm_cmpeq_epi8(ends, ends_of[j].last))));
      for (; both != 0; both &= both - 1) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(both));
        if (m <= 2 || std::memcmp(t.data() + at + 1, needles[j].data() + 1, m - 2) == 0) hit(at, j);
      }
    }
  }
#endif
  for (; i < t.size(); ++i) {
    for (std::size_t j = 0; j < needles.size(); ++j) {
      if (t[i] == needles[j].front() && t.compare(i, needles[j].size(), needles[j]) == 0) hit(i, j);
    }
  }
}

struct Stretch {
  std::size_t begin;
  std::size_t end;
};

// Reading a text with its escapes undone.  A reader gives the byte `k`
// places ahead (kEnd past the end), skips bytes it has given, and tells
// where in the text the bytes skipped so far end.
constexpr int kEnd = -1;

class TextBytes {
 public:
  TextBytes(std::string_view text, std::size_t at) : text_(text), at_(at) {}
  int peek(std::size_t k) const {
    return k < text_.size() - at_ ? static_cast<unsigned char>(text_[at_ + k]) : kEnd;
  }
  void skip(std::size_t n) { at_ += n; }
  std::size_t offset() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The escapes one layer of writing puts in: JSON's backslash escapes (\"
// \\ \/ \b \f \n \r \t, and \uXXXX in either hex case, a character beyond
// U+FFFF as two of them) or percent-encoding (%XX in either case).
enum class Escapes : unsigned char { Json, Percent };

// The bytes of a reader with one layer of escapes undone.  A backslash or
// "%" that begins no escape stands for itself; so does every other byte.
// Stacked, it undoes an escaped text escaped again.  kEnd also where the
// reader ends before an escape could be read whole.
template <typename Source>
class Unescaped {
 public:
  Unescaped(Source source, Escapes escapes) : source_(std::move(source)), escapes_(escapes), offset_(source_.offset()) {}

  int peek(std::size_t k) {
    while (count_ <= k) {
      if (!decode_next()) return kEnd;
    }
    return buffer_[first_ + k].byte;
  }
  void skip(std::size_t n) {
    offset_ = buffer_[first_ + n - 1].end;
    first_ += n;
    count_ -= n;
  }
  std::size_t offset() const { return offset_; }

 private:
  static constexpr long kNotHex = -1;
  static constexpr long kRanOut = -2;

  struct Decoded {
    unsigned char byte;
    std::size_t end;  // in the text, after the escape the byte came from
  };

  long hex(std::size_t at, std::size_t digits) {
    long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const int c = source_.peek(at + i);
      if (c == kEnd) return kRanOut;
      const int digit = hex_digit_value(c);
      if (digit < 0) return kNotHex;
      value = value * 16 + digit;
    }
    return value;
  }

  bool push(char32_t code_point, std::size_t length, bool as_byte) {
    source_.skip(length);
    std::string bytes;
    if (as_byte) {
      bytes += static_cast<char>(code_point);
    } else {
      append_utf8(bytes, code_point);
    }
    // A reader above looks at most twelve bytes ahead (a surrogate pair):
    // with the four of one character, sixteen places always suffice.
    if (first_ + count_ + bytes.size() > buffer_.size()) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(first_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(first_ + count_), buffer_.begin());
      first_ = 0;
    }
    for (const char b : bytes) buffer_[first_ + count_++] = {static_cast<unsigned char>(b), source_.offset()};
    return true;
  }

  bool decode_next() {
    const int b = source_.peek(0);
    if (b == kEnd) return false;
    if (escapes_ == Escapes::Percent && b == '%') {
      const long value = hex(1, 2);
      if (value == kRanOut) return false;
      if (value >= 0) return push(static_cast<char32_t>(value), 3, true);
    } else if (escapes_ == Escapes::Json && b == '\\') {
      const int e = source_.peek(1);
      switch (e) {
        case kEnd:
          return false;
        case '"':
        case '\\':
        case '/':
          return push(static_cast<char32_t>(e), 2, true);
        case 'b':
          return push(U'\b', 2, true);
        case 'f':
          return push(U'\f', 2, true);
        case 'n':
          return push(U'\n', 2, true);
        case 'r':
          return push(U'\r', 2, true);
        case 't':
          return push(U'\t', 2, true);
        case 'u':
          return decode_unicode_escape();
        default:
          break;
      }
    }
    return push(static_cast<char32_t>(b), 1, true);
  }

  bool decode_unicode_escape() {
    const long unit = hex(2, 4);
    if (unit == kRanOut) return false;
    if (unit >= 0 && (unit < 0xD800 || unit > 0xDFFF)) return push(static_cast<char32_t>(unit), 6, false);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int b6 = source_.peek(6);
      const int b7 = source_.peek(7);
      if (b6 == kEnd || (b6 == '\\' && b7 == kEnd)) return false;
      if (b6 == '\\' && b7 == 'u') {
        const long low = hex(8, 4);
        if (low == kRanOut) return false;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          return push(static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)), 12, false);
        }
      }
    }
    // A lone surrogate or no hex: the backslash stands for itself.
    return push(U'\\', 1, true);
  }

  Source source_;
  Escapes escapes_;
  std::size_t offset_;
  std::array<Decoded, 16> buffer_;  // filled before it is read
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// The ways a secret is written escaped: in JSON, in JSON inside a JSON
// string, percent-encoded, and percent-encoded inside JSON (an address in a
// JSON document).  Each writer escapes what it likes of the secret, and in
// its own hex case, so each way is one reading of the text, not a list of
// spellings.
enum class Reading : unsigned char { Json, JsonTwice, Percent, PercentInJson };
constexpr std::array<Reading, 4> kReadings = {Reading::Json, Reading::JsonTwice, Reading::Percent,
                                              Reading::PercentInJson};

struct Follow {
  enum class Outcome : unsigned char { Missed, Whole, RanOut };
  Outcome outcome = Outcome::Missed;
  std::size_t end = 0;      // Whole: where the secret's spelling ends
  std::size_t matched = 0;  // RanOut: the bytes of the secret read before the end
};

// Reads the secret on from byte `from` of it.  "+" stands for a space in
// form encoding.
template <typename Reader>
Follow follow_reader(Reader reader, std::string_view secret, std::size_t from, bool plus_is_space) {
  for (std::size_t i = from; i < secret.size(); ++i) {
    const int b = reader.peek(0);
    if (b == kEnd) return {Follow::Outcome::RanOut, 0, i};
    const auto wanted = static_cast<unsigned char>(secret[i]);
    if (b != wanted && !(plus_is_space && b == '+' && wanted == ' ')) return {};
    reader.skip(1);
  }
  return {Follow::Outcome::Whole, reader.offset(), secret.size()};
}

Follow follow(Reading reading, std::string_view text, std::size_t at, std::string_view secret, std::size_t from) {
  using Once = Unescaped<TextBytes>;
  using Twice = Unescaped<Once>;
  const TextBytes bytes(text, at);
  switch (reading) {
    case Reading::Json:
      return follow_reader(Once(bytes, Escapes::Json), secret, from, false);
    case Reading::JsonTwice:
      return follow_reader(Twice(Once(bytes, Escapes::Json), Escapes::Json), secret, from, false);
    case Reading::Percent:
      return follow_reader(Once(bytes, Escapes::Percent), secret, from, true);
    case Reading::PercentInJson:
      return follow_reader(Twice(Once(bytes, Escapes::Json), Escapes::Percent), secret, from, true);
  }
  return {};
}

// The URL-safe base64 alphabet's text for a standard one.
std::string url_safe(std::string base64) {
  std::replace(base64.begin(), base64.end(), '+', '-');
  std::replace(base64.begin(), base64.end(), '/', '_');
  return base64;
}

}  // namespace

void SecretMask::add_spelling(Spelling spelling) {
  if (spelling.text.empty()) return;
  if (std::find(spellings_.begin(), spellings_.end(), spelling) == spellings_.end()) {
    spellings_.push_back(std::move(spelling));
  }
}

void SecretMask::add(std::string_view secret) {
  const std::string_view trimmed = trim_unicode_space(secret);
  // Characters, not bytes: three Chinese characters are one ordinary word.
  if (whole_characters(trimmed, trimmed.size()) < kSecretMaskFloor) return;
  for (const std::string_view form : {trimmed, secret}) add_spelling({.text = std::string(form)});

  // Escaped spellings start with the plain characters before the first one
  // that a tool may escape, then that one: as it is (with the plain ones
  // after it), as "+" for a space, as "%" and the hex of its first byte in
  // either case, or as a backslash escape (too many forms to list).
  const std::size_t plain = plain_length(trimmed);
  if (plain < trimmed.size()) {
    const std::size_t index = escaped_.size();
    escaped_.push_back({std::string(trimmed), plain});
    const std::string head(trimmed.substr(0, plain));
    const std::size_t length = decode_utf8_front(trimmed.substr(plain)).length;
    const std::string_view after = trimmed.substr(plain + length);
    const std::string plain_after(after.substr(0, plain_length(after)));
    const auto add_start = [&](const std::string& start) {
      add_spelling({.text = head + start, .kind = Spelling::Kind::Escaped, .secret = index});
    };
    add_start(std::string(trimmed.substr(plain, length)) + plain_after);
    if (trimmed[plain] == ' ') add_start("+" + plain_after);
    const auto byte = static_cast<unsigned char>(trimmed[plain]);
    const std::string percent = {'%', "0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 0x0F]};
    add_start(percent);
    add_start(ascii_lower(percent));
    add_start("\\");
  }

  // In the base64 of "user:secret" (or "secret:..."), the secret's bytes
  // start at any of three places in a three-byte group.  For each, the whole
  // groups that hold only the secret's bytes encode to a fixed text, in the
  // standard alphabet or the URL-safe one.
  for (std::size_t skip = 0; skip < 3; ++skip) {
    const std::string_view rest = trimmed.substr(skip);
    const std::string core = base64_encode(rest.substr(0, rest.size() / 3 * 3));
    std::string url = url_safe(core);
    if (url == core) {
      add_spelling({.text = core, .kind = Spelling::Kind::Base64, .standard_alphabet = true, .url_alphabet = true});
    } else {
      add_spelling({.text = core, .kind = Spelling::Kind::Base64, .standard_alphabet = true});
      add_spelling({.text = std::move(url), .kind = Spelling::Kind::Base64, .url_alphabet = true});
    }
  }
}

std::string SecretMask::mask(std::string text, bool head) const {
  if (spellings_.empty()) return text;
  std::vector<std::string_view> needles;
  for (const Spelling& spelling : spellings_) needles.push_back(spelling.text);
  std::vector<Stretch> found;
  // By secret and reading: the first place from which the reading ran on to
  // the end of the text.  A later place within that reading holds no whole
  // secret, and no more of one: it is not read again.
  std::vector<std::array<std::size_t, kReadings.size()>> ran_out_from(escaped_.size());
  for (auto& places : ran_out_from) places.fill(std::string::npos);

  find_needles(text, needles, [&](std::size_t at, std::size_t index) {
    const Spelling& spelling = spellings_[index];
    std::size_t begin = at;
    std::size_t end = at + spelling.text.size();
    if (spelling.kind == Spelling::Kind::Base64) {
      const auto in_word = [&spelling](char c) {
        return is_alnum(c) || (spelling.standard_alphabet && (c == '+' || c == '/')) ||
               (spelling.url_alphabet && (c == '-' || c == '_'));
      };
      while (begin > 0 && in_word(text[begin - 1])) --begin;
      while (end < text.size() && in_word(text[end])) ++end;
      while (end < text.size() && text[end] == '=') ++end;
    } else if (spelling.kind == Spelling::Kind::Escaped) {
      const Escaped& secret = escaped_[spelling.secret];
      std::size_t longest_start = 0;  // the most of the secret read before the end
      bool whole = false;
      // Every reading: a secret escaped twice reads whole escaped once too,
      // short of the rest of its last escape.
      for (std::size_t r = 0; r < kReadings.size(); ++r) {
        std::size_t& ran_out = ran_out_from[spelling.secret][r];
        if (at >= ran_out) continue;
        const Follow read = follow(kReadings[r], text, at + secret.plain, secret.secret, secret.plain);
        if (read.outcome == Follow::Outcome::Whole) {
          end = whole ? std::max(end, read.end) : read.end;
          whole = true;
        } else if (read.outcome == Follow::Outcome::RanOut) {
          ran_out = at;
          longest_start = std::max(longest_start, read.matched);
        }
      }
      // In a head, a reading that ran on to its end holds the start of the
      // secret cut short, even where another reading ended sooner.
      if (head && whole_characters(secret.secret, longest_start) >= kSecretMaskFloor) {
        end = text.size();
      } else if (!whole) {
        return;
      }
    }
    found.push_back({begin, end});
  });

  if (head) {
    // A secret as given, cut short by the end of the head: the longest end
    // of the text that begins it, found with the prefix function of the
    // spelling (linear in both lengths).
    for (const Spelling& spelling : spellings_) {
      if (spelling.kind != Spelling::Kind::Literal) continue;
      const std::string_view s = spelling.text;
      std::vector<std::size_t> border(s.size(), 0);
      for (std::size_t i = 1, k = 0; i < s.size(); ++i) {
        while (k > 0 && s[i] != s[k]) k = border[k - 1];
        if (s[i] == s[k]) ++k;
        border[i] = k;
      }
      const std::size_t window = std::min(text.size(), s.size() - 1);
      std::size_t k = 0;
      for (std::size_t i = text.size() - window; i < text.size(); ++i) {
        while (k > 0 && text[i] != s[k]) k = border[k - 1];
        if (text[i] == s[k]) ++k;
      }
      if (whole_characters(s, k) >= kSecretMaskFloor) found.push_back({text.size() - k, text.size()});
    }
  }

  if (found.empty()) return text;
  std::sort(found.begin(), found.end(), [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < found.size();) {
    // Stretches that overlap or touch become one mark.
    std::size_t end = found[i].end;
    const std::size_t begin = found[i].begin;
    for (++i; i < found.size() && found[i].begin <= end; ++i) end = std::max(end, found[i].end);
    out.append(text, copied, begin - copied);
    out.append(kRedactedMark);
    copied = end;
  }
  out.append(text, copied);
  return out;
}

std::string SecretMask::apply(std::string text) const { return mask(std::move(text), false); }

std::string SecretMask::apply_to_head(std::string text) const { return mask(std::move(text), true); }

void SecretMask::apply(Json& value) const {
  if (empty()) return;
  if (value.is_string()) {
    value = apply(std::move(value.get_ref<std::string&>()));
  } else if (value.is_structured()) {
    for (Json& item : value) apply(item);
  }
}

}  // namespace kinst
