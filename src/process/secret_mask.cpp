#include "process/secret_mask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/text_encoding.h"
#include "support/unicode_space.h"

namespace kinst {

namespace {

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The same percent-encoding with small hex digits, as some tools write it.
std::string lower_hex(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j) {
      if (text[j] >= 'A' && text[j] <= 'F') text[j] = static_cast<char>(text[j] - 'A' + 'a');
    }
  }
  return text;
}

// Calls `hit(position, index)` for every place where one of the `needles`
// (each eight bytes or more) starts, overlapping ones included, in one walk
// over the text: tool output is long, and every secret has several
// spellings.  Where the processor has SSE2 (every x86-64 one), sixteen
// places are tried at a time, first by each needle's first byte and, where
// that fits, by its last byte; only the places where both fit are compared
// whole.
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
        if (std::memcmp(t.data() + at + 1, needles[j].data() + 1, m - 2) == 0) hit(at, j);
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

}  // namespace

void SecretMask::add_spelling(std::string text, bool inside_base64) {
  if (text.size() < kSecretMaskFloor) return;
  Spelling spelling{std::move(text), inside_base64};
  if (std::find(spellings_.begin(), spellings_.end(), spelling) == spellings_.end()) {
    spellings_.push_back(std::move(spelling));
  }
}

void SecretMask::add(std::string_view secret) {
  const std::string_view trimmed = trim_unicode_space(secret);
  // Characters, not bytes: three Chinese characters are one ordinary word.
  const auto characters = std::count_if(trimmed.begin(), trimmed.end(), [](char c) { return (c & 0xC0) != 0x80; });
  if (static_cast<std::size_t>(characters) < kSecretMaskFloor) return;
  for (const std::string_view form : {trimmed, secret}) {
    add_spelling(std::string(form), false);
    // JSON writers escape quotes, backslashes and controls; some also write
    // everything beyond ASCII as \u escapes.
    for (const bool ascii : {false, true}) {
      std::string json = Json(std::string(form)).dump(-1, ' ', ascii, Json::error_handler_t::replace);
      add_spelling(json.substr(1, json.size() - 2), false);
    }
    const std::string percent = percent_encode(form);
    add_spelling(lower_hex(percent), false);
    add_spelling(percent, false);
  }
  // In the base64 of "user:secret" (or "secret:..."), the secret's bytes
  // start at any of three places in a three-byte group.  For each, the whole
  // groups that hold only the secret's bytes encode to a fixed text.
  for (std::size_t skip = 0; skip < 3; ++skip) {
    const std::string_view rest = trimmed.substr(skip);
    const std::string core = base64_encode(rest.substr(0, rest.size() / 3 * 3));
    add_spelling(core, true);
  }
}

std::string SecretMask::apply(std::string text) const {
  std::vector<std::string_view> needles;
  for (const Spelling& spelling : spellings_) needles.push_back(spelling.text);
  std::vector<Stretch> found;
  find_needles(text, needles, [&](std::size_t at, std::size_t index) {
    std::size_t begin = at;
    std::size_t end = begin + needles[index].size();
    if (spellings_[index].inside_base64) {
      while (begin > 0 && is_base64_char(text[begin - 1])) --begin;
      while (end < text.size() && is_base64_char(text[end])) ++end;
      while (end < text.size() && text[end] == '=') ++end;
    }
    found.push_back({begin, end});
  });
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

std::string SecretMask::apply_to_head(std::string text) const {
  std::string out = apply(std::move(text));
  std::size_t cut_from = out.size();
  for (const Spelling& spelling : spellings_) {
    if (spelling.inside_base64) continue;
    const std::string_view s = spelling.text;
    // The longest end of `out` that begins the spelling, found with the
    // prefix function of the spelling (linear in both lengths).
    std::vector<std::size_t> border(s.size(), 0);
    for (std::size_t i = 1, k = 0; i < s.size(); ++i) {
      while (k > 0 && s[i] != s[k]) k = border[k - 1];
      if (s[i] == s[k]) ++k;
      border[i] = k;
    }
    const std::size_t window = std::min(out.size(), s.size() - 1);
    std::size_t k = 0;
    for (std::size_t i = out.size() - window; i < out.size(); ++i) {
      while (k > 0 && out[i] != s[k]) k = border[k - 1];
      if (out[i] == s[k]) ++k;
    }
    if (k >= kSecretMaskFloor) cut_from = std::min(cut_from, out.size() - k);
  }
  if (cut_from == out.size()) return out;
  out.resize(cut_from);
  out.append(kRedactedMark);
  return out;
}

void SecretMask::apply(Json& value) const {
  if (empty()) return;
  if (value.is_string()) {
    value = apply(std::move(value.get_ref<std::string&>()));
  } else if (value.is_structured()) {
    for (Json& item : value) apply(item);
  }
}

}  // namespace kinst
