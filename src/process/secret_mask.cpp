#include "process/secret_mask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "install_types.h"
#include "support/case_fold.h"
#include "support/text_encoding.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst {

using detail::Base64Front;
using detail::EscapedSecret;
using detail::SecretPattern;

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
  return utf8_character_count(text.substr(0, bytes));
}

// The longest proper border (an end that also begins it) of every front of a
// text of `size` bytes, `at(i)` its byte i: `border[k]` for the first k.
template <typename At>
std::vector<std::int32_t> border_lengths(std::size_t size, At at) {
  std::vector<std::int32_t> border(size + 1, 0);
  std::size_t k = 0;
  for (std::size_t i = 1; i < size; ++i) {
    while (k > 0 && at(i) != at(k)) k = static_cast<std::size_t>(border[k]);
    if (at(i) == at(k)) ++k;
    border[i + 1] = static_cast<std::int32_t>(k);
  }
  return border;
}

// Calls `hit(position, index)` for every place where one of the `needles`
// (none empty) starts, overlapping ones included, in one walk over the text:
// tool output is long, and every secret has several spellings.  Where the
// processor has SSE2 (every x86-64 one), sixteen places are tried at a time,
// first by each needle's first byte and, where that fits, by its last byte;
// only the places where both fit are compared whole, and only those that
// `wanted(position, index)` still asks about.  A later place lies at most 15
// bytes before an earlier one.
template <typename Wanted, typename OnHit>
void find_needles(std::string_view t, const std::vector<std::string_view>& needles, Wanted wanted, OnHit hit) {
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
        if (wanted(at, j) && (m <= 2 || std::memcmp(t.data() + at + 1, needles[j].data() + 1, m - 2) == 0)) {
          hit(at, j);
        }
      }
    }
  }
#endif
  for (; i < t.size(); ++i) {
    for (std::size_t j = 0; j < needles.size(); ++j) {
      // A needle longer than the rest of the text is not compared with it.
      if (t[i] == needles[j].front() && needles[j].size() <= t.size() - i && wanted(i, j) &&
          t.compare(i, needles[j].size(), needles[j]) == 0) {
        hit(i, j);
      }
    }
  }
}

struct Stretch {
  std::size_t begin;
  std::size_t end;
};

// Whether a character belongs to a base64 word in the alphabets given.
bool in_base64_word(char c, bool standard, bool url) {
  return is_alnum(c) || (standard && (c == '+' || c == '/')) || (url && (c == '-' || c == '_'));
}

// The whole base64 word around a stretch of it, with its padding: its
// edges hold bits of the bytes around the secret, and the secret's bits.
Stretch base64_word(std::string_view text, Stretch stretch, bool standard, bool url) {
  while (stretch.begin > 0 && in_base64_word(text[stretch.begin - 1], standard, url)) --stretch.begin;
  while (stretch.end < text.size() && in_base64_word(text[stretch.end], standard, url)) ++stretch.end;
  while (stretch.end < text.size() && text[stretch.end] == '=') ++stretch.end;
  return stretch;
}

// The last base64 word masked in each of the alphabets a needle's word
// takes (the standard one, the URL-safe one, either): a spelling found
// inside it masks nothing more, so a word is grown once however many
// spellings it holds, and those are not compared.
class Base64Words {
 public:
  void add_needle(bool base64, bool standard, bool url) {
    alphabet_of_.push_back(base64 ? static_cast<signed char>((standard ? 1 : 0) + (url ? 2 : 0) - 1) : -1);
  }
  // Out of line: the needle search's loop keeps its registers.
  [[gnu::noinline]] bool wanted(std::size_t at, std::size_t needle) const {
    const signed char alphabet = alphabet_of_[needle];
    if (alphabet < 0) return true;
    const Stretch& word = last_[static_cast<std::size_t>(alphabet)];
    return at < word.begin || at >= word.end;
  }
  void masked(std::size_t needle, Stretch word) { last_[static_cast<std::size_t>(alphabet_of_[needle])] = word; }

 private:
  std::vector<signed char> alphabet_of_;  // by needle; -1: not base64
  std::array<Stretch, 3> last_{};
};

// The escapes one layer of writing puts in: JSON's backslash escapes (\"
// \\ \/ \b \f \n \r \t, and \uXXXX in either hex case, a character beyond
// U+FFFF as two of them) or percent-encoding (%XX in either case).
enum class Escapes : unsigned char { Json, Percent };

// The ways a secret is written escaped: in JSON, in JSON inside a JSON
// string, percent-encoded, and percent-encoded inside JSON (an address in a
// JSON document).  Each writer escapes what it likes of the secret, and in
// its own hex case, so each way is one reading of the text, not a list of
// spellings.
enum class Reading : unsigned char { Json, JsonTwice, Percent, PercentInJson };
constexpr std::array<Reading, 4> kReadings = {Reading::Json, Reading::JsonTwice, Reading::Percent,
                                              Reading::PercentInJson};

// The most text one byte can take in any reading: in JSON inside JSON, the
// escape of one byte (\u0041) with each of its characters escaped again
// (\u005c).
constexpr std::size_t kMostTextPerByte = 36;

// The most text one step (below) can take: a surrogate pair read twice.
constexpr std::size_t kLongestStep = 72;

// Past the end of what a reader reads.
constexpr int kEnd = -1;

// One escape at the front of what a layer reads: the bytes it stands for
// and how many bytes of the layer below it takes.
struct Escape {
  std::array<unsigned char, 4> bytes{};
  std::size_t count = 0;
  std::size_t length = 0;
};

// The escape at the front of bytes that `peek(k)` gives (kEnd past their
// end), with one layer of escapes undone, or none where they end before it
// could be read whole.  A backslash or "%" that begins no escape stands for
// itself; so does every other byte.  Inlined: a window may step from
// every place of a text full of backslashes.
template <typename Peek>
[[gnu::always_inline]] inline std::optional<Escape> read_escape(Escapes escapes, Peek peek) {
  constexpr long kNotHex = -1;
  constexpr long kRanOut = -2;
  const auto hex = [&peek](std::size_t at, std::size_t digits) {
    long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const int c = peek(at + i);
      if (c == kEnd) return kRanOut;
      const int digit = hex_digit_value(c);
      if (digit < 0) return kNotHex;
      value = value * 16 + digit;
    }
    return value;
  };
  const auto byte = [](long value, std::size_t length) {
    return Escape{.bytes = {static_cast<unsigned char>(value)}, .count = 1, .length = length};
  };
  const auto character = [](long code_point, std::size_t length) {
    std::string utf8;
    append_utf8(utf8, static_cast<char32_t>(code_point));
    Escape escape{.length = length};
    for (const char c : utf8) escape.bytes[escape.count++] = static_cast<unsigned char>(c);
    return escape;
  };
  const int b = peek(0);
  if (b == kEnd) return std::nullopt;
  if (escapes == Escapes::Percent && b == '%') {
    const long value = hex(1, 2);
    if (value == kRanOut) return std::nullopt;
    if (value >= 0) return byte(value, 3);
  } else if (escapes == Escapes::Json && b == '\\') {
    switch (const int e = peek(1)) {
      case kEnd:
        return std::nullopt;
      case '"':
      case '\\':
      case '/':
        return byte(e, 2);
      case 'b':
        return byte('\b', 2);
      case 'f':
        return byte('\f', 2);
      case 'n':
        return byte('\n', 2);
      case 'r':
        return byte('\r', 2);
      case 't':
        return byte('\t', 2);
      case 'u': {
        const long unit = hex(2, 4);
        if (unit == kRanOut) return std::nullopt;
        if (unit >= 0 && (unit < 0xD800 || unit > 0xDFFF)) return character(unit, 6);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const int b6 = peek(6);
          const int b7 = peek(7);
          if (b6 == kEnd || (b6 == '\\' && b7 == kEnd)) return std::nullopt;
          if (b6 == '\\' && b7 == 'u') {
            const long low = hex(8, 4);
            if (low == kRanOut) return std::nullopt;
            if (low >= 0xDC00 && low <= 0xDFFF)
              return character(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 12);
          }
        }
        // A lone surrogate or no hex: the backslash stands for itself.
        break;
      }
      default:
        break;
    }
  }
  return byte(b, 1);
}

// What a reader started afresh at a place of the text gives until it is
// between escapes in every layer again: one escape's bytes, or those of a
// character that the layer below spelled as one \u escape.  Readers that
// come to one such place from anywhere read on alike from there.
struct Step {
  std::array<unsigned char, 4> bytes{};
  std::size_t count = 0;
  std::size_t next = 0;
  bool ran_out = false;  // the text ends first
};

// The byte that begins every escape of a layer.
constexpr char escape_byte(Escapes escapes) { return escapes == Escapes::Json ? '\\' : '%'; }

// One layer of escapes over the text.
Step single_step(Escapes escapes, std::string_view text, std::size_t at) {
  if (at >= text.size()) return {.ran_out = true};
  if (text[at] != escape_byte(escapes))
    return {.bytes = {static_cast<unsigned char>(text[at])}, .count = 1, .next = at + 1};
  const auto escape = read_escape(escapes, [text, at](std::size_t k) {
    return k < text.size() - at ? static_cast<unsigned char>(text[at + k]) : kEnd;
  });
  if (!escape) return {.ran_out = true};
  return {.bytes = escape->bytes, .count = escape->count, .next = at + escape->length};
}

// A layer of escapes over another: the upper one reads the lower one's
// bytes.  The upper escapes are made of ASCII bytes, each a step of its own
// below, so an upper escape ends where a lower step does; a byte of a
// character from a lower \u escape stands for itself above, and so do the
// others after it: the step takes them all.
Step nested_step(Escapes lower, Escapes upper, std::string_view text, std::size_t at) {
  const Step first = single_step(lower, text, at);
  if (first.ran_out || first.bytes[0] != static_cast<unsigned char>(escape_byte(upper))) return first;
  struct Lower {
    unsigned char byte;
    std::size_t end;  // of its step
  };
  std::array<Lower, 12> seen;  // an upper escape takes twelve bytes at most
  seen[0] = {first.bytes[0], first.next};
  std::size_t count = 1;
  bool ended = false;
  const auto peek = [&](std::size_t k) {
    while (count <= k && !ended && count < seen.size()) {
      const Step step = single_step(lower, text, seen[count - 1].end);
      if (step.ran_out) {
        ended = true;
        break;
      }
      for (std::size_t b = 0; b < step.count && count < seen.size(); ++b) seen[count++] = {step.bytes[b], step.next};
    }
    return k < count ? int{seen[k].byte} : kEnd;
  };
  const auto escape = read_escape(upper, peek);
  if (!escape) return {.ran_out = true};
  if (escape->length == 1) return first;
  return {.bytes = escape->bytes, .count = escape->count, .next = seen[escape->length - 1].end};
}

inline Step step_at(Reading reading, std::string_view text, std::size_t at) {
  if (at >= text.size()) return {.ran_out = true};
  const char c = text[at];
  // No reading starts an escape with any other byte: it stands for itself.
  if (c != '\\' && c != '%') return {.bytes = {static_cast<unsigned char>(c)}, .count = 1, .next = at + 1};
  switch (reading) {
    case Reading::Json:
      return single_step(Escapes::Json, text, at);
    case Reading::JsonTwice:
      return nested_step(Escapes::Json, Escapes::Json, text, at);
    case Reading::Percent:
      return single_step(Escapes::Percent, text, at);
    case Reading::PercentInJson:
      return nested_step(Escapes::Json, Escapes::Percent, text, at);
  }
  return {.ran_out = true};
}

// Polynomial hashes modulo the prime 2^61 - 1.
constexpr std::uint64_t kHashModulus = (std::uint64_t{1} << 61) - 1;

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum >= kHashModulus ? sum - kHashModulus : sum;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide product = static_cast<Wide>(a) * b;
  std::uint64_t folded = static_cast<std::uint64_t>(product & kHashModulus) + static_cast<std::uint64_t>(product >> 61);
  folded = (folded & kHashModulus) + (folded >> 61);
  return folded >= kHashModulus ? folded - kHashModulus : folded;
}

std::uint64_t hash_byte(unsigned char b) { return std::uint64_t{b} + 1; }

// The base of a secret's hashes comes from the secret, which the writers of
// the texts do not know: they cannot make a text collide with it on purpose.
std::uint64_t hash_base(std::string_view secret) {
  std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
  for (const char c : secret) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h % (kHashModulus - 512) + 256;
}

SecretPattern make_pattern(std::string text, bool plus_for_space, std::uint64_t base) {
  SecretPattern pattern;
  if (plus_for_space) std::replace(text.begin(), text.end(), ' ', '+');
  pattern.text = std::move(text);
  pattern.plus_for_space = plus_for_space;
  const std::string_view t = pattern.text;
  const std::size_t m = t.size();
  const auto backwards = [t, m](std::size_t i) { return t[m - 1 - i]; };
  const std::vector<std::int32_t> border = border_lengths(m, backwards);
  pattern.fallback.assign(m + 1, -1);
  for (std::size_t k = 1; k < m; ++k) {
    const auto b = static_cast<std::size_t>(border[k]);
    // The byte that failed after k bytes fails after a border followed by
    // the same byte too: skip it.
    pattern.fallback[k] = backwards(b) == backwards(k) ? pattern.fallback[b] : border[k];
  }
  if (m > 0) pattern.fallback[m] = border[m];
  pattern.powers[0] = 1;
  for (std::size_t i = 1; i < pattern.powers.size(); ++i) pattern.powers[i] = mul_mod(pattern.powers[i - 1], base);
  pattern.front_hash.assign(m + 1, 0);
  std::uint64_t power = 1;
  for (std::size_t k = 0; k < m; ++k) {
    pattern.front_hash[k + 1] =
        add_mod(pattern.front_hash[k], mul_mod(hash_byte(static_cast<unsigned char>(t[k])), power));
    power = mul_mod(power, base);
  }
  return pattern;
}

// Reading a text backwards: the longest end of the pattern that the bytes
// read so far begin with, after one more byte before them, from `state`.
inline std::size_t next_state(const SecretPattern& pattern, std::size_t state, unsigned char c) {
  const std::string_view t = pattern.text;
  for (auto j = static_cast<std::int32_t>(state); j >= 0; j = pattern.fallback[static_cast<std::size_t>(j)]) {
    const auto k = static_cast<std::size_t>(j);
    if (k < t.size() && static_cast<unsigned char>(t[t.size() - 1 - k]) == c) return k + 1;
  }
  return 0;
}

// One reading of one secret over a text: which of the places handed to it
// (in order, each just after the secret's plain run) begin its escaped
// spelling, masked from the plain run to the spelling's end.
//
// Each place is first compared on its own: for a few bytes, or, while the
// places are far apart, as far as its spelling goes, so that output holding
// the secret now and then is read no further than its spellings.  Where the
// secret goes on further than that allows, the places from there to well
// past its longest spelling are read at once as a window, from its end back
// to its start, each place stepped through once: a reader from any place
// steps onto a later place and goes on as a reader started there would, so
// what is known of a place (the longest end of the secret that the bytes
// from it begin with, and their hash while they are fewer than the
// secret's) follows from what is known of the place it steps onto.  The
// ends of the spellings found are walked to afterwards, by walkers that
// join where they meet.
class ReadingScan {
 public:
  // What a window found, kept for the other readings: where a window holds
  // no backslash and no "%", every reading reads it alike.
  struct Marks {
    const SecretPattern* pattern = nullptr;  // none kept
    std::size_t start = 0;
    std::size_t until = 0;
    std::vector<std::uint64_t> whole;
    std::vector<std::uint64_t> cut;
  };

  ReadingScan(std::string_view text, Reading reading, const EscapedSecret& secret, bool head,
              std::vector<Stretch>& found, Marks& shared)
      : text_(text),
        reading_(reading),
        secret_(secret),
        pattern_(is_percent(reading) && secret.percent ? *secret.percent : secret.json),
        head_(head),
        found_(found),
        shared_(shared),
        // One window for all readings: the reach of the longest.
        reach_(kMostTextPerByte * pattern_.text.size() + kLongestStep) {}

  // Places in order, after those handed on before.
  void add(std::span<const std::size_t> starts) {
    for (std::size_t i = 0; i < starts.size();) {
      const std::size_t start = starts[i];
      if (start < window_until_) {
        const auto inside =
            std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(i), starts.end(), window_until_);
        const std::span<const std::size_t> run =
            starts.subspan(i, static_cast<std::size_t>(inside - starts.begin()) - i);
        for_marked(whole_, run, [this](std::size_t at) { walk_from(at); });
        if (!cut_found_) for_marked(cut_, run, [this](std::size_t at) { check_cut(at); });
        i += run.size();
        continue;
      }
      if (window_until_ > 0) close_window();
      // Text between places pays for reading on from the next one.
      credit_ = std::min(reach_, credit_ + kCreditPerByte * (start - credit_from_));
      credit_from_ = start;
      if (compare_front(start)) {
        ++i;
      } else {
        open_window(start);
      }
    }
  }

  void finish() {
    if (window_until_ > 0) close_window();
  }

 private:
  static constexpr std::size_t kFrontBytes = 4;
  // The bytes of text a place may read past its front for each byte of text
  // since the place before.  Spellings that do not overlap take no more text
  // together than lies between their places, so output that holds the secret
  // now and then never runs short; output where spellings may start at
  // every place soon does, and is read in windows.
  static constexpr std::size_t kCreditPerByte = 2;
  static constexpr std::size_t kWindowPlaces = 4096;

  static constexpr bool is_percent(Reading reading) {
    return reading == Reading::Percent || reading == Reading::PercentInJson;
  }

  unsigned char symbol(unsigned char b) const { return pattern_.plus_for_space && b == ' ' ? '+' : b; }

  // Calls `at_place(start)` for the places of `run` (in the open window, in
  // order) whose bit is set in `marks`, in order, looking at set bits only.
  template <typename AtPlace>
  void for_marked(const std::vector<std::uint64_t>& marks, std::span<const std::size_t> run, AtPlace at_place) {
    if (marks.empty() || run.empty()) return;
    const std::size_t first = run.front() - window_start_;
    const std::size_t last = run.back() - window_start_;
    auto next = run.begin();
    for (std::size_t word = first / 64; word <= last / 64; ++word) {
      std::uint64_t bits = marks[word];
      if (word == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t at = window_start_ + word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (at > run.back()) return;
        if (*next != at) next = std::lower_bound(next, run.end(), at);
        if (*next == at) at_place(at);
      }
    }
  }

  static void mark(std::vector<std::uint64_t>& marks, std::size_t place) {
    marks[place / 64] |= std::uint64_t{1} << (place % 64);
  }

  // Compares the first few bytes from `start`, and on as far as the credit
  // goes; false where the secret goes on past them.
  bool compare_front(std::size_t start) {
    const std::size_t m = pattern_.text.size();
    std::size_t i = 0;
    std::size_t at = start;
    const auto settle = [&](bool settled) {
      credit_ -= std::min(credit_, at - start);
      return settled;
    };
    for (;;) {
      if (i == m) {
        found_.push_back({start - secret_.plain, at});
        return settle(true);
      }
      if (i >= kFrontBytes && at - start >= credit_) return settle(false);
      const Step step = step_at(reading_, text_, at);
      if (step.ran_out) {
        if (head_ && secret_.plain + i >= secret_.floor) found_.push_back({start - secret_.plain, text_.size()});
        return settle(true);
      }
      for (std::size_t b = 0; b < step.count && i < m; ++b, ++i) {
        if (symbol(step.bytes[b]) != static_cast<unsigned char>(pattern_.text[i])) return settle(true);
      }
      at = step.next;
    }
  }

  void check_cut(std::size_t start) {
    if (!cut_found_ && holds_front_to_end(start)) {
      cut_found_ = true;
      found_.push_back({start - secret_.plain, text_.size()});
    }
  }

  void open_window(std::size_t start) {
    const std::size_t m = pattern_.text.size();
    // Many places for each window: its reach past them is read for nothing.
    const std::size_t places = std::max(kWindowPlaces, 2 * reach_);
    const std::size_t until = text_.size() - start <= places + reach_ ? text_.size() : start + places;
    const std::size_t high = std::min(text_.size(), until + reach_);
    // Only a window that reaches the text's end can hold the secret cut short.
    const bool to_end = high == text_.size();
    const bool cut = head_ && to_end;
    window_start_ = start;
    window_until_ = until;
    const std::string_view read = text_.substr(start, high - start);
    const bool unescaped = read.find('\\') == std::string_view::npos && read.find('%') == std::string_view::npos;
    if (unescaped && shared_.pattern == &pattern_ && shared_.start == start && shared_.until == until) {
      whole_ = shared_.whole;
      cut_ = shared_.cut;
      return;
    }
    whole_.assign((until - start + 63) / 64, 0);
    cut_.assign(cut ? (until - start + 63) / 64 : 0, 0);
    struct Known {
      std::size_t state;   // the longest end of the secret the bytes from the place begin with
      std::size_t length;  // the bytes from the place to the text's end, at most m
      std::uint64_t hash;  // of those bytes, while fewer than m
    };
    // A step is shorter than the ring: the place it steps onto is still there.
    constexpr std::size_t kRing = 128;
    static_assert(kLongestStep < kRing);
    std::array<Known, kRing> known;
    Known last{0, 0, 0};  // of the place after `at`
    for (std::size_t at = high; at-- > start;) {
      const char c = text_[at];
      // Most bytes stand for themselves in every reading.
      const Step step = c != '\\' && c != '%'
                            ? Step{.bytes = {static_cast<unsigned char>(c)}, .count = 1, .next = at + 1}
                            : step_at(reading_, text_, at);
      Known from{0, 0, 0};  // the text's end
      if (!step.ran_out) {
        if (step.next == at + 1 && step.next < high) {
          from = last;
        } else if (step.next < high) {
          from = known[step.next % kRing];
        } else if (!to_end) {
          // Past the window: unknown, but no place of the window reads that far.
          from = {0, m, 0};
        }
      }
      Known here{from.state, std::min(m, from.length + step.count), 0};
      for (std::size_t b = step.count; b-- > 0;) here.state = next_state(pattern_, here.state, symbol(step.bytes[b]));
      if (cut && here.length < m) {
        here.hash = mul_mod(from.hash, pattern_.powers[step.count]);
        for (std::size_t b = 0; b < step.count; ++b) {
          here.hash = add_mod(here.hash, mul_mod(hash_byte(symbol(step.bytes[b])), pattern_.powers[b]));
        }
      }
      known[at % kRing] = here;
      last = here;
      if (at < until) {
        if (here.state == m) mark(whole_, at - start);
        // A hash only says so: the bytes are compared before the place is masked.
        if (cut && here.length < m && secret_.plain + here.length >= secret_.floor &&
            here.hash == pattern_.front_hash[here.length]) {
          mark(cut_, at - start);
        }
      }
    }
    if (unescaped) shared_ = {&pattern_, start, until, whole_, cut_};
  }

  void close_window() {
    walk_to(std::string::npos);
    if (open_) found_.push_back({begin_, end_});
    open_ = false;
    window_until_ = 0;
  }

  // Whether the bytes from `start` to the text's end are the secret's front.
  bool holds_front_to_end(std::size_t start) const {
    const std::string_view t = pattern_.text;
    std::size_t i = 0;
    for (std::size_t at = start;;) {
      const Step step = step_at(reading_, text_, at);
      if (step.ran_out) return true;
      for (std::size_t b = 0; b < step.count; ++b, ++i) {
        if (i == t.size() || symbol(step.bytes[b]) != static_cast<unsigned char>(t[i])) return false;
      }
      if (i == t.size()) return false;
      at = step.next;
    }
  }

  // A spelling found at `start` (after every earlier one): a walker reads
  // the secret's bytes on to its end.  The walker farthest behind goes
  // first, so one that comes onto a place where another stands goes on as
  // that one, with what the farther-reaching of the two has left to read,
  // and no text is walked once for every spelling that covers it.
  void walk_from(std::size_t start) {
    walk_to(start);
    // Walkers left stand past `start`, with bytes to read: the stretches join.
    if (open_ && walkers_.empty() && end_ < start - secret_.plain) {
      found_.push_back({begin_, end_});
      open_ = false;
    }
    if (!open_) {
      open_ = true;
      begin_ = start - secret_.plain;
      end_ = start;
    }
    const std::size_t m = pattern_.text.size();
    const auto here =
        std::find_if(walkers_.begin(), walkers_.end(), [start](const Walker& w) { return w.at == start; });
    if (here != walkers_.end()) {
      here->left = m;
    } else {
      walkers_.push_back({start, m});
    }
  }

  void walk_to(std::size_t limit) {
    for (;;) {
      const auto behind = std::min_element(walkers_.begin(), walkers_.end(),
                                           [](const Walker& a, const Walker& b) { return a.at < b.at; });
      if (behind == walkers_.end() || behind->at >= limit) return;
      const Step step = step_at(reading_, text_, behind->at);
      if (step.ran_out || step.count >= behind->left) {
        end_ = std::max(end_, step.ran_out ? text_.size() : step.next);
        walkers_.erase(behind);
        continue;
      }
      behind->left -= step.count;
      behind->at = step.next;
      for (auto other = walkers_.begin(); other != walkers_.end(); ++other) {
        if (other != behind && other->at == behind->at) {
          other->left = std::max(other->left, behind->left);
          walkers_.erase(behind);
          break;
        }
      }
    }
  }

  struct Walker {
    std::size_t at;
    std::size_t left;  // bytes of the secret still to read
  };

  std::string_view text_;
  Reading reading_;
  const EscapedSecret& secret_;
  const SecretPattern& pattern_;
  bool head_;
  std::vector<Stretch>& found_;
  Marks& shared_;
  // The most text a spelling of the secret takes from its start.
  std::size_t reach_;
  // The open window: its places, whether the secret's spelling begins at
  // each, and whether the bytes from each may be its front to the end.
  std::size_t window_start_ = 0;
  std::size_t window_until_ = 0;  // 0: none open
  // What places compared on their own may still read, in bytes of text, and
  // the place up to which the text has paid for it.
  std::size_t credit_ = 0;
  std::size_t credit_from_ = 0;
  std::vector<std::uint64_t> whole_;
  std::vector<std::uint64_t> cut_;
  bool cut_found_ = false;
  // The walkers of the window's spellings, and the stretch they cover so far.
  std::vector<Walker> walkers_;
  bool open_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The escaped spellings of one secret: the places where its plain run and
// a form of its first escapable character stand, read each of the ways.
class EscapedScan {
 public:
  EscapedScan(std::string_view text, const EscapedSecret& secret, bool head, std::vector<Stretch>& found)
      : plain_(secret.plain) {
    for (const Reading reading : kReadings) readings_.emplace_back(text, reading, secret, head, found, shared_);
  }
  // The readings hold on to shared_.
  EscapedScan(const EscapedScan&) = delete;
  EscapedScan& operator=(const EscapedScan&) = delete;

  // The places come as the needle search finds them, a later one at most
  // 15 bytes before an earlier one, each as often as a needle starts there.
  // They are put in order among those not yet handed on, and handed on in
  // runs, each once no later one can come before it.  Not inlined into the
  // needle search, whose loop it would crowd.
  [[gnu::noinline]] void add(std::size_t at) {
    const std::size_t start = at + plain_;
    auto place = starts_.end();
    while (place != starts_.begin() && *(place - 1) > start) --place;
    if (place != starts_.begin() && *(place - 1) == start) return;
    starts_.insert(place, start);
    if (starts_.size() >= kRun) {
      const auto ready = std::lower_bound(starts_.begin(), starts_.end(), start - std::min<std::size_t>(start, 15));
      hand_on({starts_.data(), static_cast<std::size_t>(ready - starts_.begin())});
      starts_.erase(starts_.begin(), ready);
    }
  }

  void finish() {
    hand_on(starts_);
    for (ReadingScan& reading : readings_) reading.finish();
  }

 private:
  static constexpr std::size_t kRun = 256;

  void hand_on(std::span<const std::size_t> starts) {
    for (ReadingScan& reading : readings_) reading.add(starts);
  }

  std::size_t plain_;
  ReadingScan::Marks shared_;
  std::vector<ReadingScan> readings_;
  std::vector<std::size_t> starts_;  // in order
};

// The bytes at the front of a secret that hold kSecretMaskFloor characters:
// up to the character after the floor's last (whole_characters' count).
std::size_t floor_bytes(std::string_view secret) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if (!is_continuation(secret[i]) && ++characters > kSecretMaskFloor) return i;
  }
  return secret.size();
}

EscapedSecret escaped_secret(std::string_view trimmed, std::size_t plain) {
  EscapedSecret secret;
  secret.plain = plain;
  secret.floor = floor_bytes(trimmed);
  const std::uint64_t base = hash_base(trimmed);
  const std::string_view rest = trimmed.substr(plain);
  secret.json = make_pattern(std::string(rest), false, base);
  if (rest.find(' ') != std::string_view::npos) secret.percent = make_pattern(std::string(rest), true, base);
  return secret;
}

// The URL-safe base64 alphabet's text for a standard one.
std::string url_safe(std::string base64) {
  std::replace(base64.begin(), base64.end(), '+', '-');
  std::replace(base64.begin(), base64.end(), '/', '_');
  return base64;
}

// The fronts of the base64 of a secret whose first byte stands `offset`
// bytes into a three-byte group, in the standard alphabet and the URL-safe
// one; none where even the whole front carries fewer than kSecretMaskFloor
// of the secret's characters (a text holding it holds the groups of the
// secret's bytes alone, and those are found whole).
void add_base64_fronts(std::vector<Base64Front>& fronts, std::string_view secret, std::size_t offset) {
  // Character c holds bits 6c to 6c + 5 of the bytes; the secret's start at
  // bit 8 * offset.  The characters from the first that holds only its bits
  // to the last that holds none of the bytes after it.
  const std::size_t first_bit = 8 * offset;
  const std::size_t first = (first_bit + 5) / 6;
  const std::size_t last = 8 * (offset + secret.size()) / 6;
  const std::string encoded = base64_encode(std::string(offset, '\0') + std::string(secret));
  Base64Front front;
  const std::size_t shared = 6 * first - first_bit;  // the secret's bits in the character before
  front.floor = (8 * floor_bytes(secret) - shared + 5) / 6;
  if (front.floor > last - first) return;
  front.text = encoded.substr(first, last - first);
  front.border = border_lengths(front.text.size(), [&front](std::size_t i) { return front.text[i]; });
  // The characters whose low bits are the secret's first `shared` bits.
  const unsigned value = shared > 0 ? static_cast<unsigned char>(secret[0]) >> (8 - shared) : 0;
  for (unsigned v = 0; shared > 0 && v < 64; ++v) {
    if ((v & ((1U << shared) - 1)) == value) front.before += kBase64Alphabet[v];
  }
  std::string url = url_safe(front.text);
  front.standard_alphabet = true;
  if (url == front.text) {
    // In a word of either alphabet.
    front.url_alphabet = true;
    for (const char c : url_safe(front.before)) {
      if (front.before.find(c) == std::string::npos) front.before += c;
    }
    fronts.push_back(std::move(front));
    return;
  }
  Base64Front url_front = front;
  url_front.text = std::move(url);
  url_front.before = url_safe(front.before);
  url_front.standard_alphabet = false;
  url_front.url_alphabet = true;
  fronts.push_back(std::move(front));
  fronts.push_back(std::move(url_front));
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
  // The commands refuse a longer one before they use it; the tables of its
  // spellings would cost many times its size.
  if (longer_than_a_secret(trimmed)) {
    add_spelling({.text = std::string(trimmed)});
    return;
  }
  for (const std::string_view form : {trimmed, secret}) add_spelling({.text = std::string(form)});

  // Escaped spellings start with the plain characters before the first one
  // that a tool may escape, then that one: as it is (with the plain ones
  // after it), as "+" for a space, as "%" and the hex of its first byte in
  // either case, or as a backslash escape (too many forms to list).
  const std::size_t plain = plain_length(trimmed);
  if (plain < trimmed.size()) {
    const std::size_t index = escaped_.size();
    escaped_.push_back(escaped_secret(trimmed, plain));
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
    add_base64_fronts(base64_fronts_, trimmed, skip);
  }
}

std::string SecretMask::mask(std::string text, bool head) const {
  if (spellings_.empty()) return text;
  std::vector<std::string_view> needles;
  for (const Spelling& spelling : spellings_) needles.push_back(spelling.text);
  std::vector<Stretch> found;
  // Every reading of every place: a secret escaped twice reads whole
  // escaped once too, short of the rest of its last escape.
  std::deque<EscapedScan> escaped;
  for (const EscapedSecret& secret : escaped_) escaped.emplace_back(text, secret, head, found);

  Base64Words words;
  for (const Spelling& spelling : spellings_) {
    words.add_needle(spelling.kind == Spelling::Kind::Base64, spelling.standard_alphabet, spelling.url_alphabet);
  }
  const auto wanted = [&words](std::size_t at, std::size_t index) { return words.wanted(at, index); };
  find_needles(text, needles, wanted, [&](std::size_t at, std::size_t index) {
    const Spelling& spelling = spellings_[index];
    if (spelling.kind == Spelling::Kind::Escaped) {
      escaped[spelling.secret].add(at);
      return;
    }
    Stretch stretch{at, at + spelling.text.size()};
    if (spelling.kind == Spelling::Kind::Base64) {
      stretch = base64_word(text, stretch, spelling.standard_alphabet, spelling.url_alphabet);
      words.masked(index, stretch);
    }
    found.push_back(stretch);
  });
  for (EscapedScan& scan : escaped) scan.finish();

  if (head) {
    // A secret as given, cut short by the end of the head: the longest end
    // of the text that begins it, found with the prefix function of the
    // spelling's front that such an end can reach (linear in the shorter
    // of the two).
    for (const Spelling& spelling : spellings_) {
      if (spelling.kind != Spelling::Kind::Literal) continue;
      const std::string_view s = spelling.text;
      const std::size_t window = std::min(text.size(), s.size() - 1);
      const std::vector<std::int32_t> border = border_lengths(window, [s](std::size_t i) { return s[i]; });
      std::size_t k = 0;
      for (std::size_t i = text.size() - window; i < text.size(); ++i) {
        while (k > 0 && text[i] != s[k]) k = static_cast<std::size_t>(border[k]);
        if (text[i] == s[k]) ++k;
      }
      if (whole_characters(s, k) >= kSecretMaskFloor) found.push_back({text.size() - k, text.size()});
    }

    // The base64 of "user:secret" cut short: the longest end of the text
    // that begins a front of the secret's base64, with a character before
    // it that holds the secret's first bits where one must, and enough of
    // the front to carry the floor.  Its whole word is masked.
    for (const Base64Front& front : base64_fronts_) {
      const std::string_view f = front.text;
      const std::size_t n = text.size();
      std::size_t k = 0;
      for (std::size_t i = n - std::min(n, f.size()); i < n; ++i) {
        while (k > 0 && (k == f.size() || text[i] != f[k])) k = static_cast<std::size_t>(front.border[k]);
        if (text[i] == f[k]) ++k;
      }
      for (; k > 0 && k >= front.floor; k = static_cast<std::size_t>(front.border[k])) {
        const std::size_t start = n - k;
        if (front.before.empty() || (start > 0 && front.before.find(text[start - 1]) != std::string::npos)) {
          found.push_back(base64_word(text, {start, n}, front.standard_alphabet, front.url_alphabet));
          break;
        }
      }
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
